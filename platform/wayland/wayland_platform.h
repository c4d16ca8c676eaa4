// Private to the Wayland driver: its one state record and the calls its files
// share. The driver speaks Wayland, xdg-shell, EGL and xkbcommon downward;
// upward it hands input to the Win32 core in logical pixels, as the program
// sees every size on a scaled output.
#ifndef QUELLSPAN_PLATFORM_WAYLAND_WAYLAND_PLATFORM_H
#define QUELLSPAN_PLATFORM_WAYLAND_WAYLAND_PLATFORM_H

#include "platform/win32/win32_driver.h"

#include <EGL/egl.h>
#include <libdecor.h>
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

// One output (monitor) the compositor announced.
struct QsWlOutput {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    uint32_t name = 0;  // the registry's name, to notice its removal
    int scale = 1;
    int modeWidth = 0, modeHeight = 0;        // device pixels of the current mode
    int logicalWidth = 0, logicalHeight = 0;  // from xdg-output; 0 until known
};

struct QsWlPicture;

// A toplevel surface: a program's window or a message box.
struct QsWlWindow {
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    // Where the compositor draws no frames, libdecor does: it then owns the
    // xdg surface and toplevel, and toplevel above stays null.
    libdecor_frame* frame = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    QsWindow* owner = nullptr;  // the core's record
    int width = 0, height = 0;  // logical pixels, as the program asked
    int bufferScale = 1;        // the integer scale the buffer is drawn at
    // The buffer scale the compositor was last told. A GL window's new scale
    // waits for its first frame drawn at the new size: until then the
    // compositor still gets frames of the old size, which the new scale
    // need not divide.
    int shownScale = 1;
    int preferredScale120 = 0;  // fractional scale in 120ths, 0 when not offered
    std::vector<QsWlOutput*> entered;
    bool configured = false;
    bool mapped = false;  // a libdecor frame was mapped
    // Device-pixel size of what is drawn into the surface.
    int deviceWidth = 0, deviceHeight = 0;
    // The device sizes a GL window has had since its last frame went out:
    // Mesa's buffer for the next frame is of one of them, and which one
    // depends on when it took the buffer (at the frame's first drawing, or
    // at the swap in its software path).
    std::vector<std::pair<int, int>> sizesSinceSwap;
    wl_callback* frameCallback = nullptr;  // the compositor's next frame, asked for
    struct wl_egl_window* eglWindow = nullptr;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    // Called when the device-pixel size changes (a new scale).
    void (*rescaled)(QsWlWindow*) = nullptr;
    // What a message box's window shows (wayland_message_box.cpp).
    QsWlPicture* picture = nullptr;
};

// What a key event hands up to the core.
struct QsWlKey {
    WPARAM vk;
    unsigned scanCode;  // set 1's, as Windows reports it
    int modifiers;      // QsModifiers
    unsigned char character;
};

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
    // Frames drawn by the client, where the compositor offers none.
    libdecor* decor = nullptr;
    std::vector<QsWlOutput*> outputs;
    std::vector<QsWlWindow*> windows;

    // Input.
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_touch* touch = nullptr;
    QsWlWindow* pointerFocus = nullptr;
    QsWlWindow* keyboardFocus = nullptr;
    uint32_t pointerSerial = 0;         // the pointer's last enter, for its arrow
    double pointerX = 0, pointerY = 0;  // logical, surface-local
    // The one finger that acts as the left button: the window it went down
    // on (null when no finger is down), its touch point and where it is.
    QsWlWindow* touchFocus = nullptr;
    int32_t touchId = 0;
    double touchX = 0, touchY = 0;  // logical, surface-local
    uint32_t touchTime = 0;         // of its last event
    WPARAM buttons = 0;             // MK_ bits of the buttons held
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    // Key repeat, which Wayland leaves to the client: the compositor's rate
    // (presses a second; 0: none) and delay, the key held (a kernel key
    // number) and the timer that brings its repeats, polled beside the
    // connection (a timerfd).
    int repeatRate = 25, repeatDelayMs = 600;
    uint32_t repeatKey = 0;
    bool repeating = false;
    uint32_t repeatTime = 0;  // the time stamp of the next repeat
    int repeatTimer = -1;
    // The arrow shown over the driver's windows.
    struct wl_cursor_theme* cursorTheme = nullptr;
    int cursorScale = 0;
    wl_surface* cursorSurface = nullptr;

    EGLDisplay egl = EGL_NO_DISPLAY;
    int swapInterval = 1;            // as wglSwapIntervalEXT asked; EGL's own stays 0
    std::vector<EGLConfig> configs;  // format n is configs[n - 1], as in the core

    std::string programName = "quellspan";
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
// when wait is set (-1 waits for ever). A broken connection ends the
// process there (QsWlConnectionLost).
void QsWlPump(bool wait, int timeoutMs);
// The compositor has gone, whatever the program was doing (a message box
// up, spinning, waiting): one line on stderr and exit code 1. Every place
// that finds the connection dead ends here.
[[noreturn]] void QsWlConnectionLost(void);

