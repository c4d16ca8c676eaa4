// Private to the X11 layer: its one state record and the helpers its files
// share. The program never sees this header; it sees win32_subset.h only.
#ifndef QUELLSPAN_PLATFORM_X11_X11_PLATFORM_H
#define QUELLSPAN_PLATFORM_X11_X11_PLATFORM_H

#include "platform/x11/win32_subset.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <deque>
#include <string>
#include <vector>

// A registered window class (RegisterClassA keeps a copy of the record).
struct QsWindowClass {
    std::string name;
    WNDCLASSA wc;
};

// A window's device context. Every window owns exactly one, as with
// CS_OWNDC; GetDC(NULL) gives the screen's.
struct QsDeviceContext {
    QsWindow* window;
    HPALETTE palette;
};

struct QsWindow {
    Window xwin;
    WNDPROC proc;
    std::string title;
    std::string className;
    DWORD style;
    int x, y;            // requested position on the screen
    int width, height;   // the X window's size (NOTE: also the "outer" size)
    HICON icon;
    HCURSOR cursor;
    Visual* visual;      // fixed when the X window is created
    int depth;
    int visualClass;     // TrueColor, PseudoColor, ...
    Colormap colormap;   // ours to free, or None when the parent's is used
    int pixelFormat;     // 0 until SetPixelFormat
    bool mapped;
    bool needsPaint;     // the update region is not empty
    bool destroying;     // WM_DESTROY is being sent
    bool destroyed;
    QsDeviceContext dc;
};

struct QsGlContext {
    GLXContext glx;
    int pixelFormat;
};

struct QsPalette {
    std::vector<PALETTEENTRY> entries;
};

struct QsIcon {
    int width, height;
    const uint32_t* argb;
};

struct QsCursor {
    unsigned int shape;  // X font cursor shape
};

// One pixel format: a GLX frame-buffer configuration that can draw to a
// window, with its visual and the descriptor the Win32 calls hand out.
struct QsPixelFormat {
    GLXFBConfig config;
    XVisualInfo visual;
    PIXELFORMATDESCRIPTOR descriptor;
    int samples;
    bool slow;
};

// The layer's whole state.
struct QsX11State {
    Display* display = nullptr;
    int screen = 0;
    Window root = None;
    std::string displayName;
    std::string programName = "quellspan";

    Atom wmProtocols = None;
    Atom wmDeleteWindow = None;
    Atom netWmPing = None;
    Atom netWmName = None;
    Atom netWmIcon = None;
    Atom netWmPid = None;
    Atom netWmWindowType = None;
    Atom netWmWindowTypeDialog = None;
    Atom netWmWindowTypeNormal = None;
    Atom netActiveWindow = None;
    Atom netSupportingWmCheck = None;
    Atom utf8String = None;

    std::vector<QsWindowClass> classes;
    std::vector<QsWindow*> windows;  // destroyed ones stay until shutdown
    QsDeviceContext screenDc = {nullptr, nullptr};

    // Posted messages come before input, as on Windows.
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quitPending = false;
    int quitCode = 0;


    QsWindow* capture = nullptr;

    bool formatsLoaded = false;
    bool haveGlx = false;
    std::vector<QsPixelFormat> formats;  // format n is formats[n - 1]
    QsGlContext* current = nullptr;

    Cursor arrowCursor = None;
    std::deque<QsIcon> icons;  // loaded icons; a deque keeps their addresses
};

extern QsX11State qsX11;

// The message box's layout: the OK button is centred at the bottom.
const int qsBoxMargin = 16;
const int qsBoxButtonWidth = 88;
const int qsBoxButtonHeight = 28;

// Opening and closing the connection (x11_display.cpp). The program's main()
// and the layer's tests use these; everything else assumes an open display.
bool QsX11OpenDisplay(const char* name);
void QsX11CloseDisplay(void);

// Looks up our window record for an X window, or null.
QsWindow* QsX11FindWindow(Window xwin);
// True while hwnd names a window that exists.
bool QsX11IsWindow(HWND hwnd);
// Creates the X window for a record with the given visual and sets every
// property the window manager reads (x11_window.cpp).
void QsX11CreateXWindow(QsWindow* w, Visual* visual, int depth, int visualClass);
// Maps a window and waits until the server has mapped it.
void QsX11MapAndWait(Window xwin);
// Gives a mapped window the keyboard focus, through the window manager if one runs.
void QsX11Activate(Window xwin);
// Sets WM_NORMAL_HINTS: position and a fixed size (min = max).
void QsX11SetFixedSizeHints(Window xwin, int x, int y, int width, int height);

// Pixel formats (x11_wgl.cpp).
void QsX11LoadPixelFormats(void);
void QsX11ForgetPixelFormats(void);

// Messages (x11_messages.cpp).
void QsX11PurgeMessages(QsWindow* w);
// Reads every event the connection holds without blocking and turns it into
// messages.
void QsX11DrainEvents(void);

#endif
