// The message box's drawing on X11: the core lays the box out and runs it;
// here its text is measured and drawn anti-aliased with Xft in the desktop's
// sans font, sized for the desktop's DPI, and its shapes with core X.
#include "platform/desktop/desktop_text.h"
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The DPI when the desktop sets no Xft.dpi, as desktops assume, and the one
// a box of scale 1 is laid out for.
static const double kDefaultDpi = 96.0;

// The desktop's DPI: its Xft.dpi setting when there is one. Read from the
// root window now rather than from the copy Xlib took when the connection
// opened, so that a changed setting counts.
static double DesktopDpi(void)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    double dpi = 0;
    if (XGetWindowProperty(qsX11.display, qsX11.root, qsX11.resourceManager, 0, 1 << 20, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8) {
        XrmInitialize();
        XrmDatabase db = XrmGetStringDatabase(reinterpret_cast<const char*>(data));
        char* valueType = nullptr;
        XrmValue value = {};
        if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &valueType, &value) && value.addr)
            dpi = std::atof(value.addr);
        if (db)
            XrmDestroyDatabase(db);
    }
    if (data)
        XFree(data);
    return dpi > 0 ? dpi : kDefaultDpi;
}

double QsX11BoxScale(void)
{
    return DesktopDpi() / kDefaultDpi;
}

void QsX11ForgetBoxFont(void)
{
    QsX11BoxFont& font = qsX11.boxFont;
    if (font.xft)
        XftFontClose(qsX11.display, font.xft);
    if (font.core)
        XFreeFont(qsX11.display, font.core);
    font = QsX11BoxFont();
    qsX11.boxColors.clear();
}

// The box font at a scale, opened once for each scale in turn: Xft's, or
// the server's "fixed" when fontconfig has no font at all (a system without
// any font files).
static const QsX11BoxFont& BoxFont(double scale)
{
    QsX11BoxFont& font = qsX11.boxFont;
    if ((font.xft || font.core) && font.scale == scale)
        return font;
    QsX11ForgetBoxFont();
    font.scale = scale;
    font.xft = XftFontOpen(qsX11.display, qsX11.screen, XFT_FAMILY, XftTypeString, kQsBoxFontFamily, XFT_SIZE,
                           XftTypeDouble, kQsBoxFontPoints, XFT_DPI, XftTypeDouble, scale * kDefaultDpi, XFT_ANTIALIAS,
                           XftTypeBool, True, nullptr);
    if (font.xft) {
        font.ascent = font.xft->ascent;
        font.descent = font.xft->descent;
        return font;
    }
    font.core = XLoadQueryFont(qsX11.display, "fixed");
    font.ascent = font.core ? font.core->ascent : 11;
    font.descent = font.core ? font.core->descent : 3;
    return font;
}

QsTextExtent QsX11MeasureText(const std::string& line, double scale)
{
    const QsX11BoxFont& font = BoxFont(scale);
    int length = static_cast<int>(line.size());
    int width = 8 * length;
    if (font.xft) {
        XGlyphInfo extents;
        XftTextExtents8(qsX11.display, font.xft, reinterpret_cast<const FcChar8*>(line.c_str()), length, &extents);
        width = extents.xOff;
    } else if (font.core) {
        width = XTextWidth(font.core, line.c_str(), length);
    }
    return QsTextExtent{width, font.ascent, font.descent};
}

// The pixel of a colour (0xRRGGBB) on the screen's default colormap,
// allocated once; black when none is left.
static unsigned long BoxPixel(uint32_t color)
{
    auto found = qsX11.boxColors.find(color);
    if (found != qsX11.boxColors.end())
        return found->second;
    XColor c = {};
    c.red = static_cast<unsigned short>(((color >> 16) & 0xFF) * 257);
    c.green = static_cast<unsigned short>(((color >> 8) & 0xFF) * 257);
    c.blue = static_cast<unsigned short>((color & 0xFF) * 257);
    unsigned long pixel = BlackPixel(qsX11.display, qsX11.screen);
    if (XAllocColor(qsX11.display, DefaultColormap(qsX11.display, qsX11.screen), &c))
        pixel = c.pixel;
    qsX11.boxColors[color] = pixel;
    return pixel;
}

