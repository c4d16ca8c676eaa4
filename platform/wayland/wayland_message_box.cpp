// The message box's drawing on Wayland: the core lays the box out and runs
// it; here its text is measured with pango and the box drawn by cairo into a
// shared-memory buffer at the window's scale. The box is laid out in logical
// pixels, as every window here is, and drawn at the output's scale, so that
// it has the size and sharpness of the desktop's own dialogs.
#include "platform/desktop/desktop_text.h"
#include "platform/wayland/wayland_platform.h"

#include <pango/pangocairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

// The buffer a box window shows, and whether the compositor has released it
// already (one that copies at once does so while it is still shown).
struct QsWlPicture {
    wl_buffer* buffer = nullptr;
    bool released = false;
    void* pixels = nullptr;
    size_t size = 0;
};

// A pango layout of one line in the box's font, for a cairo context.
static PangoLayout* MakeLayout(cairo_t* cr, const std::string& line)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kQsBoxFontFamily);
    pango_font_description_set_size(font, static_cast<gint>(kQsBoxFontPoints * PANGO_SCALE));
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    std::string text = QsLatin1ToUtf8(line);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

// Windows here are sized in logical pixels; the compositor maps them onto
// the output, and the box is drawn at the output's scale.
double QsWlBoxScale(void)
{
    return 1.0;
}

QsTextExtent QsWlMeasureText(const std::string& line, double scale)
{
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_scale(cr, scale, scale);
    PangoLayout* layout = MakeLayout(cr, line);
    int width, height;
    pango_layout_get_pixel_size(layout, &width, &height);
    int ascent = pango_layout_get_baseline(layout) / PANGO_SCALE;
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return QsTextExtent{static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(ascent * scale)),
                        static_cast<int>(std::lround((height - ascent) * scale))};
}

// Sets a colour given as 0xRRGGBB.
static void SetColor(cairo_t* cr, uint32_t color)
{
    cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0);
}

// Draws the items in logical coordinates on a cairo context already scaled.
static void DrawItems(cairo_t* cr, const std::vector<QsBoxItem>& items)
{
    for (const QsBoxItem& item : items) {
        SetColor(cr, item.color);
        switch (item.kind) {
        case kQsBoxFill:
            cairo_rectangle(cr, item.x, item.y, item.width, item.height);
            cairo_fill(cr);
            break;
        case kQsBoxFrame: {
            double half = item.lineWidth / 2.0;
            cairo_set_line_width(cr, item.lineWidth);
            cairo_rectangle(cr, item.x + half, item.y + half, item.width - item.lineWidth,
                            item.height - item.lineWidth);
            cairo_stroke(cr);
            break;
        }
        case kQsBoxDisc:
            cairo_arc(cr, item.x + item.width / 2.0, item.y + item.height / 2.0,
                      std::min(item.width, item.height) / 2.0, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case kQsBoxLine:
            cairo_set_line_width(cr, item.lineWidth);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_move_to(cr, item.x, item.y);
            cairo_line_to(cr, item.x + item.width, item.y + item.height);
            cairo_stroke(cr);
            break;
        case kQsBoxText: {
            PangoLayout* layout = MakeLayout(cr, item.text);
            cairo_move_to(cr, item.x, item.y - pango_layout_get_baseline(layout) / PANGO_SCALE);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
            break;
        }
        }
    }
}

// Lets go of a buffer once the compositor no longer reads it.
static void OnBufferRelease(void* data, wl_buffer* buffer)
{
    QsWlPicture* picture = static_cast<QsWlPicture*>(data);
    if (picture && picture->buffer == buffer) {
        picture->released = true;  // still the one shown: goes when replaced
        return;
    }
    wl_buffer_destroy(buffer);
}

static const wl_buffer_listener kBufferListener = {OnBufferRelease};

void QsWlDropPicture(QsWlWindow* w)
{
    QsWlPicture* picture = w->picture;
    if (!picture)
        return;
    if (picture->buffer)
        wl_buffer_destroy(picture->buffer);
    if (picture->pixels)
        munmap(picture->pixels, picture->size);
    delete picture;
    w->picture = nullptr;
}

void QsWlPaintBox(QsWindow* r, double, const std::vector<QsBoxItem>& items)
{
    QsWlWindow* w = QsWlNative(r);
    if (!w || !w->configured || !qsWayland.shm)
        return;  // drawn once the compositor has configured it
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
    // The items are in logical pixels; the buffer has the device's.
    cairo_scale(cr, static_cast<double>(width) / w->width, static_cast<double>(height) / w->height);
    DrawItems(cr, items);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);

    // The old buffer goes now if the compositor has released it, else when
    // it does (or with the window).
    if (!w->picture)
        w->picture = new QsWlPicture;
    QsWlPicture* picture = w->picture;
    wl_buffer* old = picture->buffer;
    const bool oldReleased = picture->released;
    if (picture->pixels)
        munmap(picture->pixels, picture->size);
    picture->buffer = buffer;
    picture->pixels = pixels;
    picture->size = size;
    picture->released = false;
    wl_buffer_add_listener(buffer, &kBufferListener, picture);
    wl_surface_attach(w->surface, buffer, 0, 0);
    wl_surface_damage(w->surface, 0, 0, w->width, w->height);
    wl_surface_commit(w->surface);
    if (old && oldReleased)
        wl_buffer_destroy(old);
    else if (old)
        wl_buffer_set_user_data(old, nullptr);
    wl_display_flush(qsWayland.display);
}