// Toplevels (wayland_window.cpp).
QsWlWindow* QsWlCreateWindow(QsWindow* owner, const std::string& title, int width, int height, QsWlWindow* parent);
// Commits the surface and waits for the compositor's first configure.
void QsWlShowWindow(QsWlWindow* w);
// Gives the window a new logical size (as the program asks), kept fixed.
void QsWlSetSize(QsWlWindow* w, int width, int height);
// Applies the window's current scale: the buffer's device size, the integer
// buffer scale or the viewport, and the EGL window's size; calls the
// window's rescaled hook when the device size changed.
void QsWlApplyScale(QsWlWindow* w);
void QsWlDestroyWindow(QsWlWindow* w);
QsWlWindow* QsWlFindWindow(wl_surface* surface);
// The scale the window's buffer is drawn at: the fractional one where the
// compositor offers it, else the largest integer scale of the outputs the
// surface is on (the primary output's before it is on any).
double QsWlWindowScale(const QsWlWindow* w);
// Asks for the compositor's next frame callback with the next commit.
void QsWlRequestFrame(QsWlWindow* w);
// A GL window's frame is about to be committed, with EGL saying its surface
// is of the size (device pixels): the buffer scale that belongs to it goes
// with it, or, while the frame's size is not certain, a scale that divides
// every size it may have.
void QsWlScaleForFrame(QsWlWindow* w, int width, int height);
// The largest buffer scale, at most scale, that divides both sides of every
// size (device pixels); 1 when no larger one does.
int QsWlScaleDividing(int scale, const std::vector<std::pair<int, int>>& sizes);
// A GL window's frame went out: the next one is drawn at the size it has now.
void QsWlFrameSent(QsWlWindow* w);
// The longest a swap waits for the compositor's frame callback: a hidden
// window gets none, and draws at most 1000 / kFrameWaitMs frames a second.
const int kFrameWaitMs = 250;

// EGL (wayland_egl.cpp).
bool QsWlInitEgl(void);
// Makes an EGL window surface with the config for the window, at its device size.
bool QsWlCreateEglSurface(QsWlWindow* w, EGLConfig config);
void QsWlDestroyEglSurface(QsWlWindow* w);

// Input (wayland_input.cpp).
void QsWlBindSeat(wl_registry* registry, uint32_t name, uint32_t version);
void QsWlReleaseSeat(void);
// What a key event (a kernel key number) gives under the current keymap and
// modifiers: its virtual key from the key's first level, the modifiers
// Windows counts (Alt, not AltGr; an Alt key's own press counts) and on a
// press the character.
QsWlKey QsWlTranslateKey(uint32_t key, bool press);
// The held key's repeats that are due: fired timer ticks, each a press with
// "repeated" set (the core merges them as Windows does).
void QsWlRepeatKey(uint64_t ticks);
// Replaces the keymap (also for tests: a keymap given as text).
bool QsWlLoadKeymap(const char* text);
void QsWlSetModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
// Shows the arrow again at the window's scale when the pointer is on it
// (its scale changed under the pointer).
void QsWlRefreshArrow(const QsWlWindow* w);
// The seat's touch listener: the first finger down is the left button.
// Tests drive it with recorded touch sequences.
const wl_touch_listener* QsWlTouchListener(void);

// The driver's table for the core (wayland_driver.cpp).
extern const QsDriver qsWaylandDriver;
// The Wayland window of a live window record, or null.
QsWlWindow* QsWlNative(HWND hwnd);

// The message box's drawing (wayland_message_box.cpp); see QsDriver.
double QsWlBoxScale(void);
QsTextExtent QsWlMeasureText(const std::string& line, double scale);
void QsWlPaintBox(QsWindow* r, double scale, const std::vector<QsBoxItem>& items);
// Lets go of what a box window shows, with the window.
void QsWlDropPicture(QsWlWindow* w);

#endif
