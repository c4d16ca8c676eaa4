// The message box on Wayland: its own toplevel (a child of its owner's, when
// there is one) with the text laid out by pango and drawn by cairo into a
// shared-memory buffer at the output's scale, and its own modal loop, so that
// it works before any other window exists.
#include "platform/wayland/wayland_platform.h"
#include "platform/message_box_metrics.h"

#include <pango/pangocairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

// The font: fontconfig's default sans-serif family, at the X11 box's size.
static const char* const kBoxFont = "Sans 10";
// Sizes (platform/message_box_metrics.h) are in logical pixels.

// Everything one open box needs while it runs; input comes through in.
struct WlMessageBox {
    QsWlBoxInput in;  // first, so that the input callbacks find the box
    std::string text;
    bool errorIcon = false;
    int width = 0, height = 0;  // logical
    int textX = 0, textY = 0;
    int markX = 0, markY = 0;
    int buttonX = 0, buttonY = 0, buttonWidth = 0, buttonHeight = 0;
    bool buttonHeld = false;  // the left button went down on OK and is still down
    bool pointerOnButton = false;
    bool done = false;
    // The buffer shown now, and whether the compositor has released it
    // already (one that copies at once does so while it is still shown).
    wl_buffer* buffer = nullptr;
    bool bufferReleased = false;
    void* pixels = nullptr;
    size_t size = 0;
};

// A pango layout of the text in the box's font, for a cairo context.
static PangoLayout* MakeLayout(cairo_t* cr, const char* text)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(kBoxFont);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text, -1);
    return layout;
}

// Works out the box's size and where its parts go, from the measured text.
static void LayOut(WlMessageBox& box)
{
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    PangoLayout* text = MakeLayout(cr, box.text.c_str());
    PangoLayout* label = MakeLayout(cr, kButtonLabel);
    int textWidth, textHeight, labelWidth, labelHeight;
    pango_layout_get_pixel_size(text, &textWidth, &textHeight);
    pango_layout_get_pixel_size(label, &labelWidth, &labelHeight);
    g_object_unref(text);
    g_object_unref(label);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);

    int markSize = box.errorIcon ? kMarkSize : 0;
    int markWidth = box.errorIcon ? kMarkSize + kMarkGap : 0;
    int contentHeight = std::max(textHeight, markSize);
    box.buttonWidth = std::max(kButtonMinimumWidth, labelWidth + 2 * kButtonPaddingX);
    box.buttonHeight = labelHeight + 2 * kButtonPaddingY;
    box.width = std::max({kMinimumWidth, 4 * kBoxMargin + markWidth + textWidth, box.buttonWidth + 2 * kBoxMargin});
    box.height = kBoxMargin + contentHeight + kBoxMargin + box.buttonHeight + kBoxMargin;
    box.markX = 2 * kBoxMargin;
    box.markY = kBoxMargin;
    box.textX = 2 * kBoxMargin + markWidth;
    box.textY = kBoxMargin + (contentHeight - textHeight) / 2;
    box.buttonX = (box.width - box.buttonWidth) / 2;
    box.buttonY = box.height - kBoxMargin - box.buttonHeight;
}

// Draws the box in logical coordinates on a cairo context already scaled.
static void DrawBox(const WlMessageBox& box, cairo_t* cr)
{
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_paint(cr);
    if (box.errorIcon) {
        double r = kMarkSize / 2.0;
        cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
        cairo_arc(cr, box.markX + r, box.markY + r, r, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        double a = box.markX + kMarkCrossInset, b = box.markX + kMarkSize - kMarkCrossInset;
        double c = box.markY + kMarkCrossInset, d = box.markY + kMarkSize - kMarkCrossInset;
        cairo_move_to(cr, a, c);
        cairo_line_to(cr, b, d);
        cairo_move_to(cr, a, d);
        cairo_line_to(cr, b, c);
        cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayout* text = MakeLayout(cr, box.text.c_str());
    cairo_move_to(cr, box.textX, box.textY);
    pango_cairo_show_layout(cr, text);
    g_object_unref(text);

    bool sunk = box.buttonHeld && box.pointerOnButton;
    double face = sunk ? 0.78 : 0.88;
    cairo_set_source_rgb(cr, face, face, face);
    cairo_rectangle(cr, box.buttonX, box.buttonY, box.buttonWidth, box.buttonHeight);
    cairo_fill(cr);
    // The default button carries the accent border, as OK does on Windows.
    cairo_set_source_rgb(cr, 0.0, 0.47, 0.84);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, box.buttonX + 1, box.buttonY + 1, box.buttonWidth - 2, box.buttonHeight - 2);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayout* label = MakeLayout(cr, kButtonLabel);
    int labelWidth, labelHeight;
    pango_layout_get_pixel_size(label, &labelWidth, &labelHeight);
    cairo_move_to(cr, box.buttonX + (box.buttonWidth - labelWidth) / 2.0,
                  box.buttonY + (box.buttonHeight - labelHeight) / 2.0);
    pango_cairo_show_layout(cr, label);
    g_object_unref(label);
}

// Lets go of the buffer on screen once the compositor no longer reads it.
static void OnBufferRelease(void* data, wl_buffer* buffer)
{
    WlMessageBox* box = static_cast<WlMessageBox*>(data);
    if (box && box->buffer == buffer) {
        box->bufferReleased = true;  // still the one shown: goes when replaced
        return;
    }
    wl_buffer_destroy(buffer);
}

static const wl_buffer_listener kBufferListener = {OnBufferRelease};

// Frees the buffer shown now.
static void DropBuffer(WlMessageBox& box)
{
    if (box.buffer)
        wl_buffer_destroy(box.buffer);
    if (box.pixels)
        munmap(box.pixels, box.size);
    box.buffer = nullptr;
    box.pixels = nullptr;
}

// Draws the box into a new shared-memory buffer of its device size and shows it.
static void Present(WlMessageBox& box)
{
    QsWlWindow* w = box.in.window;
    if (!w->configured || !qsWayland.shm)
        return;
    int width = w->deviceWidth, height = w->deviceHeight;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    int fd = memfd_create("quellspan-box", MFD_CLOEXEC);
    if (fd < 0)
        return;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return;
    }
    wl_shm_pool* pool = wl_shm_create_pool(qsWayland.shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);

    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_RGB24, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    // The layout is in logical pixels; the buffer has the device's.
    cairo_scale(cr, static_cast<double>(width) / box.width, static_cast<double>(height) / box.height);
    DrawBox(box, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);

    // The old buffer goes now if the compositor has released it, else when
    // it does (or with the box).
    wl_buffer* old = box.buffer;
    const bool oldReleased = box.bufferReleased;
    if (box.pixels)
        munmap(box.pixels, box.size);
    box.buffer = buffer;
    box.pixels = pixels;
    box.size = size;
    box.bufferReleased = false;
    wl_buffer_add_listener(buffer, &kBufferListener, &box);
    wl_surface_attach(w->surface, buffer, 0, 0);
    wl_surface_damage(w->surface, 0, 0, box.width, box.height);
    wl_surface_commit(w->surface);
    if (old && oldReleased)
        wl_buffer_destroy(old);
    else if (old)
        wl_buffer_set_user_data(old, nullptr);
}

