// The web driver's table: each window a canvas on the page, with no frame
// around it; one pixel format, what WebGL gives; rendering contexts that are
// the canvas's WebGL context behind the GL subset; waits that give the
// browser its turn through Asyncify.
#include "platform/web/web_platform.h"

#include "platform/win32/win32_accessible.h"

QsWebState qsWeb;

int QsWebCanvasOf(const QsWindow* w)
{
    return w && w->native ? (int)(intptr_t)w->native - 1 : -1;
}

namespace {

// The one pixel format: 8 bits per colour channel, a depth buffer and a back
// buffer that the browser shows.
PIXELFORMATDESCRIPTOR WebGlFormat(void)
{
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cRedBits = 8;
    pfd.cRedShift = 16;
    pfd.cGreenBits = 8;
    pfd.cGreenShift = 8;
    pfd.cBlueBits = 8;
    pfd.cBlueShift = 0;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}

// The page is always there.
bool WebOpen(const char*, std::string*)
{
    return true;
}

// Nothing to let go of.
void WebClose(void) {}

// The page is the screen: its size in CSS pixels.
QsRect WebScreenRect(void)
{
    return QsRect{0, 0, QsWebScreenWidth(), QsWebScreenHeight()};
}

// The text alternative of a window's picture, as the core tells every
// screen reader.
std::string PictureDescription(QsWindow* w)
{
    for (const QsAccessible& child : QsDescribeWindow(w).children)
        if (child.role == kQsRoleImage)
            return child.name;
    return std::string();
}

// NOTE: a page has no window frame: the size the program asks for, which
// Windows takes as the outer size, frame included, is the canvas's size.
bool WebCreateWindow(QsWindow* w)
{
    // A message box is a dialog of the page's own elements, not a canvas.
    const int canvas =
        w->box ? QsWebCreateBox(w->x, w->y, w->width, w->height, w->title.c_str())
               : QsWebCreateCanvas(w->x, w->y, w->width, w->height, w->title.c_str(), PictureDescription(w).c_str());
    w->frameLeft = w->frameRight = w->frameTop = w->frameBottom = 0;
    w->native = (void*)(intptr_t)(canvas + 1);
    return true;
}

// Shows or hides the canvas.
void WebShowWindow(QsWindow* w, bool show)
{
    QsWebShowCanvas(QsWebCanvasOf(w), show ? 1 : 0);
}

// Places the canvas; the page fits it into its viewport. One window: no
// stacking order, and the shown canvas has the keyboard.
void WebPlaceWindow(QsWindow* w, int)
{
    QsWebMoveCanvas(QsWebCanvasOf(w), w->x, w->y, w->width, w->height);
}

// Removes the canvas from the page.
void WebDestroyWindow(QsWindow* w)
{
    const int canvas = QsWebCanvasOf(w);
    if (qsWeb.captureCanvas == canvas) {
        qsWeb.captureCanvas = -1;
    }
    QsWebDestroyCanvas(canvas);
}

// Pointer capture sends every pointer event to the canvas, outside it too,
// with coordinates relative to it.
void WebSetCapture(QsWindow* w)
{
    if (qsWeb.captureCanvas >= 0) {
        QsWebSetCapture(qsWeb.captureCanvas, 0);
    }
    qsWeb.captureCanvas = QsWebCanvasOf(w);
    if (qsWeb.captureCanvas >= 0) {
        QsWebSetCapture(qsWeb.captureCanvas, 1);
    }
}

// NOTE: the page's events reach the core whenever the program waits for the
// browser (GetMessageA, SwapBuffers, a message box), so there is nothing to
// read here.
void WebPumpEvents(void) {}

// Gives the browser its turn until the page has sent something.
void WebWaitEvents(void)
{
    QsWebWaitForInput();
}

// The page's windows are sized in CSS pixels; the browser draws the box's
// elements at the display's pixel ratio itself.
double WebBoxScale(void)
{
    return 1.0;
}

// The box's font, measured by the page.
QsTextExtent WebMeasureText(const std::string& line, double scale)
{
    return QsWebMeasureText(line.c_str(), scale);
}

// The box's picture, as the page's elements.
void WebPaintBox(QsWindow* w, double, const std::vector<QsBoxItem>& items)
{
    QsWebPaintBox(QsWebCanvasOf(w), items);
}

// The one format.
void WebLoadPixelFormats(std::vector<QsPixelFormat>* formats)
{
    formats->push_back(QsPixelFormat{WebGlFormat(), 0, false, false});
}

// The canvas takes the one format as it is.
bool WebSetPixelFormat(QsWindow*, int)
{
    return true;
}

// A page has no palette-based display: pixel values are colours.
UINT WebRealizePalette(QsWindow*, const std::vector<PALETTEENTRY>&)
{
    return 0;
}

// The canvas's WebGL context; its native side is the canvas number + 1.
void* WebCreateContext(QsWindow* w)
{
    const int canvas = QsWebCanvasOf(w);
    int width = 0;
    int height = 0;
    if (canvas < 0 || !QsWebCreateGl(canvas, &width, &height)) {
        return nullptr;
    }
    return (void*)(intptr_t)(canvas + 1);
}

// The viewport is the drawing buffer; the page resizes the buffer with the
// size it shows the window at, and glClear brings the new size.
bool WebMakeCurrent(QsWindow* w, void* context)
{
    if (!w || !context) {
        if (qsWeb.currentCanvas >= 0) {
            QsWebGlRelease();
        }
        qsWeb.currentCanvas = -1;
        return true;
    }
    const int canvas = QsWebCanvasOf(w);
    int width = 0;
    int height = 0;
    if (canvas < 0 || !QsWebCreateGl(canvas, &width, &height)) {
        return false;
    }
    QsWebGlMakeCurrent(width, height);
    qsWeb.currentCanvas = canvas;
    return true;
}

// Lets go of the canvas's WebGL context.
void WebDeleteContext(void* context)
{
    const int canvas = (int)(intptr_t)context - 1;
    if (canvas == qsWeb.currentCanvas) {
        WebMakeCurrent(nullptr, nullptr);
    }
    QsWebDeleteGl(canvas);
}

// The browser shows what was drawn once the program gives it its turn.
bool WebSwapBuffers(QsWindow* w)
{
    const int canvas = QsWebCanvasOf(w);
    if (canvas < 0 || canvas != qsWeb.currentCanvas) {
        return false;
    }
    QsWebGlEndFrame();
    QsWebEndFrame(canvas);
    return true;
}

// The page offers no WGL extensions. The one the program asks for,
// wglSwapIntervalEXT, would have nothing to do: SwapBuffers already waits for
// the browser's next animation frame, which follows the display's refresh.
PROC WebGetProcAddress(const char*)
{
    return nullptr;
}

// The page says the process has ended, in place of the canvas.
void WebExitProcess(UINT exitCode)
{
    QsWebEndProcess((int)exitCode);
}

}  // namespace

const QsDriver qsWebDriver = {
    "web",
    WebOpen,
    WebClose,
    WebScreenRect,
    WebCreateWindow,
    WebShowWindow,
    WebPlaceWindow,
    WebDestroyWindow,
    WebSetCapture,
    WebPumpEvents,
    WebWaitEvents,
    WebBoxScale,
    WebMeasureText,
    WebPaintBox,
    WebLoadPixelFormats,
    WebSetPixelFormat,
    WebRealizePalette,
    WebCreateContext,
    WebMakeCurrent,
    WebDeleteContext,
    WebSwapBuffers,
    WebGetProcAddress,
    WebExitProcess,
};

const QsDriver* const qsDrivers[] = {&qsWebDriver};
const int qsDriverCount = sizeof qsDrivers / sizeof qsDrivers[0];
