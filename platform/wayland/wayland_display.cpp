// The connection to the compositor: the globals the driver binds, the
// outputs and their scales, and the event pump.
#include "platform/wayland/wayland_platform.h"

#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/desktop/desktop_accessibility.h"

QsWaylandState qsWayland;

// Answers the compositor's liveness check.
static void OnWmBasePing(void*, xdg_wm_base* base, uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}

static const xdg_wm_base_listener kWmBaseListener = {OnWmBasePing};

// Keeps the output's current mode (device pixels).
static void OnOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    QsWlOutput* o = static_cast<QsWlOutput*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        o->modeWidth = width;
        o->modeHeight = height;
    }
}

// Keeps the output's integer scale.
static void OnOutputScale(void* data, wl_output*, int32_t factor)
{
    static_cast<QsWlOutput*>(data)->scale = std::max(1, factor);
}

// Ignores what the driver does not use of an output.
static void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                             int32_t)
{}

// An output's batch of changes is complete: windows on it follow a new
// scale. NOTE: sway may not say which outputs a new surface is on until it
// moves; until then a window counts as on the first output.
static void OnOutputDone(void* data, wl_output*)
{
    QsWlOutput* o = static_cast<QsWlOutput*>(data);
    for (QsWlWindow* w : qsWayland.windows) {
        bool on = std::find(w->entered.begin(), w->entered.end(), o) != w->entered.end();
        if (on || (w->entered.empty() && o == QsWlPrimaryOutput()))
            QsWlApplyScale(w);
    }
}

// Version 2 is bound: the name and description events never come.
static const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                                   OnOutputScale,    nullptr,      nullptr};

// Keeps the output's logical size, which accounts for scale and rotation.
static void OnXdgOutputSize(void* data, zxdg_output_v1*, int32_t width, int32_t height)
{
    QsWlOutput* o = static_cast<QsWlOutput*>(data);
    o->logicalWidth = width;
    o->logicalHeight = height;
}

// Ignores the output's place in the compositor's space.
static void OnXdgOutputPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}

// Ignores the end of an xdg-output batch.
static void OnXdgOutputDone(void*, zxdg_output_v1*) {}

// Ignores the output's name.
static void OnXdgOutputName(void*, zxdg_output_v1*, const char*) {}

// Ignores the output's description.
static void OnXdgOutputDescription(void*, zxdg_output_v1*, const char*) {}

static const zxdg_output_v1_listener kXdgOutputListener = {OnXdgOutputPosition, OnXdgOutputSize, OnXdgOutputDone,
                                                           OnXdgOutputName, OnXdgOutputDescription};

// Asks for an output's logical size once both it and the manager are bound.
static void WatchLogicalSize(QsWlOutput* o)
{
    if (o->xdgOutput || !qsWayland.outputManager)
        return;
    o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(qsWayland.outputManager, o->output);
    zxdg_output_v1_add_listener(o->xdgOutput, &kXdgOutputListener, o);
}

// Binds a new output and starts listening to it.
static void AddOutput(wl_registry* registry, uint32_t name, uint32_t version)
{
    QsWlOutput* o = new QsWlOutput;
    o->name = name;
    o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
    wl_output_add_listener(o->output, &kOutputListener, o);
    qsWayland.outputs.push_back(o);
    WatchLogicalSize(o);
}

// Binds the globals the driver uses as the compositor announces them.
static void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    QsWaylandState& s = qsWayland;
    auto bind = [&](const wl_interface* i, uint32_t most) {
        return wl_registry_bind(registry, name, i, std::min(version, most));
    };
    if (!std::strcmp(interface, wl_compositor_interface.name)) {
        s.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (!std::strcmp(interface, wl_shm_interface.name)) {
        s.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (!std::strcmp(interface, xdg_wm_base_interface.name)) {
        s.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(s.wmBase, &kWmBaseListener, nullptr);
    } else if (!std::strcmp(interface, wl_seat_interface.name) && !s.seat) {
        QsWlBindSeat(registry, name, version);
    } else if (!std::strcmp(interface, wl_output_interface.name)) {
        AddOutput(registry, name, version);
    } else if (!std::strcmp(interface, zxdg_output_manager_v1_interface.name)) {
        s.outputManager = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 2));
        for (QsWlOutput* o : s.outputs)
            WatchLogicalSize(o);
    } else if (!std::strcmp(interface, zxdg_decoration_manager_v1_interface.name)) {
        s.decorationManager = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
    } else if (!std::strcmp(interface, wp_viewporter_interface.name)) {
        s.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (!std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name)) {
        s.fractionalManager =
            static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
    }
}

// Forgets an output that went away; windows on it stop counting it.
static void OnGlobalRemove(void*, wl_registry*, uint32_t name)
{
    auto& outputs = qsWayland.outputs;
    for (size_t i = 0; i < outputs.size(); ++i) {
        QsWlOutput* o = outputs[i];
        if (o->name != name)
            continue;
        for (QsWlWindow* w : qsWayland.windows)
            w->entered.erase(std::remove(w->entered.begin(), w->entered.end(), o), w->entered.end());
        if (o->xdgOutput)
            zxdg_output_v1_destroy(o->xdgOutput);
        wl_output_destroy(o->output);
        delete o;
        outputs.erase(outputs.begin() + static_cast<long>(i));
        return;
    }
}

static const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// libdecor's errors (a compositor without xdg-shell, or a broken plugin)
// are reported; the connection's own failure then ends the program.
static void OnDecorError(libdecor*, libdecor_error, const char* message)
{
    std::fprintf(stderr, "%s: Wayland frames: %s\n", qsWayland.programName.c_str(), message);
}

