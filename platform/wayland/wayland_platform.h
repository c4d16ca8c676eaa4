// Private to the Wayland driver: its one state record and the calls its files
// share. The driver speaks Wayland, xdg-shell, EGL and xkbcommon downward; upward
// it hands the Win32 rules the same messages the X11 driver makes (key, mouse,
// close, paint, size), in logical pixels, through one sink function.
#ifndef QUELLSPAN_PLATFORM_WAYLAND_WAYLAND_PLATFORM_H
#define QUELLSPAN_PLATFORM_WAYLAND_WAYLAND_PLATFORM_H

#include "platform/x11/win32_subset.h"

#include <EGL/egl.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <vector>

// Generated from the protocols' XML at build time.
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

// Win32 values the driver produces beyond those the program names.
#ifndef WM_SYSKEYDOWN
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#endif
#ifndef WM_RBUTTONDOWN
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#endif
#ifndef MK_RBUTTON
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#endif

// The fields of a key message's lParam, as the X11 driver fills them: the
// character rides in the upper half, where Win32 leaves lParam unused.
const LPARAM kWlKeyRepeatCount = 1;
const int kWlKeyScanCodeShift = 16;
const LPARAM kWlKeyContextCode = LPARAM(1) << 29;
const LPARAM kWlKeyPreviousState = LPARAM(1) << 30;
const LPARAM kWlKeyTransitionState = LPARAM(1) << 31;
const int kWlKeyCharShift = 32;

// One output (monitor) the compositor announced.
struct QsWlOutput {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    uint32_t name = 0;  // the registry's name, to notice its removal
    int scale = 1;
    int modeWidth = 0, modeHeight = 0;        // device pixels of the current mode
    int logicalWidth = 0, logicalHeight = 0;  // from xdg-output; 0 until known
};

// A toplevel surface: the main window or a message box.
struct QsWlWindow {
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    void* owner = nullptr;      // what the sink is told the messages are for
    int width = 0, height = 0;  // logical pixels, as the program asked
    int bufferScale = 1;        // the integer scale the buffer is drawn at
    int preferredScale120 = 0;  // fractional scale in 120ths, 0 when not offered
    std::vector<QsWlOutput*> entered;
    bool configured = false;
    // Device-pixel size of what is drawn into the surface.
    int deviceWidth = 0, deviceHeight = 0;
    struct wl_egl_window* eglWindow = nullptr;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    // Called when the device-pixel size changes (a new scale); the message
    // box redraws its buffer there.
    void (*rescaled)(QsWlWindow*) = nullptr;
    void* rescaledData = nullptr;
};

// Where the driver sends the messages it makes. The coordinates of mouse
// messages are already in lParam; screen coordinates are unknown on Wayland.
typedef void (*QsWlSink)(void* owner, UINT message, WPARAM wParam, LPARAM lParam);

// The driver's whole state.
struct QsWaylandState {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    zxdg_decoration_manager_v1* decorationManager = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalManager = nullptr;
    std::vector<QsWlOutput*> outputs;
    std::vector<QsWlWindow*> windows;

    // Input.
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    QsWlWindow* pointerFocus = nullptr;
    QsWlWindow* keyboardFocus = nullptr;
    double pointerX = 0, pointerY = 0;  // logical, surface-local
    WPARAM buttons = 0;                 // MK_ bits held
    uint32_t lastSerial = 0;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    bool altAlone = false;  // Alt is down and no other key went down since

    EGLDisplay egl = EGL_NO_DISPLAY;

    QsWlSink sink = nullptr;
};

extern QsWaylandState qsWayland;

// The connection (wayland_display.cpp). QsWlConnect is the driver's test of
// presence: false, with nothing kept, when no compositor answers.
bool QsWlConnect(void);
void QsWlDisconnect(void);
// The output the program's windows open on: the first one announced.
const QsWlOutput* QsWlPrimaryOutput(void);
// Its logical size, as GetSystemMetrics gives it.
void QsWlScreenSize(int* width, int* height);
// Sends requests and dispatches events: waits up to timeoutMs for events
// when wait is set (-1 waits for ever). False when the connection broke.
bool QsWlPump(bool wait, int timeoutMs);
// Dispatches until every request sent so far has been answered.
bool QsWlRoundTrip(void);

// Toplevels (wayland_window.cpp).
QsWlWindow* QsWlCreateWindow(void* owner, const std::string& title, int width, int height, QsWlWindow* parent);
// Commits the surface and waits for the compositor's first configure.
bool QsWlShowWindow(QsWlWindow* w);
void QsWlSetTitle(QsWlWindow* w, const std::string& title);
void QsWlDestroyWindow(QsWlWindow* w);
QsWlWindow* QsWlFindWindow(wl_surface* surface);
// The scale the window's buffer is drawn at: the fractional one where the
// compositor offers it, else the largest integer scale of the outputs the
// surface is on (the primary output's before it is on any).
double QsWlWindowScale(const QsWlWindow* w);

// EGL (wayland_egl.cpp).
bool QsWlInitEgl(void);
// Makes an EGL window surface with the config for the window, at its device size.
bool QsWlCreateEglSurface(QsWlWindow* w, EGLConfig config);
void QsWlDestroyEglSurface(QsWlWindow* w);

// Input (wayland_input.cpp).
void QsWlBindSeat(wl_registry* registry, uint32_t name, uint32_t version);
void QsWlReleaseSeat(void);
// The Win32 key message for a key event of the current keymap and modifiers,
// or 0 when the key gives none; *wParam and *lParam receive its fields.
UINT QsWlTranslateKey(uint32_t key, bool press, WPARAM* wParam, LPARAM* lParam);
// Replaces the keymap (also for tests: a keymap given as text).
bool QsWlLoadKeymap(const char* text);
void QsWlSetModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);

#endif
