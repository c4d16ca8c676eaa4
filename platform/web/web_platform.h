// Private to the web layer: its one state record, the helpers its files share
// and the calls into the page (web_page.js). The program never sees this
// header; it sees the Win32 subset and gl_subset.h only.
#ifndef QUELLSPAN_PLATFORM_WEB_WEB_PLATFORM_H
#define QUELLSPAN_PLATFORM_WEB_WEB_PLATFORM_H

#include "platform/platform.h"

#include <deque>
#include <string>
#include <vector>

// A registered window class (RegisterClassA keeps a copy of the record).
struct QsWindowClass {
    std::string name;
    WNDCLASSA wc;
};

// A window's device context. Every window owns exactly one, as with CS_OWNDC.
struct QsDeviceContext {
    QsWindow* window;
    HPALETTE palette;
};

// A window is a canvas on the page, made when the window is created and kept
// hidden until it is shown.
struct QsWindow {
    int canvas;  // the page's number for the canvas
    WNDPROC proc;
    std::string title;
    std::string className;
    DWORD style;
    int x, y;           // CSS pixels from the top-left corner of the page
    int width, height;  // CSS pixels: the canvas is the whole window
    HICON icon;
    int pixelFormat;  // 0 until SetPixelFormat
    bool visible;
    bool needsPaint;  // the update region is not empty
    bool destroying;  // WM_DESTROY is being sent
    bool destroyed;
    QsDeviceContext dc;
};

struct QsGlContext {
    QsWindow* window;
};

struct QsPalette {
    std::vector<PALETTEENTRY> entries;
};

struct QsIcon {
    int id;
};

struct QsCursor {
    int unused;
};

// The layer's whole state.
struct QsWebState {
    std::vector<QsWindowClass> classes;
    std::vector<QsWindow*> windows;  // destroyed ones stay until the page goes

    // Posted messages come before input, as on Windows.
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quitPending = false;
    int quitCode = 0;

    QsWindow* capture = nullptr;
    QsGlContext* current = nullptr;
    std::deque<QsIcon> icons;
};

extern QsWebState qsWeb;

// True while hwnd names a window that exists.
bool QsWebIsWindow(HWND hwnd);
// Drops every message queued for a window.
void QsWebPurgeMessages(QsWindow* w);

// The GL subset's side of wglMakeCurrent (web_gl.cpp): the first call gives the
// context OpenGL's initial state; the viewport is the drawing buffer's size.
void QsWebGlMakeCurrent(int viewportWidth, int viewportHeight);
void QsWebGlRelease(void);

// ---------------------------------------------------------------------------
// Calls into the page (web_bridge.cpp, over web_page.js)
// ---------------------------------------------------------------------------
// The page's size in CSS pixels: the "screen" the window is sized from.
int QsWebScreenWidth(void);
int QsWebScreenHeight(void);
// The modal box; waits until the user closes it. ANSI text, shown as Latin-1.
void QsWebMessageBox(const char* text, const char* caption, UINT type);
// Makes a hidden canvas of the window's size and position; returns its number.
int QsWebCreateCanvas(int x, int y, int width, int height, const char* title);
void QsWebShowCanvas(int canvas, int show);
void QsWebMoveCanvas(int canvas, int x, int y, int width, int height);
void QsWebDestroyCanvas(int canvas);
void QsWebSetCapture(int canvas, int on);
// Makes the canvas's WebGL context; returns 0 without WebGL. The drawing
// buffer's size comes back in width and height.
int QsWebCreateGl(int canvas, int* width, int* height);
void QsWebDeleteGl(int canvas);
// Waits until the page has sent input (or anything else worth looking at).
void QsWebWaitForInput(void);
// Ends a frame of the canvas: waits for the next animation frame (or, with
// the frame pacing off, for the browser's next turn).
void QsWebEndFrame(int canvas);
// The process ended: the page says so in place of the canvas. Never returns.
[[noreturn]] void QsWebEndProcess(int exitCode);

// What a draw call asks of the WebGL state.
const int kQsDrawDepthTest = 1;
// Clears the current canvas's drawing buffer; false when there is nothing to
// draw on (no context, or a lost one). Gives the buffer's size, which the
// page keeps at the size the window is shown at times the pixel ratio.
bool QsWebGlClear(unsigned int mask, const float* color, int* width, int* height);
void QsWebGlDraw(const void* vertices, int vertexCount, const float* uniforms, int flags);

#endif