// Draws one line of text with its baseline starting at (x, y).
static void DrawText(Window xwin, GC gc, XftDraw* draw, const QsX11BoxFont& font, const QsBoxItem& item)
{
    Display* dpy = qsX11.display;
    int length = static_cast<int>(item.text.size());
    if (font.xft && draw) {
        XRenderColor value = {static_cast<unsigned short>(((item.color >> 16) & 0xFF) * 257),
                              static_cast<unsigned short>(((item.color >> 8) & 0xFF) * 257),
                              static_cast<unsigned short>((item.color & 0xFF) * 257), 0xFFFF};
        Visual* visual = DefaultVisual(dpy, qsX11.screen);
        Colormap colormap = DefaultColormap(dpy, qsX11.screen);
        XftColor ink;
        if (!XftColorAllocValue(dpy, visual, colormap, &value, &ink))
            return;
        // The text is ANSI (Latin-1), which is what Xft's 8-bit strings are.
        XftDrawString8(draw, &ink, font.xft, item.x, item.y, reinterpret_cast<const FcChar8*>(item.text.c_str()),
                       length);
        XftColorFree(dpy, visual, colormap, &ink);
    } else {
        XSetForeground(dpy, gc, BoxPixel(item.color));
        XDrawString(dpy, xwin, gc, item.x, item.y, item.text.c_str(), length);
    }
}

void QsX11PaintBox(QsWindow* w, double scale, const std::vector<QsBoxItem>& items)
{
    Display* dpy = qsX11.display;
    Window xwin = QsX11WindowOf(w);
    if (xwin == None)
        return;
    const QsX11BoxFont& font = BoxFont(scale);
    GC gc = XCreateGC(dpy, xwin, 0, nullptr);
    if (font.core)
        XSetFont(dpy, gc, font.core->fid);
    XftDraw* draw = font.xft
                        ? XftDrawCreate(dpy, xwin, DefaultVisual(dpy, qsX11.screen), DefaultColormap(dpy, qsX11.screen))
                        : nullptr;
    for (const QsBoxItem& item : items) {
        unsigned width = static_cast<unsigned>(std::max(0, item.width));
        unsigned height = static_cast<unsigned>(std::max(0, item.height));
        if (item.kind != kQsBoxText)
            XSetForeground(dpy, gc, BoxPixel(item.color));
        switch (item.kind) {
        case kQsBoxFill: XFillRectangle(dpy, xwin, gc, item.x, item.y, width, height); break;
        case kQsBoxFrame: {
            // X strokes a line on both sides of its path: the path runs half
            // the width inside the rectangle.
            int half = item.lineWidth / 2;
            XSetLineAttributes(dpy, gc, static_cast<unsigned>(item.lineWidth), LineSolid, CapButt, JoinMiter);
            XDrawRectangle(dpy, xwin, gc, item.x + half, item.y + half,
                           static_cast<unsigned>(std::max(0, item.width - item.lineWidth)),
                           static_cast<unsigned>(std::max(0, item.height - item.lineWidth)));
            break;
        }
        case kQsBoxDisc: XFillArc(dpy, xwin, gc, item.x, item.y, width, height, 0, 360 * 64); break;
        case kQsBoxLine:
            XSetLineAttributes(dpy, gc, static_cast<unsigned>(item.lineWidth), LineSolid, CapRound, JoinRound);
            XDrawLine(dpy, xwin, gc, item.x, item.y, item.x + item.width, item.y + item.height);
            break;
        case kQsBoxText: DrawText(xwin, gc, draw, font, item); break;
        }
    }
    if (draw)
        XftDrawDestroy(draw);
    XFreeGC(dpy, gc);
    XFlush(dpy);
}
