// Toplevel windows: an xdg-shell toplevel per window, decorated by the
// compositor where it offers to (xdg-decoration) and by libdecor elsewhere,
// drawn at the scale of the outputs it is on.
#include "platform/desktop/desktop_text.h"
#include "platform/wayland/wayland_platform.h"

#include <wayland-egl.h>

#include <algorithm>
#include <cmath>

// The app_id matches the desktop entry, so that the shell shows its icon.
static const char kAppId[] = "quellspan";

// The fractional scale the window is drawn at, in 120ths; 0 without the
// compositor's fractional scaling. Until the compositor names one (it does
// once the surface shows on an output), the primary output's device size
// over its logical size, so that the first frame is already sharp.
static int FractionalScale120(const QsWlWindow* w)
{
    if (!w->viewport)
        return 0;
    if (w->preferredScale120 > 0)
        return w->preferredScale120;
    const QsWlOutput* o = QsWlPrimaryOutput();
    if (!o || o->logicalWidth <= 0 || o->logicalHeight <= 0 || o->modeWidth <= 0 || o->modeHeight <= 0)
        return 0;
    // The longer sides pair up on a rotated output too.
    int device = std::max(o->modeWidth, o->modeHeight), logical = std::max(o->logicalWidth, o->logicalHeight);
    return (device * 120 + logical / 2) / logical;
}

// Sets the buffer's scale and device size from the window's logical size and
// scale; true when the device size changed.
static bool FitBuffer(QsWlWindow* w)
{
    int deviceWidth, deviceHeight;
    int scale120 = FractionalScale120(w);
    if (scale120 > 0) {
        // NOTE: with a fractional scale the buffer is drawn at the rounded
        // device size and the viewport maps it onto the logical size.
        deviceWidth = (w->width * scale120 + 60) / 120;
        deviceHeight = (w->height * scale120 + 60) / 120;
        wp_viewport_set_destination(w->viewport, w->width, w->height);
        w->bufferScale = 1;
    } else {
        int scale = 0;
        for (const QsWlOutput* o : w->entered)
            scale = std::max(scale, o->scale);
        if (scale == 0) {
            const QsWlOutput* primary = QsWlPrimaryOutput();
            scale = primary ? primary->scale : 1;
        }
        w->bufferScale = scale;
        deviceWidth = w->width * scale;
        deviceHeight = w->height * scale;
    }
    // NOTE: the compositor applies a buffer scale to the buffer committed
    // with it, and may end the connection when the scale does not divide
    // its size. A GL window may be in the middle of a frame of the old size
    // (drawn, waiting for the compositor's frame callback): its new scale
    // goes with its first frame of the new size (QsWlScaleForFrame). A window
    // without EGL attaches its buffer of the new size right after this
    // (the rescaled hook), so its scale goes now.
    if (!w->eglWindow && w->shownScale != w->bufferScale) {
        wl_surface_set_buffer_scale(w->surface, w->bufferScale);
        w->shownScale = w->bufferScale;
    }
    if (deviceWidth == w->deviceWidth && deviceHeight == w->deviceHeight)
        return false;
    w->deviceWidth = deviceWidth;
    w->deviceHeight = deviceHeight;
    // Mesa draws the next frame at this size; the one drawn may keep its own.
    if (w->eglWindow) {
        wl_egl_window_resize(w->eglWindow, deviceWidth, deviceHeight, 0, 0);
        w->sizesSinceSwap.emplace_back(deviceWidth, deviceHeight);
    }
    return true;
}

void QsWlApplyScale(QsWlWindow* w)
{
    if (!FitBuffer(w))
        return;
    if (w->rescaled)
        w->rescaled(w);
    QsWlRefreshArrow(w);
}

