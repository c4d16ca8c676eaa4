// MessageBoxA: a small modal dialog drawn with core X requests, with its own
// event loop, so that it works before any other window exists.
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

// Fonts to try, most readable first; "fixed" is built into every X server.
static const char* const boxFonts[] = {
    "-*-dejavu sans-medium-r-normal--14-*-*-*-*-*-iso8859-1",
    "-*-helvetica-medium-r-normal--14-*-*-*-*-*-iso8859-1",
    "-misc-fixed-medium-r-normal--15-*-*-*-*-*-iso8859-1",
    "9x15",
    "fixed",
};

static const int iconSize = 32;
static const int iconGap = 14;
static const int minimumWidth = 260;

// Everything one open box needs while it runs.
struct MessageBoxState {
    Window window;
    GC gc;
    XFontStruct* font;
    std::vector<std::string> lines;
    bool errorIcon;
    int width, height;
    int textX, textY;
    bool buttonHeld;    // the left button went down on OK and is still down
    bool pointerOnButton;
    unsigned long background, ink, face, faceSunk, accent, errorRed, white;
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

// Loads the first font of the list that the server has.
static XFontStruct* LoadBoxFont(void)
{
    for (const char* name : boxFonts)
        if (XFontStruct* font = XLoadQueryFont(qsX11.display, name))
            return font;
    return nullptr;
}

// Width of one line in pixels.
static int TextWidth(XFontStruct* font, const std::string& line)
{
    return font ? XTextWidth(font, line.c_str(), static_cast<int>(line.size())) : 8 * static_cast<int>(line.size());
}

// Works out the box's size and where the text goes.
static void LayOut(MessageBoxState& box)
{
    int ascent = box.font ? box.font->ascent : 11;
    int descent = box.font ? box.font->descent : 3;
    int lineHeight = ascent + descent + 2;
    int textWidth = 0;
    for (const std::string& line : box.lines)
        textWidth = std::max(textWidth, TextWidth(box.font, line));
    int textHeight = lineHeight * static_cast<int>(box.lines.size());
    int iconWidth = box.errorIcon ? iconSize + iconGap : 0;
    int contentHeight = std::max(textHeight, box.errorIcon ? iconSize : 0);

    box.width = std::max(minimumWidth, 2 * qsBoxMargin + iconWidth + textWidth + 2 * qsBoxMargin);
    box.height = qsBoxMargin + contentHeight + qsBoxMargin + qsBoxButtonHeight + qsBoxMargin;
    box.textX = 2 * qsBoxMargin + iconWidth;
    box.textY = qsBoxMargin + (contentHeight - textHeight) / 2 + ascent;
}

// The OK button's rectangle.
static void ButtonRect(const MessageBoxState& box, int* x, int* y)
{
    *x = (box.width - qsBoxButtonWidth) / 2;
    *y = box.height - qsBoxMargin - qsBoxButtonHeight;
}

// True when a point of the box lies on the OK button.
static bool OnButton(const MessageBoxState& box, int px, int py)
{
    int x, y;
    ButtonRect(box, &x, &y);
    return px >= x && px < x + qsBoxButtonWidth && py >= y && py < y + qsBoxButtonHeight;
}

// Draws the error mark: a red disc with a white cross.
static void DrawErrorMark(const MessageBoxState& box, int x, int y)
{
    Display* dpy = qsX11.display;
    XSetForeground(dpy, box.gc, box.errorRed);
    XFillArc(dpy, box.window, box.gc, x, y, iconSize, iconSize, 0, 360 * 64);
    XSetForeground(dpy, box.gc, box.white);
    XSetLineAttributes(dpy, box.gc, 3, LineSolid, CapRound, JoinRound);
    int a = x + 10, b = x + iconSize - 10, c = y + 10, d = y + iconSize - 10;
    XDrawLine(dpy, box.window, box.gc, a, c, b, d);
    XDrawLine(dpy, box.window, box.gc, a, d, b, c);
    XSetLineAttributes(dpy, box.gc, 1, LineSolid, CapButt, JoinMiter);
}

// Draws the whole box.
static void DrawBox(const MessageBoxState& box)
{
    Display* dpy = qsX11.display;
    XSetForeground(dpy, box.gc, box.background);
    XFillRectangle(dpy, box.window, box.gc, 0, 0, static_cast<unsigned>(box.width), static_cast<unsigned>(box.height));

    if (box.errorIcon)
        DrawErrorMark(box, 2 * qsBoxMargin, qsBoxMargin);

    XSetForeground(dpy, box.gc, box.ink);
    int lineHeight = (box.font ? box.font->ascent + box.font->descent : 14) + 2;
    for (size_t i = 0; i < box.lines.size(); ++i)
        XDrawString(dpy, box.window, box.gc, box.textX, box.textY + static_cast<int>(i) * lineHeight,
                    box.lines[i].c_str(), static_cast<int>(box.lines[i].size()));

    int bx, by;
    ButtonRect(box, &bx, &by);
    bool sunk = box.buttonHeld && box.pointerOnButton;
    XSetForeground(dpy, box.gc, sunk ? box.faceSunk : box.face);
    XFillRectangle(dpy, box.window, box.gc, bx, by, qsBoxButtonWidth, qsBoxButtonHeight);
    // The default button carries the accent border, as OK does on Windows.
    XSetForeground(dpy, box.gc, box.accent);
    XSetLineAttributes(dpy, box.gc, 2, LineSolid, CapButt, JoinMiter);
    XDrawRectangle(dpy, box.window, box.gc, bx + 1, by + 1, qsBoxButtonWidth - 2, qsBoxButtonHeight - 2);
    XSetLineAttributes(dpy, box.gc, 1, LineSolid, CapButt, JoinMiter);

    const char* label = "OK";
    int labelWidth = TextWidth(box.font, label);
    int ascent = box.font ? box.font->ascent : 11;
    int descent = box.font ? box.font->descent : 3;
    XSetForeground(dpy, box.gc, box.ink);
    XDrawString(dpy, box.window, box.gc, bx + (qsBoxButtonWidth - labelWidth) / 2,
                by + (qsBoxButtonHeight + ascent - descent) / 2, label, 2);
    XFlush(dpy);
}

// Makes the box's window, centred on the screen, with the caption as title.
static void CreateBoxWindow(MessageBoxState& box, HWND owner, const char* caption)
{
    Display* dpy = qsX11.display;
    int x = (DisplayWidth(dpy, qsX11.screen) - box.width) / 2;
    int y = (DisplayHeight(dpy, qsX11.screen) - box.height) / 2;
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = box.background;
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            StructureNotifyMask;
    box.window = XCreateWindow(dpy, qsX11.root, x, y, static_cast<unsigned>(box.width),
                               static_cast<unsigned>(box.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWEventMask, &attributes);

    XStoreName(dpy, box.window, caption);
    std::string resName = qsX11.programName;
    std::string resClass = resName;
    if (!resClass.empty() && resClass[0] >= 'a' && resClass[0] <= 'z')
        resClass[0] = static_cast<char>(resClass[0] - 'a' + 'A');
    XClassHint classHint = {&resName[0], &resClass[0]};
    XSetClassHint(dpy, box.window, &classHint);
    XWMHints wmHints = {};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(dpy, box.window, &wmHints);
    QsX11SetFixedSizeHints(box.window, x, y, box.width, box.height);
    Atom protocols[] = {qsX11.wmDeleteWindow};
    XSetWMProtocols(dpy, box.window, protocols, 1);
    XChangeProperty(dpy, box.window, qsX11.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&qsX11.netWmWindowTypeDialog), 1);
    if (QsX11IsWindow(owner))
        XSetTransientForHint(dpy, box.window, owner->xwin);

    box.gc = XCreateGC(dpy, box.window, 0, nullptr);
    if (box.font)
        XSetFont(dpy, box.gc, box.font->fid);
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
        return sym == XK_Return || sym == XK_KP_Enter || sym == XK_space || sym == XK_Escape;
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
    default:
        return false;
    }
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    Display* dpy = qsX11.display;
    MessageBoxState box = {};
    box.lines = SplitLines(text ? text : "");
    box.errorIcon = (type & 0xF0) == MB_ICONERROR;
    box.font = LoadBoxFont();
    box.background = BoxColor(0xF0, 0xF0, 0xF0);
    box.ink = BoxColor(0, 0, 0);
    box.face = BoxColor(0xE1, 0xE1, 0xE1);
    box.faceSunk = BoxColor(0xCC, 0xE4, 0xF7);
    box.accent = BoxColor(0x00, 0x78, 0xD7);
    box.errorRed = BoxColor(0xD3, 0x2F, 0x2F);
    box.white = BoxColor(0xFF, 0xFF, 0xFF);
    LayOut(box);
    CreateBoxWindow(box, owner, caption ? caption : "Error");

    QsX11MapAndWait(box.window);
    QsX11Activate(box.window);
    DrawBox(box);
    XFlush(dpy);

    // While the person reads the box, load the GL driver and its pixel
    // formats (a tenth of a second with Mesa's software renderer), so that
    // the window that follows the notice opens that much sooner.
    QsX11LoadPixelFormats();

    // Blocks in XIfEvent until the box has an event; a lost connection ends
    // the process through the I/O error handler.
    for (;;) {
        XEvent event;
        XIfEvent(dpy, &event, IsBoxEvent, reinterpret_cast<XPointer>(&box.window));
        if (HandleBoxEvent(box, event))
            break;
    }

    XFreeGC(dpy, box.gc);
    if (box.font)
        XFreeFont(dpy, box.font);
    XDestroyWindow(dpy, box.window);
    XFlush(dpy);
    return IDOK;
}
