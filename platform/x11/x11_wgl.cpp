// Pixel formats, palettes and rendering contexts over GLX frame-buffer
// configurations: the driver's side of the core's GDI and WGL calls.
#include "platform/x11/x11_platform.h"

#include <array>
#include <cstring>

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

void QsX11LoadPixelFormats(std::vector<QsPixelFormat>* formats)
{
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
        QsX11Format glx = {config, *visual};
        XFree(visual);
        QsPixelFormat format;
        format.descriptor = DescribeConfig(config, glx.visual);
        format.samples = ConfigAttribute(config, GLX_SAMPLES);
        format.slow = ConfigAttribute(config, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG;
        format.unusualDepth = glx.visual.depth != DefaultDepth(dpy, qsX11.screen);
        qsX11.formats.push_back(glx);
        formats->push_back(format);
    }
    if (configs)
        XFree(configs);
}

void QsX11ForgetPixelFormats(void)
{
    qsX11.formats.clear();
    qsX11.haveGlx = false;
}

// Makes the window's X window again with another visual. X fixes a window's
// visual when the window is made, while Windows lets the program pick the
// pixel format afterwards; the window is still unmapped at that point in the
// program, so nobody sees the exchange.
static bool RecreateWithVisual(QsWindow* w, const XVisualInfo& visual)
{
    QsX11Window old = *static_cast<QsX11Window*>(w->native);
    if (qsCore.capture == w)
        ReleaseCapture();
    if (!QsX11CreateXWindow(w, visual.visual, visual.depth, visual.c_class))
        return false;
    XDestroyWindow(qsX11.display, old.xwin);
    if (old.colormap != None)
        XFreeColormap(qsX11.display, old.colormap);
    if (w->visible) {
        QsX11MapAndWait(static_cast<QsX11Window*>(w->native)->xwin);
        w->needsPaint = true;
    }
    return true;
}

bool QsX11SetPixelFormat(QsWindow* w, int format)
{
    const QsX11Format& f = qsX11.formats[format - 1];
    return f.visual.visual == static_cast<QsX11Window*>(w->native)->visual || RecreateWithVisual(w, f.visual);
}

UINT QsX11RealizePalette(QsWindow* w, const std::vector<PALETTEENTRY>& entries)
{
    // NOTE: only a window with writable colour cells has anything to realize:
    // its private colormap takes the palette, entry i at pixel value i. On a
    // TrueColor visual the pixel value is the colour itself.
    const QsX11Window* x = static_cast<QsX11Window*>(w->native);
    if (x->colormap == None || (x->visualClass != PseudoColor && x->visualClass != GrayScale))
        return 0;
    size_t cells = static_cast<size_t>(x->visual->map_entries);
    size_t count = entries.size() < cells ? entries.size() : cells;
    std::vector<XColor> colors(count);
    for (size_t i = 0; i < count; ++i) {
        colors[i].pixel = i;
        colors[i].red = static_cast<unsigned short>(entries[i].peRed * 257);
        colors[i].green = static_cast<unsigned short>(entries[i].peGreen * 257);
        colors[i].blue = static_cast<unsigned short>(entries[i].peBlue * 257);
        colors[i].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(qsX11.display, x->colormap, colors.data(), static_cast<int>(count));
    return static_cast<UINT>(count);
}

bool QsX11SwapBuffers(QsWindow* w)
{
    // glXSwapBuffers flushes the context itself; no XSync or glFinish here,
    // so the next frame's commands can be built while this one is shown.
    glXSwapBuffers(qsX11.display, static_cast<QsX11Window*>(w->native)->xwin);
    return true;
}

void* QsX11CreateContext(QsWindow* w)
{
    const QsX11Format& f = qsX11.formats[w->pixelFormat - 1];
    int renderType = qsCore.formats[w->pixelFormat - 1].descriptor.iPixelType == PFD_TYPE_RGBA ? GLX_RGBA_TYPE
                                                                                               : GLX_COLOR_INDEX_TYPE;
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
    return glx;
}

bool QsX11MakeCurrent(QsWindow* w, void* context)
{
    if (!context) {
        glXMakeCurrent(qsX11.display, None, nullptr);
        return true;
    }
    QsX11TrapErrors();
    Bool made =
        glXMakeCurrent(qsX11.display, static_cast<QsX11Window*>(w->native)->xwin, static_cast<GLXContext>(context));
    return QsX11ReleaseErrors() == Success && made;
}

void QsX11DeleteContext(void* context)
{
    glXDestroyContext(qsX11.display, static_cast<GLXContext>(context));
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
    if (!qsCore.current || interval < 0)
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

PROC QsX11GetProcAddress(const char* name)
{
    // Of the WGL extensions only the swap interval is offered, and only
    // where GLX can set one.
    if (std::strcmp(name, "wglSwapIntervalEXT") == 0 &&
        (HaveGlxExtension("GLX_EXT_swap_control") || HaveGlxExtension("GLX_MESA_swap_control")))
        return reinterpret_cast<PROC>(reinterpret_cast<void (*)(void)>(&SwapIntervalOverGlx));
    return nullptr;
}