// The box's window has a new scale: drawn again at the new device size.
static void OnRescaled(QsWlWindow* w)
{
    WlMessageBox* box = static_cast<WlMessageBox*>(w->rescaledData);
    if (box)
        Present(*box);
}

// True when the point (logical pixels of the box) is on the OK button.
static bool OnButton(const WlMessageBox& box, double x, double y)
{
    return x >= box.buttonX && x < box.buttonX + box.buttonWidth && y >= box.buttonY &&
           y < box.buttonY + box.buttonHeight;
}

// Enter, Esc and Space press OK, as in the Windows box.
static void OnBoxKey(QsWlBoxInput* in, const QsWlKey& key, bool press)
{
    WlMessageBox* box = reinterpret_cast<WlMessageBox*>(in);
    if (press && (key.vk == VK_RETURN || key.vk == VK_ESCAPE || key.vk == VK_SPACE))
        box->done = true;
}

// OK takes a click that both goes down and comes up on it.
static void OnBoxButton(QsWlBoxInput* in, bool press, double x, double y)
{
    WlMessageBox* box = reinterpret_cast<WlMessageBox*>(in);
    box->pointerOnButton = OnButton(*box, x, y);
    if (press) {
        box->buttonHeld = box->pointerOnButton;
    } else {
        if (box->buttonHeld && box->pointerOnButton)
            box->done = true;
        box->buttonHeld = false;
    }
    Present(*box);
}

// The button looks pressed while held on it.
static void OnBoxMotion(QsWlBoxInput* in, double x, double y)
{
    WlMessageBox* box = reinterpret_cast<WlMessageBox*>(in);
    bool on = OnButton(*box, x, y);
    if (on != box->pointerOnButton) {
        box->pointerOnButton = on;
        if (box->buttonHeld)
            Present(*box);
    }
}

// The close box answers as OK does, the box's only button.
static void OnBoxClose(QsWlBoxInput* in)
{
    reinterpret_cast<WlMessageBox*>(in)->done = true;
}

void QsWlMessageBox(QsWindow* owner, const char* text, const char* caption, UINT type)
{
    WlMessageBox box;
    box.in = QsWlBoxInput{nullptr, OnBoxKey, OnBoxButton, OnBoxMotion, OnBoxClose};
    box.text = text;
    box.errorIcon = (type & MB_ICONERROR) == MB_ICONERROR;
    LayOut(box);

    QsWlWindow* parent = owner ? static_cast<QsWlWindow*>(owner->native) : nullptr;
    QsWlWindow* w = QsWlCreateWindow(nullptr, caption, box.width, box.height, parent);
    box.in.window = w;
    w->rescaledData = &box;
    w->rescaled = OnRescaled;
    QsWlBoxInput* outer = qsWayland.box;  // a box opened from inside another's loop
    qsWayland.box = &box.in;
    QsWlShowWindow(w);
    Present(box);
    // The box's own loop: other windows' input is dropped meanwhile (the
    // owner is disabled, as on Windows), their other events reach the core.
    // A lost compositor ends the process inside the pump.
    while (!box.done)
        QsWlPump(true, -1);
    qsWayland.box = outer;
    w->rescaled = nullptr;
    QsWlDestroyWindow(w);
    DropBuffer(box);
    wl_display_flush(qsWayland.display);
}