int QsWlScaleDividing(int scale, const std::vector<std::pair<int, int>>& sizes)
{
    // NOTE: every size is checked against the scale finally taken: a scale
    // lowered for one size may fail to divide a size that the higher scale
    // divided (3, then 2 for 322, leaves 483 undivided).
    const auto divides = [&sizes](int s) {
        return std::all_of(sizes.begin(), sizes.end(), [s](const std::pair<int, int>& size) {
            return size.first % s == 0 && size.second % s == 0;
        });
    };
    while (scale > 1 && !divides(scale))
        --scale;
    return std::max(scale, 1);
}

void QsWlScaleForFrame(QsWlWindow* w, int width, int height)
{
    // NOTE: around a resize, the size EGL reports and the size of the buffer
    // Mesa commits need not agree: the buffer may be of a size the window
    // had earlier in the frame (seen with llvmpipe under load: a 485-pixel
    // frame at scale 2 while the scale went between 1 and 2, which the
    // compositor may answer by ending the connection). Until the frame's
    // size is certain, the scale is the largest one that divides each size
    // it may have; the frame after goes out at the window's own scale.
    // (The window's current size is the last of sizesSinceSwap.)
    std::vector<std::pair<int, int>> sizes = w->sizesSinceSwap;
    sizes.emplace_back(width, height);
    const int scale = QsWlScaleDividing(w->bufferScale, sizes);
    if (scale != w->shownScale) {
        wl_surface_set_buffer_scale(w->surface, scale);
        w->shownScale = scale;
    }
}

void QsWlFrameSent(QsWlWindow* w)
{
    w->sizesSinceSwap.assign(1, {w->deviceWidth, w->deviceHeight});
}

// Finds the output record of a wl_output.
static QsWlOutput* FindOutput(wl_output* output)
{
    for (QsWlOutput* o : qsWayland.outputs)
        if (o->output == output)
            return o;
    return nullptr;
}

// The surface is now (partly) on an output: its scale may change.
static void OnSurfaceEnter(void* data, wl_surface*, wl_output* output)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(data);
    QsWlOutput* o = FindOutput(output);
    if (o && std::find(w->entered.begin(), w->entered.end(), o) == w->entered.end())
        w->entered.push_back(o);
    QsWlApplyScale(w);
}

// The surface left an output.
static void OnSurfaceLeave(void* data, wl_surface*, wl_output* output)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(data);
    QsWlOutput* o = FindOutput(output);
    w->entered.erase(std::remove(w->entered.begin(), w->entered.end(), o), w->entered.end());
    if (!w->entered.empty())
        QsWlApplyScale(w);
}

// Version 4 of wl_compositor is bound: the preferred buffer scale and
// transform events that newer libwayland headers list never come (the
// listener names only enter and leave, whatever the headers' version).
static const wl_surface_listener kSurfaceListener = [] {
    wl_surface_listener listener = {};
    listener.enter = OnSurfaceEnter;
    listener.leave = OnSurfaceLeave;
    return listener;
}();

// The compositor's preferred fractional scale, in 120ths.
static void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(data);
    w->preferredScale120 = static_cast<int>(scale);
    QsWlApplyScale(w);
}

static const wp_fractional_scale_v1_listener kFractionalListener = {OnPreferredScale};

// Marks the window configured, and asks the first paint of a program's window.
static void FirstConfigure(QsWlWindow* w)
{
    if (w->configured)
        return;
    w->configured = true;
    if (w->owner)
        QsInputExpose(w->owner);
}

// Acknowledges a configure; the window may draw from now on. A later
// configure (focus, tiling, a move to another workspace) changes nothing the
// window draws, since it keeps its size: a commit at once, with the buffer
// it has, tells the compositor the window is ready, where an idle window
// would otherwise keep it waiting (sway waits about 200 ms before it
// resizes or tiles anything). NOTE: the commit carries no buffer scale of a
// frame not yet drawn: a GL window's new scale waits for its frame
// (QsWlScaleForFrame).
static void OnXdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (w->configured)
        wl_surface_commit(w->surface);
    FirstConfigure(w);
}

static const xdg_surface_listener kXdgSurfaceListener = {OnXdgSurfaceConfigure};

// NOTE: the window keeps the size the program asked for; the size the
// compositor suggests is ignored, as the fixed minimum and maximum ask.
static void OnToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}

