// The message box: a small modal dialog with its own event loop, so that it works
// before any other window exists. Its text is drawn anti-aliased with Xft in
// the desktop's sans font, sized for the screen's DPI, and every size in it
// follows from the measured text.
#include "platform/x11/x11_platform.h"
#include "platform/message_box_metrics.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xresource.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// The font: fontconfig's default sans-serif family, at this size.
static const char* const kBoxFontFamily = "sans";
static const double kBoxFontPoints = 10.0;
// The DPI when the desktop sets no Xft.dpi, as desktops assume.
static const double kDefaultDpi = 96.0;

// Sizes (platform/message_box_metrics.h) are scaled with the DPI.
static const int kLineGap = 2;

// The box's font: Xft's, or the server's "fixed" when fontconfig has no
// font at all (a system without any font files).
struct BoxFont {
    XftFont* xft;
    XFontStruct* core;
    int ascent, descent;
};

// Everything one open box needs while it runs.
struct MessageBoxState {
    Window window;
    GC gc;
    BoxFont font;
    XftDraw* draw;
    XftColor ink;
    std::vector<std::string> lines;
    bool errorIcon;
    QsBoxLayout layout;
    bool buttonHeld;  // the left button went down on OK and is still down
    bool pointerOnButton;
    unsigned long background, face, faceSunk, accent, errorRed, white;
};

// Allocates a colour on the screen's default colormap, falling back to black.
static unsigned long BoxColor(unsigned short r, unsigned short g, unsigned short b)
{
    XColor c = {};
    c.red = static_cast<unsigned short>(r * 257);
    c.green = static_cast<unsigned short>(g * 257);
    c.blue = static_cast<unsigned short>(b * 257);
    if (!XAllocColor(qsX11.display, DefaultColormap(qsX11.display, qsX11.screen), &c))
        return BlackPixel(qsX11.display, qsX11.screen);
    return c.pixel;
}

// Splits the text at line feeds; carriage returns and tabs become blanks or go.
static std::vector<std::string> SplitLines(const char* text)
{
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else if (*p == '\t')
            lines.back() += "    ";
        else if (*p != '\r')
            lines.back() += *p;
    }
    return lines;
}

// The screen's DPI: the desktop's Xft.dpi setting when there is one. Read
// from the root window now rather than from the copy Xlib took when the
// connection opened, so that a changed setting counts.
static double ScreenDpi(void)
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

// Opens the box font for a DPI.
static BoxFont OpenBoxFont(double dpi)
{
    BoxFont font = {};
    font.xft =
        XftFontOpen(qsX11.display, qsX11.screen, XFT_FAMILY, XftTypeString, kBoxFontFamily, XFT_SIZE, XftTypeDouble,
                    kBoxFontPoints, XFT_DPI, XftTypeDouble, dpi, XFT_ANTIALIAS, XftTypeBool, True, nullptr);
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

static void CloseBoxFont(BoxFont& font)
{
    if (font.xft)
        XftFontClose(qsX11.display, font.xft);
    if (font.core)
        XFreeFont(qsX11.display, font.core);
    font = BoxFont();
}

// Width of one line in pixels: how far its text advances.
static int TextWidth(const BoxFont& font, const std::string& line)
{
    int length = static_cast<int>(line.size());
    if (font.xft) {
        XGlyphInfo extents;
        XftTextExtents8(qsX11.display, font.xft, reinterpret_cast<const FcChar8*>(line.c_str()), length, &extents);
        return extents.xOff;
    }
    return font.core ? XTextWidth(font.core, line.c_str(), length) : 8 * length;
}

// Draws one line of text with its baseline starting at (x, y).
static void DrawText(const MessageBoxState& box, int x, int y, const std::string& line)
{
    int length = static_cast<int>(line.size());
    if (box.font.xft) {
        // The text is ANSI (Latin-1), which is what Xft's 8-bit strings are.
        XftDrawString8(box.draw, &box.ink, box.font.xft, x, y, reinterpret_cast<const FcChar8*>(line.c_str()), length);
    } else {
        XSetForeground(qsX11.display, box.gc, BlackPixel(qsX11.display, qsX11.screen));
        XDrawString(qsX11.display, box.window, box.gc, x, y, line.c_str(), length);
    }
}

// Works out the box's size and where its parts go, from the measured text.
static QsBoxLayout LayOut(const BoxFont& font, const std::vector<std::string>& lines, bool errorIcon, double dpi)
{
    double scale = dpi / kDefaultDpi;
    auto scaled = [scale](int size) { return static_cast<int>(std::lround(size * scale)); };
    QsBoxLayout l = {};
    l.dpi = dpi;
    int margin = scaled(kBoxMargin);
    l.lineHeight = font.ascent + font.descent + scaled(kLineGap);
    int textWidth = 0;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, TextWidth(font, line));
    int textHeight = l.lineHeight * static_cast<int>(lines.size());
    l.markSize = errorIcon ? scaled(kMarkSize) : 0;
    int markWidth = errorIcon ? l.markSize + scaled(kMarkGap) : 0;
    int contentHeight = std::max(textHeight, l.markSize);

    int labelWidth = TextWidth(font, kButtonLabel);
    l.buttonWidth = std::max(scaled(kButtonMinimumWidth), labelWidth + 2 * scaled(kButtonPaddingX));
    l.buttonHeight = font.ascent + font.descent + 2 * scaled(kButtonPaddingY);

    l.width = std::max({scaled(kMinimumWidth), 4 * margin + markWidth + textWidth, l.buttonWidth + 2 * margin});
    l.height = margin + contentHeight + margin + l.buttonHeight + margin;
    l.markX = 2 * margin;
    l.markY = margin;
    l.textX = 2 * margin + markWidth;
    l.textY = margin + (contentHeight - textHeight) / 2 + font.ascent;
    l.buttonX = (l.width - l.buttonWidth) / 2;
    l.buttonY = l.height - margin - l.buttonHeight;
    l.labelX = l.buttonX + (l.buttonWidth - labelWidth) / 2;
    l.labelY = l.buttonY + (l.buttonHeight + font.ascent - font.descent) / 2;
    return l;
}