// libdecor's table of calls; the rest are reserved.
static libdecor_interface* DecorInterface(void)
{
    static libdecor_interface calls = {};
    calls.error = OnDecorError;
    return &calls;
}

// Drops libwayland's own messages while the driver only asks whether a
// compositor answers: its reason is the one line the program prints.
static void QuietLog(const char*, va_list) {}

// Reports libwayland's messages once connected, under the program's name.
static void ReportLog(const char* format, va_list args)
{
    std::fprintf(stderr, "%s: Wayland: ", qsWayland.programName.c_str());
    std::vfprintf(stderr, format, args);
}

bool QsWlConnect(void)
{
    QsWaylandState& s = qsWayland;
    wl_log_set_handler_client(QuietLog);
    s.display = wl_display_connect(nullptr);
    wl_log_set_handler_client(ReportLog);
    if (!s.display)
        return false;
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &kRegistryListener, nullptr);
    // The first round trip announces the globals, the second their first
    // events (outputs' modes and scales, logical sizes, the seat's devices).
    if (wl_display_roundtrip(s.display) < 0 || wl_display_roundtrip(s.display) < 0 || !s.compositor || !s.wmBase) {
        QsWlDisconnect();
        return false;
    }
    // NOTE: where the compositor draws no frames (GNOME, weston), libdecor
    // draws them; without it the windows show with none.
    if (!s.decorationManager)
        s.decor = libdecor_new(s.display, DecorInterface());
    s.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    s.repeatTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    return true;
}

void QsWlDisconnect(void)
{
    QsWaylandState& s = qsWayland;
    if (!s.display)
        return;
    while (!s.windows.empty())
        QsWlDestroyWindow(s.windows.back());
    if (s.decor)
        libdecor_unref(s.decor);
    if (s.egl != EGL_NO_DISPLAY) {
        eglMakeCurrent(s.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(s.egl);
        s.egl = EGL_NO_DISPLAY;
    }
    QsWlReleaseSeat();
    for (QsWlOutput* o : s.outputs) {
        if (o->xdgOutput)
            zxdg_output_v1_destroy(o->xdgOutput);
        wl_output_destroy(o->output);
        delete o;
    }
    s.outputs.clear();
    // The globals bound, and the registry they came from.
    if (s.fractionalManager)
        wp_fractional_scale_manager_v1_destroy(s.fractionalManager);
    if (s.viewporter)
        wp_viewporter_destroy(s.viewporter);
    if (s.decorationManager)
        zxdg_decoration_manager_v1_destroy(s.decorationManager);
    if (s.outputManager)
        zxdg_output_manager_v1_destroy(s.outputManager);
    if (s.wmBase)
        xdg_wm_base_destroy(s.wmBase);
    if (s.shm)
        wl_shm_destroy(s.shm);
    if (s.compositor)
        wl_compositor_destroy(s.compositor);
    if (s.registry)
        wl_registry_destroy(s.registry);
    if (s.xkb)
        xkb_context_unref(s.xkb);
    if (s.repeatTimer >= 0)
        close(s.repeatTimer);
    wl_display_disconnect(s.display);
    s = QsWaylandState();
}

const QsWlOutput* QsWlPrimaryOutput(void)
{
    return qsWayland.outputs.empty() ? nullptr : qsWayland.outputs.front();
}

void QsWlScreenSize(int* width, int* height)
{
    const QsWlOutput* o = QsWlPrimaryOutput();
    *width = *height = 0;
    if (!o)
        return;
    if (o->logicalWidth > 0) {
        *width = o->logicalWidth;
        *height = o->logicalHeight;
    } else {
        // NOTE: without xdg-output the logical size is the mode divided by
        // the integer scale (a rotated output would be wrong here).
        *width = o->modeWidth / o->scale;
        *height = o->modeHeight / o->scale;
    }
}

[[noreturn]] void QsWlConnectionLost(void)
{
    std::fprintf(stderr, "%s: the Wayland connection was lost\n", qsWayland.programName.c_str());
    std::exit(1);
}

void QsWlPump(bool wait, int timeoutMs)
{
    wl_display* d = qsWayland.display;
    int dispatched = 0;  // events already queued need no wait
    while (wl_display_prepare_read(d) != 0) {
        int n = wl_display_dispatch_pending(d);
        if (n < 0)
            QsWlConnectionLost();
        dispatched += n;
    }
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(d);
        QsWlConnectionLost();
    }
    // The connection, and the held key's repeat timer beside it; a screen
    // reader's bus too, when one is served.
    std::vector<pollfd> fds = {{wl_display_get_fd(d), POLLIN, 0}};
    if (qsWayland.repeatTimer >= 0)
        fds.push_back({qsWayland.repeatTimer, POLLIN, 0});
    QsDesktopPoll(&fds, wait && dispatched == 0 ? timeoutMs : 0, [d](int ready, const std::vector<pollfd>& p) {
        if (ready > 0 && p[0].revents != 0) {
            if (wl_display_read_events(d) < 0)
                QsWlConnectionLost();
        } else {
            wl_display_cancel_read(d);
            if (ready < 0)
                QsWlConnectionLost();
        }
        if (wl_display_dispatch_pending(d) < 0)
            QsWlConnectionLost();
        uint64_t ticks = 0;
        if (ready > 0 && p.size() == 2 && (p[1].revents & POLLIN) &&
            read(qsWayland.repeatTimer, &ticks, sizeof ticks) == static_cast<ssize_t>(sizeof ticks))
            QsWlRepeatKey(ticks);
    });
}