// The close box, or the compositor's kill binding: WM_CLOSE, as on Windows.
static void OnToplevelClose(void* data, xdg_toplevel*)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(data);
    if (w->owner)
        QsInputClose(w->owner);
}

// Version 2 of xdg_wm_base is bound: the bounds and capabilities never come.
static const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr, nullptr};

// A libdecor frame's configure: the content keeps the size the program asked
// for, whatever size the compositor suggests.
static void OnFrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data)
{
    QsWlWindow* w = static_cast<QsWlWindow*>(data);
    libdecor_state* state = libdecor_state_new(w->width, w->height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    FirstConfigure(w);
}

// The frame's close button.
static void OnFrameClose(libdecor_frame*, void* data)
{
    OnToplevelClose(data, nullptr);
}

// libdecor changed the frame around the surface: the surface commits too,
// so that both show together.
static void OnFrameCommit(libdecor_frame*, void* data)
{
    wl_surface_commit(static_cast<QsWlWindow*>(data)->surface);
}

// The driver opens no popups of its own.
static void OnFrameDismissPopup(libdecor_frame*, const char*, void*) {}

// libdecor's table of calls for a frame; the rest are reserved.
static libdecor_frame_interface* FrameInterface(void)
{
    static libdecor_frame_interface calls = {};
    calls.configure = OnFrameConfigure;
    calls.close = OnFrameClose;
    calls.commit = OnFrameCommit;
    calls.dismiss_popup = OnFrameDismissPopup;
    return &calls;
}

// Makes the window's toplevel through libdecor, which draws its frame.
static void DecorateWithLibdecor(QsWlWindow* w, const std::string& title, QsWlWindow* parent)
{
    w->frame = libdecor_decorate(qsWayland.decor, w->surface, FrameInterface(), w);
    libdecor_frame_set_title(w->frame, QsLatin1ToUtf8(title).c_str());
    libdecor_frame_set_app_id(w->frame, kAppId);
    libdecor_frame_set_min_content_size(w->frame, w->width, w->height);
    libdecor_frame_set_max_content_size(w->frame, w->width, w->height);
    libdecor_frame_unset_capabilities(
        w->frame, static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    if (parent && parent->frame)
        libdecor_frame_set_parent(w->frame, parent->frame);
}

// Makes the window's own xdg toplevel, and asks the compositor for its frame
// where it offers to draw one.
static void DecorateWithXdgShell(QsWlWindow* w, const std::string& title, QsWlWindow* parent)
{
    QsWaylandState& s = qsWayland;
    w->xdgSurface = xdg_wm_base_get_xdg_surface(s.wmBase, w->surface);
    xdg_surface_add_listener(w->xdgSurface, &kXdgSurfaceListener, w);
    w->toplevel = xdg_surface_get_toplevel(w->xdgSurface);
    xdg_toplevel_add_listener(w->toplevel, &kToplevelListener, w);
    xdg_toplevel_set_title(w->toplevel, QsLatin1ToUtf8(title).c_str());
    xdg_toplevel_set_app_id(w->toplevel, kAppId);
    xdg_toplevel_set_min_size(w->toplevel, w->width, w->height);
    xdg_toplevel_set_max_size(w->toplevel, w->width, w->height);
    if (parent && parent->toplevel)
        xdg_toplevel_set_parent(w->toplevel, parent->toplevel);
    if (s.decorationManager) {
        w->decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(s.decorationManager, w->toplevel);
        zxdg_toplevel_decoration_v1_set_mode(w->decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
}

QsWlWindow* QsWlCreateWindow(QsWindow* owner, const std::string& title, int width, int height, QsWlWindow* parent)
{
    QsWaylandState& s = qsWayland;
    QsWlWindow* w = new QsWlWindow;
    w->owner = owner;
    w->width = std::max(1, width);
    w->height = std::max(1, height);
    w->surface = wl_compositor_create_surface(s.compositor);
    wl_surface_add_listener(w->surface, &kSurfaceListener, w);
    if (s.decor)
        DecorateWithLibdecor(w, title, parent);
    else
        DecorateWithXdgShell(w, title, parent);
    if (s.viewporter && s.fractionalManager) {
        w->viewport = wp_viewporter_get_viewport(s.viewporter, w->surface);
        w->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(s.fractionalManager, w->surface);
        wp_fractional_scale_v1_add_listener(w->fractional, &kFractionalListener, w);
    }
    // Before the surface is on any output, the primary output's scale is the
    // best guess, so that the first frame is already sharp.
    QsWlApplyScale(w);
    s.windows.push_back(w);
    return w;
}

void QsWlShowWindow(QsWlWindow* w)
{
    // NOTE: libdecor makes its xdg surface when the frame is first mapped;
    // after a hide, the bare commit below asks the compositor again.
    if (w->frame && !w->mapped) {
        libdecor_frame_map(w->frame);
        w->mapped = true;
    }
    wl_surface_commit(w->surface);
    while (!w->configured)
        QsWlPump(true, -1);
}

void QsWlSetSize(QsWlWindow* w, int width, int height)
{
    w->width = std::max(1, width);
    w->height = std::max(1, height);
    if (w->frame) {
        libdecor_frame_set_min_content_size(w->frame, w->width, w->height);
        libdecor_frame_set_max_content_size(w->frame, w->width, w->height);
        if (w->configured) {
            libdecor_state* state = libdecor_state_new(w->width, w->height);
            libdecor_frame_commit(w->frame, state, nullptr);
            libdecor_state_free(state);
        }
    } else {
        xdg_toplevel_set_min_size(w->toplevel, w->width, w->height);
        xdg_toplevel_set_max_size(w->toplevel, w->width, w->height);
    }
    // The program asked for this size and paints after its WM_SIZE: no
    // rescaled call.
    FitBuffer(w);
}

void QsWlDestroyWindow(QsWlWindow* w)
{
    QsWaylandState& s = qsWayland;
    s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), w), s.windows.end());
    if (s.pointerFocus == w)
        s.pointerFocus = nullptr;
    if (s.keyboardFocus == w)
        s.keyboardFocus = nullptr;
    if (s.touchFocus == w)
        s.touchFocus = nullptr;
    QsWlDestroyEglSurface(w);
    QsWlDropPicture(w);
    if (w->frameCallback)
        wl_callback_destroy(w->frameCallback);
    if (w->fractional)
        wp_fractional_scale_v1_destroy(w->fractional);
    if (w->viewport)
        wp_viewport_destroy(w->viewport);
    if (w->decoration)
        zxdg_toplevel_decoration_v1_destroy(w->decoration);
    if (w->frame)
        libdecor_frame_unref(w->frame);
    if (w->toplevel)
        xdg_toplevel_destroy(w->toplevel);
    if (w->xdgSurface)
        xdg_surface_destroy(w->xdgSurface);
    wl_surface_destroy(w->surface);
    wl_display_flush(s.display);
    delete w;
}

// The compositor shows the frame: the next may be drawn.
static void OnFrameDone(void* data, wl_callback* callback, uint32_t)
{
    wl_callback_destroy(callback);
    static_cast<QsWlWindow*>(data)->frameCallback = nullptr;
}

static const wl_callback_listener kFrameDoneListener = {OnFrameDone};

void QsWlRequestFrame(QsWlWindow* w)
{
    w->frameCallback = wl_surface_frame(w->surface);
    wl_callback_add_listener(w->frameCallback, &kFrameDoneListener, w);
}

QsWlWindow* QsWlFindWindow(wl_surface* surface)
{
    for (QsWlWindow* w : qsWayland.windows)
        if (w->surface == surface)
            return w;
    return nullptr;
}

double QsWlWindowScale(const QsWlWindow* w)
{
    int scale120 = FractionalScale120(w);
    if (scale120 > 0)
        return scale120 / 120.0;
    return w->bufferScale;
}