QsBoxLayout QsX11LayOutMessageBox(const char* text, UINT type)
{
    double dpi = ScreenDpi();
    BoxFont font = OpenBoxFont(dpi);
    QsBoxLayout layout = LayOut(font, SplitLines(text ? text : ""), (type & 0xF0) == MB_ICONERROR, dpi);
    CloseBoxFont(font);
    return layout;
}

// True when a point of the box lies on the OK button.
static bool OnButton(const MessageBoxState& box, int px, int py)
{
    const QsBoxLayout& l = box.layout;
    return px >= l.buttonX && px < l.buttonX + l.buttonWidth && py >= l.buttonY && py < l.buttonY + l.buttonHeight;
}

// Draws the error mark: a red disc with a white cross.
static void DrawErrorMark(const MessageBoxState& box)
{
    Display* dpy = qsX11.display;
    const QsBoxLayout& l = box.layout;
    int size = l.markSize;
    XSetForeground(dpy, box.gc, box.errorRed);
    XFillArc(dpy, box.window, box.gc, l.markX, l.markY, static_cast<unsigned>(size), static_cast<unsigned>(size), 0,
             360 * 64);
    XSetForeground(dpy, box.gc, box.white);
    int inset = size * kMarkCrossInset / kMarkSize;
    XSetLineAttributes(dpy, box.gc, static_cast<unsigned>(std::max(1, size * 3 / kMarkSize)), LineSolid, CapRound,
                       JoinRound);
    int a = l.markX + inset, b = l.markX + size - inset, c = l.markY + inset, d = l.markY + size - inset;
    XDrawLine(dpy, box.window, box.gc, a, c, b, d);
    XDrawLine(dpy, box.window, box.gc, a, d, b, c);
    XSetLineAttributes(dpy, box.gc, 1, LineSolid, CapButt, JoinMiter);
}

// Draws the whole box.
static void DrawBox(const MessageBoxState& box)
{
    Display* dpy = qsX11.display;
    const QsBoxLayout& l = box.layout;
    XSetForeground(dpy, box.gc, box.background);
    XFillRectangle(dpy, box.window, box.gc, 0, 0, static_cast<unsigned>(l.width), static_cast<unsigned>(l.height));

    if (box.errorIcon)
        DrawErrorMark(box);
    for (size_t i = 0; i < box.lines.size(); ++i)
        DrawText(box, l.textX, l.textY + static_cast<int>(i) * l.lineHeight, box.lines[i]);

    bool sunk = box.buttonHeld && box.pointerOnButton;
    XSetForeground(dpy, box.gc, sunk ? box.faceSunk : box.face);
    XFillRectangle(dpy, box.window, box.gc, l.buttonX, l.buttonY, static_cast<unsigned>(l.buttonWidth),
                   static_cast<unsigned>(l.buttonHeight));
    // The default button carries the accent border, as OK does on Windows.
    XSetForeground(dpy, box.gc, box.accent);
    XSetLineAttributes(dpy, box.gc, 2, LineSolid, CapButt, JoinMiter);
    XDrawRectangle(dpy, box.window, box.gc, l.buttonX + 1, l.buttonY + 1, static_cast<unsigned>(l.buttonWidth - 2),
                   static_cast<unsigned>(l.buttonHeight - 2));
    XSetLineAttributes(dpy, box.gc, 1, LineSolid, CapButt, JoinMiter);
    DrawText(box, l.labelX, l.labelY, kButtonLabel);
    XFlush(dpy);
}

