// Device contexts, pixel formats, palettes and WGL rendering contexts: the
// bookkeeping and the choice of a format here, the drawing in the driver.
#include "platform/win32/win32_driver.h"

#include <array>
#include <cstring>

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the pixel-format calls take and give 40-byte records");

// Flags of the pixel-format request that Windows documents as "either will do".
static const DWORD kPfdDoubleBufferDontCare = 0x40000000;
static const DWORD kPfdStereoDontCare = 0x80000000;

// The window of a device context while it exists, or null.
static QsWindow* WindowOf(HDC hdc)
{
    return hdc && QsIsWindow(hdc->window) ? hdc->window : nullptr;
}

void QsLoadPixelFormats(void)
{
    if (qsCore.formatsLoaded)
        return;
    qsCore.formatsLoaded = true;
    qsCore.driver->LoadPixelFormats(&qsCore.formats);
}

HDC GetDC(HWND hwnd)
{
    // As on Windows, no window means the whole screen.
    if (!hwnd)
        return &qsCore.screenDc;
    return QsIsWindow(hwnd) ? &hwnd->dc : nullptr;
}

int ReleaseDC(HWND, HDC hdc)
{
    // Every window keeps its own context (CS_OWNDC); there is nothing to give back.
    return hdc ? 1 : 0;
}

HWND WindowFromDC(HDC hdc)
{
    return WindowOf(hdc);
}

// How well a format fits a request: smaller is better, compared in order.
// The first entries are what a user would notice (a translucent window on a
// compositing desktop, a slow or multisampled path), then the request's
// sizes, then a preference for the deeper depth buffer and colour.
static std::array<int, 11> FormatScore(const QsPixelFormat& f, const PIXELFORMATDESCRIPTOR& want)
{
    const PIXELFORMATDESCRIPTOR& d = f.descriptor;
    return {f.unusualDepth,
            f.slow,
            f.samples > 0,
            d.cDepthBits < want.cDepthBits,
            d.cColorBits < want.cColorBits,
            (want.cAlphaBits > 0) != (d.cAlphaBits > 0),
            want.cStencilBits ? d.cStencilBits < want.cStencilBits : d.cStencilBits > 0,
            want.cAccumBits ? d.cAccumBits < want.cAccumBits : d.cAccumBits > 0,
            d.cAuxBuffers > want.cAuxBuffers,
            -(d.cDepthBits < 24 ? d.cDepthBits : 24),
            -d.cColorBits};
}

// True when a format has everything a request insists on.
static bool FormatQualifies(const PIXELFORMATDESCRIPTOR& d, const PIXELFORMATDESCRIPTOR& want)
{
    const DWORD mustHave = want.dwFlags & (PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL);
    if ((d.dwFlags & mustHave) != mustHave || d.iPixelType != want.iPixelType)
        return false;
    if (!(want.dwFlags & kPfdDoubleBufferDontCare) &&
        (d.dwFlags & PFD_DOUBLEBUFFER) != (want.dwFlags & PFD_DOUBLEBUFFER))
        return false;
    return (want.dwFlags & kPfdStereoDontCare) || (d.dwFlags & PFD_STEREO) == (want.dwFlags & PFD_STEREO);
}

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* want)
{
    if (!hdc || !want)
        return 0;
    QsLoadPixelFormats();
    int best = 0;
    std::array<int, 11> bestScore = {};
    for (size_t i = 0; i < qsCore.formats.size(); ++i) {
        if (!FormatQualifies(qsCore.formats[i].descriptor, *want))
            continue;
        std::array<int, 11> score = FormatScore(qsCore.formats[i], *want);
        if (!best || score < bestScore) {
            best = static_cast<int>(i) + 1;
            bestScore = score;
        }
    }
    return best;
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*)
{
    QsWindow* w = WindowOf(hdc);
    if (!w)
        return FALSE;
    QsLoadPixelFormats();
    if (format < 1 || format > static_cast<int>(qsCore.formats.size()))
        return FALSE;
    // A window's pixel format is set once, as on Windows: setting the same
    // one again changes nothing and succeeds, another one fails.
    if (w->pixelFormat)
        return w->pixelFormat == format ? TRUE : FALSE;
    if (!qsCore.driver->SetPixelFormat(w, format) || !QsIsWindow(w))
        return FALSE;
    w->pixelFormat = format;
    return TRUE;
}

int GetPixelFormat(HDC hdc)
{
    QsWindow* w = WindowOf(hdc);
    return w ? w->pixelFormat : 0;
}

int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!hdc)
        return 0;
    QsLoadPixelFormats();
    int count = static_cast<int>(qsCore.formats.size());
    if (!descriptor)
        return count;
    if (format < 1 || format > count)
        return 0;
    // Windows stores no more than the bytes the caller says it has room for.
    size_t size = bytes < sizeof(PIXELFORMATDESCRIPTOR) ? bytes : sizeof(PIXELFORMATDESCRIPTOR);
    std::memcpy(descriptor, &qsCore.formats[format - 1].descriptor, size);
    return count;
}

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    if (!palette || palette->palNumEntries == 0)
        return nullptr;
    QsPalette* p = new QsPalette();
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return p;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL)
{
    if (!hdc)
        return nullptr;
    HPALETTE previous = hdc->palette;
    hdc->palette = palette;
    return previous;
}

UINT RealizePalette(HDC hdc)
{
    QsWindow* w = WindowOf(hdc);
    if (!w || !hdc->palette)
        return 0;
    return qsCore.driver->RealizePalette(w, hdc->palette->entries);
}

BOOL UnrealizeObject(HGDIOBJ object)
{
    // Realizing always writes the whole palette again, so there is no
    // realized state to reset.
    return object ? TRUE : FALSE;
}

BOOL SwapBuffers(HDC hdc)
{
    QsWindow* w = WindowOf(hdc);
    if (!w || !w->pixelFormat)
        return FALSE;
    return qsCore.driver->SwapBuffers(w) ? TRUE : FALSE;
}

HGLRC wglCreateContext(HDC hdc)
{
    QsWindow* w = WindowOf(hdc);
    if (!w || !w->pixelFormat)
        return nullptr;
    void* native = qsCore.driver->CreateContext(w);
    if (!native)
        return nullptr;
    return new QsGlContext{native, w, w->pixelFormat};
}

BOOL wglMakeCurrent(HDC hdc, HGLRC context)
{
    if (!context) {
        if (qsCore.current)
            qsCore.driver->MakeCurrent(nullptr, nullptr);
        qsCore.current = nullptr;
        return TRUE;
    }
    // As on Windows, a context draws into any window of its pixel format.
    QsWindow* w = WindowOf(hdc);
    if (!w || w->pixelFormat != context->pixelFormat)
        return FALSE;
    if (!qsCore.driver->MakeCurrent(w, context->native))
        return FALSE;
    context->window = w;
    qsCore.current = context;
    return TRUE;
}

BOOL wglDeleteContext(HGLRC context)
{
    if (!context)
        return FALSE;
    if (qsCore.current == context)
        wglMakeCurrent(nullptr, nullptr);
    qsCore.driver->DeleteContext(context->native);
    delete context;
    return TRUE;
}

PROC wglGetProcAddress(LPCSTR name)
{
    // NOTE: as on Windows, the answer belongs to the current context's
    // driver: nothing without one.
    if (!qsCore.current || !name)
        return nullptr;
    return qsCore.driver->GetProcAddress(name);
}
