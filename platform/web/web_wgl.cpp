// Device contexts, pixel formats, palettes and WGL over a canvas's WebGL
// context. There is one pixel format: what WebGL gives, 8 bits per colour
// channel, a depth buffer and a back buffer that the browser shows.
#include "platform/web/web_platform.h"

namespace {

const int kFormatCount = 1;

// The one format, as DescribePixelFormat hands it out.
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

QsWindow* WindowOf(HDC hdc)
{
    return hdc && QsWebIsWindow(hdc->window) ? hdc->window : nullptr;
}

}  // namespace

HDC GetDC(HWND hwnd)
{
    return QsWebIsWindow(hwnd) ? &hwnd->dc : nullptr;
}

int ReleaseDC(HWND, HDC)
{
    return 1;
}

HWND WindowFromDC(HDC hdc)
{
    return WindowOf(hdc);
}

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!WindowOf(hdc) || !descriptor) {
        return 0;
    }
    // Any RGBA request that wants OpenGL in a window gets the one format.
    const DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if ((descriptor->dwFlags & needed) != needed || descriptor->iPixelType != PFD_TYPE_RGBA) {
        return 0;
    }
    return 1;
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*)
{
    QsWindow* w = WindowOf(hdc);
    if (!w || format < 1 || format > kFormatCount || w->pixelFormat != 0) {
        return FALSE;
    }
    w->pixelFormat = format;
    return TRUE;
}

int GetPixelFormat(HDC hdc)
{
    QsWindow* w = WindowOf(hdc);
    return w ? w->pixelFormat : 0;
}

int DescribePixelFormat(HDC, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor)
{
    if (format >= 1 && format <= kFormatCount && descriptor && bytes >= sizeof(PIXELFORMATDESCRIPTOR)) {
        *descriptor = WebGlFormat();
    }
    return kFormatCount;
}

// A page has no palette-based display, so no format needs a palette; the
// calls still keep their records for a program that makes one.
HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    if (!palette || palette->palNumEntries == 0) {
        return nullptr;
    }
    QsPalette* p = new QsPalette();
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return p;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL)
{
    if (!hdc) {
        return nullptr;
    }
    HPALETTE previous = hdc->palette;
    hdc->palette = palette;
    return previous;
}

UINT RealizePalette(HDC hdc)
{
    return hdc && hdc->palette ? (UINT)hdc->palette->entries.size() : 0;
}

BOOL UnrealizeObject(HGDIOBJ object)
{
    return object ? TRUE : FALSE;
}

BOOL SwapBuffers(HDC hdc)
{
    QsWindow* w = WindowOf(hdc);
    if (!w || !qsWeb.current || qsWeb.current->window != w) {
        return FALSE;
    }
    // The browser shows what was drawn once the program gives it its turn.
    QsWebEndFrame(w->canvas);
    return TRUE;
}

HGLRC wglCreateContext(HDC hdc)
{
    QsWindow* w = WindowOf(hdc);
    if (!w || w->pixelFormat == 0) {
        return nullptr;
    }
    int width = 0;
    int height = 0;
    if (!QsWebCreateGl(w->canvas, &width, &height)) {
        return nullptr;
    }
    QsGlContext* context = new QsGlContext();
    context->window = w;
    return context;
}

BOOL wglMakeCurrent(HDC hdc, HGLRC context)
{
    if (!context) {
        if (qsWeb.current) {
            QsWebGlRelease();
        }
        qsWeb.current = nullptr;
        return TRUE;
    }
    QsWindow* w = WindowOf(hdc);
    if (!w || context->window != w) {
        return FALSE;
    }
    int width = 0;
    int height = 0;
    QsWebCreateGl(w->canvas, &width, &height);
    // The viewport is the drawing buffer; the page resizes the buffer with
    // the size it shows the window at, and glClear brings the new size.
    QsWebGlMakeCurrent(width, height);
    qsWeb.current = context;
    return TRUE;
}

BOOL wglDeleteContext(HGLRC context)
{
    if (!context) {
        return FALSE;
    }
    if (qsWeb.current == context) {
        wglMakeCurrent(nullptr, nullptr);
    }
    if (QsWebIsWindow(context->window)) {
        QsWebDeleteGl(context->window->canvas);
    }
    delete context;
    return TRUE;
}

// The page offers no WGL extensions. The one the program asks for,
// wglSwapIntervalEXT, would have nothing to do: SwapBuffers already waits for
// the browser's next animation frame, which follows the display's refresh.
PROC wglGetProcAddress(LPCSTR)
{
    return nullptr;
}