// Makes the box's window, centred on the primary monitor, with the caption
// as title.
static void CreateBoxWindow(MessageBoxState& box, HWND owner, const char* caption)
{
    Display* dpy = qsX11.display;
    const QsRect& monitor = QsX11UpdatePrimaryMonitor();
    int x = monitor.x + (monitor.width - box.layout.width) / 2;
    int y = monitor.y + (monitor.height - box.layout.height) / 2;
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = box.background;
    attributes.event_mask =
        ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    box.window = XCreateWindow(dpy, qsX11.root, x, y, static_cast<unsigned>(box.layout.width),
                               static_cast<unsigned>(box.layout.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWEventMask, &attributes);

    QsX11SetManagerHints(box.window, caption, qsX11.netWmWindowTypeDialog, x, y, box.layout.width, box.layout.height);
    Atom protocols[] = {qsX11.wmDeleteWindow};
    XSetWMProtocols(dpy, box.window, protocols, 1);
    if (owner)
        XSetTransientForHint(dpy, box.window, QsX11WindowOf(owner));

    box.gc = XCreateGC(dpy, box.window, 0, nullptr);
    if (box.font.core)
        XSetFont(dpy, box.gc, box.font.core->fid);
    Visual* visual = DefaultVisual(dpy, qsX11.screen);
    Colormap colormap = DefaultColormap(dpy, qsX11.screen);
    box.draw = box.font.xft ? XftDrawCreate(dpy, box.window, visual, colormap) : nullptr;
    XRenderColor black = {0, 0, 0, 0xFFFF};
    XftColorAllocValue(dpy, visual, colormap, &black, &box.ink);
}

// Predicate for XIfEvent: events of the box's window only. Events of other
// windows stay queued for the program's own message loop.
static Bool IsBoxEvent(Display*, XEvent* event, XPointer arg)
{
    return event->xany.window == *reinterpret_cast<Window*>(arg) ? True : False;
}

// Handles one event of the box; true when the box is dismissed.
static bool HandleBoxEvent(MessageBoxState& box, XEvent& event)
{
    switch (event.type) {
    case Expose:
        if (event.xexpose.count == 0)
            DrawBox(box);
        return false;
    case KeyPress: {
        KeySym sym = XLookupKeysym(&event.xkey, 0);
        bool altF4 = sym == XK_F4 && (event.xkey.state & qsX11.altMask);
        return sym == XK_Return || sym == XK_KP_Enter || sym == XK_space || sym == XK_Escape || altF4;
    }
    case ButtonPress:
        if (event.xbutton.button == Button1 && OnButton(box, event.xbutton.x, event.xbutton.y)) {
            box.buttonHeld = box.pointerOnButton = true;
            DrawBox(box);
        }
        return false;
    case MotionNotify:
        if (box.buttonHeld) {
            bool on = OnButton(box, event.xmotion.x, event.xmotion.y);
            if (on != box.pointerOnButton) {
                box.pointerOnButton = on;
                DrawBox(box);
            }
        }
        return false;
    case ButtonRelease:
        if (event.xbutton.button != Button1 || !box.buttonHeld)
            return false;
        box.buttonHeld = false;
        if (OnButton(box, event.xbutton.x, event.xbutton.y))
            return true;
        DrawBox(box);
        return false;
    case ClientMessage:
        return event.xclient.message_type == qsX11.wmProtocols &&
               static_cast<Atom>(event.xclient.data.l[0]) == qsX11.wmDeleteWindow;
    default: return false;
    }
}

void QsX11MessageBox(QsWindow* owner, const char* text, const char* caption, UINT type)
{
    Display* dpy = qsX11.display;
    MessageBoxState box = {};
    box.lines = SplitLines(text);
    box.errorIcon = (type & 0xF0) == MB_ICONERROR;
    double dpi = ScreenDpi();
    box.font = OpenBoxFont(dpi);
    box.background = BoxColor(0xF0, 0xF0, 0xF0);
    box.face = BoxColor(0xE1, 0xE1, 0xE1);
    box.faceSunk = BoxColor(0xCC, 0xE4, 0xF7);
    box.accent = BoxColor(0x00, 0x78, 0xD7);
    box.errorRed = BoxColor(0xD3, 0x2F, 0x2F);
    box.white = BoxColor(0xFF, 0xFF, 0xFF);
    box.layout = LayOut(box.font, box.lines, box.errorIcon, dpi);

    // Load the GL driver and its pixel formats now (a tenth of a second with
    // Mesa's software renderer), so that the window that follows the notice
    // opens that much sooner. NOTE: not while the box is up: Mesa's GLX does
    // not survive the server going away in the middle of that load, and it
    // would crash instead of ending through the I/O error handler.
    QsLoadPixelFormats();

    CreateBoxWindow(box, owner, caption);

    QsX11MapAndWait(box.window);
    QsX11Activate(box.window);
    DrawBox(box);
    XFlush(dpy);

    // Blocks in XIfEvent until the box has an event; a lost connection ends
    // the process through the I/O error handler.
    for (;;) {
        XEvent event;
        XIfEvent(dpy, &event, IsBoxEvent, reinterpret_cast<XPointer>(&box.window));
        if (HandleBoxEvent(box, event))
            break;
    }

    if (box.draw)
        XftDrawDestroy(box.draw);
    XftColorFree(dpy, DefaultVisual(dpy, qsX11.screen), DefaultColormap(dpy, qsX11.screen), &box.ink);
    XFreeGC(dpy, box.gc);
    CloseBoxFont(box.font);
    XDestroyWindow(dpy, box.window);
    XFlush(dpy);
}
