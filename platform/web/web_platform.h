// Private to the web driver: its one state record, the helpers its files
// share and the calls into the page (web_page.js). The Win32 rules live in
// the core (platform/win32); this driver only puts windows on the page as
// canvases, brings the page's input up to the core, shows message boxes and
// waits for the browser. The program never sees this header.
#ifndef QUELLSPAN_PLATFORM_WEB_WEB_PLATFORM_H
#define QUELLSPAN_PLATFORM_WEB_WEB_PLATFORM_H

#include "platform/platform.h"
#include "platform/win32/win32_driver.h"

// The driver's whole state. A window's native side is its canvas: the page's
// number for it, kept in QsWindow::native as number + 1.
struct QsWebState {
    int currentCanvas = -1;  // the canvas of the current GL context
    int captureCanvas = -1;  // the canvas that has the pointer
};

extern QsWebState qsWeb;
extern const QsDriver qsWebDriver;

// The page's number for a window's canvas, or -1.
int QsWebCanvasOf(const QsWindow* w);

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
// Makes a hidden canvas of the window's size and position; returns its number.
// The description is the text alternative of its picture, for screen readers.
int QsWebCreateCanvas(int x, int y, int width, int height, const char* title, const char* description);
// Makes a message box's window, hidden: a dialog on the page with the caption
// above a client area of the size given, drawn with the page's own elements;
// returns its number, counted with the canvases'. ANSI text, shown as Latin-1.
int QsWebCreateBox(int x, int y, int width, int height, const char* caption);
// Measures a line in the box's font (CSS pixels at the scale).
QsTextExtent QsWebMeasureText(const char* line, double scale);
// Replaces what a box's client area shows with the items.
void QsWebPaintBox(int box, const std::vector<QsBoxItem>& items);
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
// the frame pacing off, for the browser's next turn), and while the canvas's
// WebGL context is lost, until it is back or input has come.
void QsWebEndFrame(int canvas);
// The process ended: the page says so in place of the canvas. Never returns.
[[noreturn]] void QsWebEndProcess(int exitCode);

// What a draw is made of, and what it asks of the WebGL state.
const int kQsDrawTriangles = 0;  // filled triangles
const int kQsDrawLines = 1;      // the quads of polygons' edges (GL_LINE mode)
const int kQsDrawDepthTest = 1;
const int kQsDrawCullFront = 2;
const int kQsDrawCullBack = 4;
// Clears the current canvas's drawing buffer; false when there is nothing to
// draw on (no context, or a lost one). Gives the buffer's size, which the
// page keeps at the device pixels the canvas covers.
bool QsWebGlClear(unsigned int mask, const float* color, int* width, int* height);
// One draw of a kept run (web_gl.cpp's DrawCall) with the uniforms of the
// moment; the page uploads the run's vertices only when it has not got them.
void QsWebGlDraw(const void* call, const float* uniforms);
// The frame has ended (SwapBuffers): the next block is the next frame's first.
void QsWebGlEndFrame(void);

#endif
