// Device contexts, pixel formats, palettes and WGL rendering contexts over
// GLX frame-buffer configurations.
#include "platform/x11/x11_platform.h"

#include <array>
#include <cstring>

static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the pixel-format calls take and give 40-byte records");

// Flags of the pixel-format request that Windows documents as "either will do".
static const DWORD kPfdDoubleBufferDontCare = 0x40000000;
static const DWORD kPfdStereoDontCare = 0x80000000;

// Reads one attribute of a frame-buffer configuration.
static int ConfigAttribute(GLXFBConfig config, int attribute)
{
    int value = 0;
    glXGetFBConfigAttrib(qsX11.display, config, attribute, &value);
    return value;
}

// Number of the lowest set bit of a visual's channel mask.
static BYTE MaskShift(unsigned long mask)
{
    if (!mask)
        return 0;
    BYTE shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Fills the descriptor Windows would give for a configuration and its visual.
static PIXELFORMATDESCRIPTOR DescribeConfig(GLXFBConfig config, const XVisualInfo& visual)
{
    PIXELFORMATDESCRIPTOR d = {};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    d.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if (ConfigAttribute(config, GLX_DOUBLEBUFFER))
        d.dwFlags |= PFD_DOUBLEBUFFER;
    if (ConfigAttribute(config, GLX_STEREO))
        d.dwFlags |= PFD_STEREO;
    if (ConfigAttribute(config, GLX_DRAWABLE_TYPE) & GLX_PIXMAP_BIT)
        d.dwFlags |= PFD_DRAW_TO_BITMAP;
    // Only visuals whose colours are looked up in a writable map need a
    // logical palette; TrueColor visuals never do.
    if (visual.c_class == PseudoColor || visual.c_class == GrayScale)
        d.dwFlags |= PFD_NEED_PALETTE;

    bool rgba = (ConfigAttribute(config, GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0;
    d.iPixelType = rgba ? PFD_TYPE_RGBA : PFD_TYPE_COLORINDEX;
    if (rgba) {
        d.cRedBits = static_cast<BYTE>(ConfigAttribute(config, GLX_RED_SIZE));
        d.cGreenBits = static_cast<BYTE>(ConfigAttribute(config, GLX_GREEN_SIZE));
        d.cBlueBits = static_cast<BYTE>(ConfigAttribute(config, GLX_BLUE_SIZE));
        d.cAlphaBits = static_cast<BYTE>(ConfigAttribute(config, GLX_ALPHA_SIZE));
        d.cColorBits = static_cast<BYTE>(d.cRedBits + d.cGreenBits + d.cBlueBits);
        d.cRedShift = MaskShift(visual.red_mask);
        d.cGreenShift = MaskShift(visual.green_mask);
        d.cBlueShift = MaskShift(visual.blue_mask);
        if (d.cAlphaBits) {
            // Alpha sits in the pixel bits the colour masks leave over.
            unsigned long all = visual.depth >= 32 ? ~0UL : ((1UL << visual.depth) - 1);
            unsigned long alphaMask = all & ~(visual.red_mask | visual.green_mask | visual.blue_mask);
            d.cAlphaShift = alphaMask ? MaskShift(alphaMask) : d.cColorBits;
        }
    } else {
        d.cColorBits = static_cast<BYTE>(ConfigAttribute(config, GLX_BUFFER_SIZE));
    }
    d.cAccumRedBits = static_cast<BYTE>(ConfigAttribute(config, GLX_ACCUM_RED_SIZE));
    d.cAccumGreenBits = static_cast<BYTE>(ConfigAttribute(config, GLX_ACCUM_GREEN_SIZE));
    d.cAccumBlueBits = static_cast<BYTE>(ConfigAttribute(config, GLX_ACCUM_BLUE_SIZE));
    d.cAccumAlphaBits = static_cast<BYTE>(ConfigAttribute(config, GLX_ACCUM_ALPHA_SIZE));
    d.cAccumBits = static_cast<BYTE>(d.cAccumRedBits + d.cAccumGreenBits + d.cAccumBlueBits + d.cAccumAlphaBits);
    d.cDepthBits = static_cast<BYTE>(ConfigAttribute(config, GLX_DEPTH_SIZE));
    d.cStencilBits = static_cast<BYTE>(ConfigAttribute(config, GLX_STENCIL_SIZE));
    d.cAuxBuffers = static_cast<BYTE>(ConfigAttribute(config, GLX_AUX_BUFFERS));
    d.iLayerType = PFD_MAIN_PLANE;
    return d;
}

void QsX11LoadPixelFormats(void)
{
    if (qsX11.formatsLoaded)
        return;
    qsX11.formatsLoaded = true;
    Display* dpy = qsX11.display;
    int errorBase, eventBase, major = 0, minor = 0;
    if (!glXQueryExtension(dpy, &errorBase, &eventBase) || !glXQueryVersion(dpy, &major, &minor))
        return;
    if (major < 1 || (major == 1 && minor < 3))
        return;  // frame-buffer configurations came with GLX 1.3
    qsX11.haveGlx = true;

    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(dpy, qsX11.screen, &count);
    for (int i = 0; i < count; ++i) {
        GLXFBConfig config = configs[i];
        if (!(ConfigAttribute(config, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT))
            continue;
        if (ConfigAttribute(config, GLX_LEVEL) != 0)
            continue;  // overlay and underlay planes
        if (!(ConfigAttribute(config, GLX_RENDER_TYPE) & (GLX_RGBA_BIT | GLX_COLOR_INDEX_BIT)))
            continue;
        XVisualInfo* visual = glXGetVisualFromFBConfig(dpy, config);
        if (!visual)
            continue;
        QsPixelFormat format;
        format.config = config;
        format.visual = *visual;
        XFree(visual);
        format.descriptor = DescribeConfig(config, format.visual);
        format.samples = ConfigAttribute(config, GLX_SAMPLES);
        format.slow = ConfigAttribute(config, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG;
        qsX11.formats.push_back(format);
    }
    if (configs)
        XFree(configs);
}

void QsX11ForgetPixelFormats(void)
{
    qsX11.formats.clear();
    qsX11.formatsLoaded = false;
    qsX11.haveGlx = false;
}

HDC GetDC(HWND hwnd)
{
    if (!hwnd)
        return &qsX11.screenDc;
    return QsX11IsWindow(hwnd) ? &hwnd->dc : nullptr;
}

int ReleaseDC(HWND, HDC hdc)
{
    // Every window keeps its own context (CS_OWNDC); there is nothing to give back.
    return hdc ? 1 : 0;
}

HWND WindowFromDC(HDC hdc)
{
    return hdc ? hdc->window : nullptr;
}

// How well a format fits a request: smaller is better, compared in order.
// The first entries are what a user would notice (a translucent window on a
// compositing desktop, a slow or multisampled path), then the request's
// sizes, then a preference for the deeper depth buffer and colour.
static std::array<int, 11> FormatScore(const QsPixelFormat& f, const PIXELFORMATDESCRIPTOR& want)
{
    const PIXELFORMATDESCRIPTOR& d = f.descriptor;
    int defaultDepth = DefaultDepth(qsX11.display, qsX11.screen);
    int depthWanted = want.cDepthBits;
    return {f.visual.depth != defaultDepth,
            f.slow,
            f.samples > 0,
            d.cDepthBits < depthWanted,
            d.cColorBits < want.cColorBits,
            (want.cAlphaBits > 0) != (d.cAlphaBits > 0),
            want.cStencilBits ? d.cStencilBits < want.cStencilBits : d.cStencilBits > 0,
            want.cAccumBits ? d.cAccumBits < want.cAccumBits : d.cAccumBits > 0,
            d.cAuxBuffers > want.cAuxBuffers,
            -(d.cDepthBits < 24 ? d.cDepthBits : 24),
            -d.cColorBits};
}

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* want)
{
    if (!hdc || !want)
        return 0;
    QsX11LoadPixelFormats();
    const DWORD mustHave = want->dwFlags & (PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL);
    int best = 0;
    std::array<int, 11> bestScore = {};
    for (size_t i = 0; i < qsX11.formats.size(); ++i) {
        const PIXELFORMATDESCRIPTOR& d = qsX11.formats[i].descriptor;
        if ((d.dwFlags & mustHave) != mustHave || d.iPixelType != want->iPixelType)
            continue;
        if (!(want->dwFlags & kPfdDoubleBufferDontCare) &&
            (d.dwFlags & PFD_DOUBLEBUFFER) != (want->dwFlags & PFD_DOUBLEBUFFER))
            continue;
        if (!(want->dwFlags & kPfdStereoDontCare) && (d.dwFlags & PFD_STEREO) != (want->dwFlags & PFD_STEREO))
            continue;
        std::array<int, 11> score = FormatScore(qsX11.formats[i], *want);
        if (!best || score < bestScore) {
            best = static_cast<int>(i) + 1;
            bestScore = score;
        }
    }
    return best;
}

// Makes the window's X window again with another visual. X fixes a window's
// visual when the window is made, while Windows lets the program pick the
// pixel format afterwards; the window is still unmapped at that point in the
// program, so nobody sees the exchange.
static bool RecreateWithVisual(QsWindow* w, const XVisualInfo& visual)
{
    Window old = w->xwin;
    Colormap oldColormap = w->colormap;
    bool wasMapped = w->mapped;
    if (qsX11.capture == w)
        ReleaseCapture();
    if (!QsX11CreateXWindow(w, visual.visual, visual.depth, visual.c_class))
        return false;
    XDestroyWindow(qsX11.display, old);
    if (oldColormap != None)
        XFreeColormap(qsX11.display, oldColormap);
    if (wasMapped) {
        w->mapped = false;
        QsX11MapAndWait(w->xwin);
        w->mapped = true;
        w->needsPaint = true;
    }
    return true;
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*)
{
    QsWindow* w = hdc ? hdc->window : nullptr;
    if (!QsX11IsWindow(w))
        return FALSE;
    QsX11LoadPixelFormats();
    if (format < 1 || format > static_cast<int>(qsX11.formats.size()))
        return FALSE;
    // A window's pixel format is set once, as on Windows.
    if (w->pixelFormat)
        return w->pixelFormat == format ? TRUE : FALSE;
    const QsPixelFormat& f = qsX11.formats[format - 1];
    if (f.visual.visual != w->visual && !RecreateWithVisual(w, f.visual))
        return FALSE;
    w->pixelFormat = format;
    return TRUE;
}

int GetPixelFormat(HDC hdc)
{
    QsWindow* w = hdc ? hdc->window : nullptr;
    return QsX11IsWindow(w) ? w->pixelFormat : 0;
}

int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor)
{
    if (!hdc)
        return 0;
    QsX11LoadPixelFormats();
    int count = static_cast<int>(qsX11.formats.size());
    if (!descriptor)
        return count;
    if (format < 1 || format > count)
        return 0;
    size_t size = bytes < sizeof(PIXELFORMATDESCRIPTOR) ? bytes : sizeof(PIXELFORMATDESCRIPTOR);
    std::memcpy(descriptor, &qsX11.formats[format - 1].descriptor, size);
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
    QsWindow* w = hdc ? hdc->window : nullptr;
    if (!QsX11IsWindow(w) || !hdc->palette)
        return 0;
    // NOTE: only a window with writable colour cells has anything to realize:
    // its private colormap takes the palette, entry i at pixel value i. On a
    // TrueColor visual the pixel value is the colour itself.
    if (w->colormap == None || (w->visualClass != PseudoColor && w->visualClass != GrayScale))
        return 0;
    const std::vector<PALETTEENTRY>& entries = hdc->palette->entries;
    size_t cells = static_cast<size_t>(w->visual->map_entries);
    size_t count = entries.size() < cells ? entries.size() : cells;
    std::vector<XColor> colors(count);
    for (size_t i = 0; i < count; ++i) {
        colors[i].pixel = i;
        colors[i].red = static_cast<unsigned short>(entries[i].peRed * 257);
        colors[i].green = static_cast<unsigned short>(entries[i].peGreen * 257);
        colors[i].blue = static_cast<unsigned short>(entries[i].peBlue * 257);
        colors[i].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(qsX11.display, w->colormap, colors.data(), static_cast<int>(count));
    return static_cast<UINT>(count);
}

BOOL UnrealizeObject(HGDIOBJ object)
{
    // Realizing always writes the whole palette again, so there is no
    // realized state to reset.
    return object ? TRUE : FALSE;
}

BOOL SwapBuffers(HDC hdc)
{
    QsWindow* w = hdc ? hdc->window : nullptr;
    if (!QsX11IsWindow(w) || !w->pixelFormat)
        return FALSE;
    // glXSwapBuffers flushes the context itself; no XSync or glFinish here,
    // so the next frame's commands can be built while this one is shown.
    glXSwapBuffers(qsX11.display, w->xwin);
    return TRUE;
}

HGLRC wglCreateContext(HDC hdc)
{
    QsWindow* w = hdc ? hdc->window : nullptr;
    if (!QsX11IsWindow(w) || !w->pixelFormat)
        return nullptr;
    const QsPixelFormat& f = qsX11.formats[w->pixelFormat - 1];
    int renderType = f.descriptor.iPixelType == PFD_TYPE_RGBA ? GLX_RGBA_TYPE : GLX_COLOR_INDEX_TYPE;
    // A refused context is an answer here, not an error to report.
    QsX11TrapErrors();
    GLXContext glx = glXCreateNewContext(qsX11.display, f.config, renderType, nullptr, True);
    if (QsX11ReleaseErrors() != Success)
        glx = nullptr;
    if (!glx) {
        QsX11TrapErrors();
        glx = glXCreateNewContext(qsX11.display, f.config, renderType, nullptr, False);
        if (QsX11ReleaseErrors() != Success)
            glx = nullptr;
    }
    if (!glx)
        return nullptr;
    return new QsGlContext{glx, w->pixelFormat};
}

BOOL wglMakeCurrent(HDC hdc, HGLRC context)
{
    if (!context) {
        glXMakeCurrent(qsX11.display, None, nullptr);
        qsX11.current = nullptr;
        return TRUE;
    }
    QsWindow* w = hdc ? hdc->window : nullptr;
    if (!QsX11IsWindow(w) || w->pixelFormat != context->pixelFormat)
        return FALSE;
    QsX11TrapErrors();
    Bool made = glXMakeCurrent(qsX11.display, w->xwin, context->glx);
    if (QsX11ReleaseErrors() != Success || !made)
        return FALSE;
    qsX11.current = context;
    return TRUE;
}

BOOL wglDeleteContext(HGLRC context)
{
    if (!context)
        return FALSE;
    if (qsX11.current == context) {
        glXMakeCurrent(qsX11.display, None, nullptr);
        qsX11.current = nullptr;
    }
    glXDestroyContext(qsX11.display, context->glx);
    delete context;
    return TRUE;
}

// The GLX functions that set the swap interval, of the two extensions that
// offer one.
typedef void (*GlxSwapIntervalExt)(Display* display, GLXDrawable drawable, int interval);
typedef int (*GlxSwapIntervalMesa)(unsigned int interval);

// True when the GLX extensions usable on the screen include the name as a
// whole word.
static bool HaveGlxExtension(const char* name)
{
    const char* list = glXQueryExtensionsString(qsX11.display, qsX11.screen);
    size_t length = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += length) {
        bool starts = p == list || p[-1] == ' ';
        bool ends = p[length] == ' ' || p[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

// wglSwapIntervalEXT over whichever GLX extension the screen offers; the
// interval applies to the current context's window.
static BOOL SwapIntervalOverGlx(int interval)
{
    if (!qsX11.current || interval < 0)
        return FALSE;
    const GLubyte* ext = reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT");
    const GLubyte* mesa = reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA");
    if (HaveGlxExtension("GLX_EXT_swap_control")) {
        GLXDrawable drawable = glXGetCurrentDrawable();
        GlxSwapIntervalExt set = reinterpret_cast<GlxSwapIntervalExt>(glXGetProcAddressARB(ext));
        if (!set || drawable == None)
            return FALSE;
        set(qsX11.display, drawable, interval);
        return TRUE;
    }
    if (HaveGlxExtension("GLX_MESA_swap_control")) {
        GlxSwapIntervalMesa set = reinterpret_cast<GlxSwapIntervalMesa>(glXGetProcAddressARB(mesa));
        return set && set(static_cast<unsigned int>(interval)) == 0 ? TRUE : FALSE;
    }
    return FALSE;
}

PROC wglGetProcAddress(LPCSTR name)
{
    // NOTE: as on Windows, the answer belongs to the current context's
    // driver: nothing without one. Of the WGL extensions only the swap
    // interval is offered, and only where GLX can set one.
    if (!qsX11.current || !name)
        return nullptr;
    if (std::strcmp(name, "wglSwapIntervalEXT") == 0 &&
        (HaveGlxExtension("GLX_EXT_swap_control") || HaveGlxExtension("GLX_MESA_swap_control")))
        return reinterpret_cast<PROC>(reinterpret_cast<void (*)(void)>(&SwapIntervalOverGlx));
    return nullptr;
}
