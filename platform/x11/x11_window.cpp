// The X windows behind the core's window records: creation with the
// properties a window manager reads, showing, placing, destruction and the
// pointer grab.
#include "platform/desktop/desktop_text.h"
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

static const long kWindowEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | PropertyChangeMask |
                                     FocusChangeMask | KeymapStateMask;

// How long ShowWindow waits for the server (or the window manager) to map a
// window before it carries on regardless.
static const int kMapWaitMilliseconds = 3000;

// How long CreateWindowExA waits for the window manager to say how large a
// frame it will draw; without an answer the window goes without one.
static const int kFrameWaitMilliseconds = 500;

// Milliseconds left until a deadline, at least 0.
static int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

QsWindow* QsX11FindWindow(Window xwin)
{
    for (QsWindow* w : qsCore.windows)
        if (!w->destroyed && w->native && static_cast<QsX11Window*>(w->native)->xwin == xwin)
            return w;
    return nullptr;
}

QsX11Window* QsX11Native(HWND hwnd)
{
    return QsIsWindow(hwnd) ? static_cast<QsX11Window*>(hwnd->native) : nullptr;
}

Window QsX11WindowOf(HWND hwnd)
{
    QsX11Window* x = QsX11Native(hwnd);
    return x ? x->xwin : None;
}

// The root coordinates of a window's outer corner.
static int RootX(const QsWindow* w)
{
    return qsX11.primary.x + w->x;
}
static int RootY(const QsWindow* w)
{
    return qsX11.primary.y + w->y;
}

void QsX11SetManagerHints(Window xwin, const std::string& title, Atom windowType, int x, int y, int width, int height)
{
    Display* dpy = qsX11.display;
    XStoreName(dpy, xwin, title.c_str());
    std::string utf8Title = QsLatin1ToUtf8(title);
    XChangeProperty(dpy, xwin, qsX11.netWmName, qsX11.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8Title.data()), static_cast<int>(utf8Title.size()));

    std::string resName = qsX11.programName;
    std::string resClass = resName;
    if (!resClass.empty())
        resClass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(resClass[0])));
    XClassHint classHint = {&resName[0], &resClass[0]};
    XSetClassHint(dpy, xwin, &classHint);

    XWMHints wmHints = {};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(dpy, xwin, &wmHints);

    QsX11SetFixedSizeHints(xwin, x, y, width, height);

    long pid = static_cast<long>(getpid());
    XChangeProperty(dpy, xwin, qsX11.netWmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid),
                    1);
    XChangeProperty(dpy, xwin, qsX11.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&windowType), 1);
}

void QsX11SetFixedSizeHints(Window xwin, int x, int y, int width, int height)
{
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(qsX11.display, xwin, hints);
    XFree(hints);
}

// Sets the window's icon from the class icon, as _NET_WM_ICON pixel data.
static void SetIconProperty(Window xwin, HICON icon)
{
    if (!icon || !icon->argb)
        return;
    // NOTE: format-32 property data travels in longs, which are 64 bits wide
    // on 64-bit systems; each pixel takes one long.
    std::vector<long> data;
    data.reserve(2 + static_cast<size_t>(icon->width) * icon->height);
    data.push_back(icon->width);
    data.push_back(icon->height);
    for (int i = 0; i < icon->width * icon->height; ++i)
        data.push_back(static_cast<long>(icon->argb[i]));
    XChangeProperty(qsX11.display, xwin, qsX11.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// The X font cursor for a cursor handle, created once per display. Only the
// arrow exists; it is X's left pointer.
static Cursor XCursorFor(HCURSOR cursor)
{
    if (!cursor || cursor->shape != kQsCursorArrow)
        return None;
    if (qsX11.arrowCursor == None)
        qsX11.arrowCursor = XCreateFontCursor(qsX11.display, XC_left_ptr);
    return qsX11.arrowCursor;
}

bool QsX11CreateXWindow(QsWindow* w, Visual* visual, int depth, int visualClass)
{
    Display* dpy = qsX11.display;
    XSetWindowAttributes attributes = {};
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
    attributes.background_pixmap = None;  // no class brush: nothing erases the window
    attributes.border_pixel = 0;
    attributes.event_mask = kWindowEventMask;

    // A visual other than the root's needs a colormap of its own; on visuals
    // with writable colour cells the whole map is ours, so that a realized
    // palette's entry i is pixel value i.
    Colormap colormap = None;
    QsX11TrapErrors();
    if (visual != DefaultVisual(dpy, qsX11.screen)) {
        bool writable = visualClass == PseudoColor || visualClass == GrayScale || visualClass == DirectColor;
        colormap = XCreateColormap(dpy, qsX11.root, visual, writable ? AllocAll : AllocNone);
        attributes.colormap = colormap;
        mask |= CWColormap;
    }
    Cursor cursor = XCursorFor(w->cursor);
    if (cursor != None) {
        attributes.cursor = cursor;
        mask |= CWCursor;
    }

    // NOTE: the window manager puts its frame around this window, outside it.
    // The X window is the client area; the frame's top-left corner goes
    // where Windows puts the window's.
    Window xwin = XCreateWindow(dpy, qsX11.root, RootX(w), RootY(w), static_cast<unsigned>(w->width),
                                static_cast<unsigned>(w->height), 0, depth, InputOutput, visual, mask, &attributes);
    if (QsX11ReleaseErrors() != Success) {
        // A visual the server cannot make a window of, or no memory left.
        if (colormap != None)
            XFreeColormap(dpy, colormap);
        return false;
    }
    QsX11Window* x = static_cast<QsX11Window*>(w->native);
    if (!x)
        w->native = x = new QsX11Window();
    *x = {xwin, visual, depth, visualClass, colormap};

    // A message box is a dialog, kept above its owner by the window manager.
    Atom type = w->box ? qsX11.netWmWindowTypeDialog : qsX11.netWmWindowTypeNormal;
    QsX11SetManagerHints(xwin, w->title, type, RootX(w), RootY(w), w->width, w->height);
    if (w->box && w->box->owner)
        XSetTransientForHint(dpy, xwin, QsX11WindowOf(w->box->owner));
    Atom protocols[] = {qsX11.wmDeleteWindow, qsX11.netWmPing};
    XSetWMProtocols(dpy, xwin, protocols, 2);
    SetIconProperty(xwin, w->icon);
    return true;
}

void QsX11MapAndWait(Window xwin)
{
    Display* dpy = qsX11.display;
    XMapRaised(dpy, xwin);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMapWaitMilliseconds);
    XEvent event;
    // The MapNotify is taken out of the queue here; other events stay for the
    // message loop.
    while (!XCheckTypedWindowEvent(dpy, xwin, MapNotify, &event)) {
        int left = MillisecondsLeft(deadline);
        if (left == 0)
            return;
        pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, left);
    }
}

// Reads a property that holds one window, or None.
static Window WindowProperty(Window xwin, Atom property)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Window value = None;
    if (XGetWindowProperty(qsX11.display, xwin, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return value;
}

bool QsX11HaveWindowManager(void)
{
    Window check = WindowProperty(qsX11.root, qsX11.netSupportingWmCheck);
    if (check == None)
        return false;
    // A window manager that has ended leaves the root's property behind; its
    // check window is then gone (an error, trapped) or names another window.
    QsX11TrapErrors();
    Window self = WindowProperty(check, qsX11.netSupportingWmCheck);
    return QsX11ReleaseErrors() == Success && self == check;
}

// True when the window manager lists the atom in _NET_SUPPORTED.
static bool WindowManagerSupports(Atom feature)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(qsX11.display, qsX11.root, qsX11.netSupported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const unsigned long* atoms = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == feature;
    }
    if (data)
        XFree(data);
    return found;
}

bool QsX11ReadFrameExtents(QsWindow* w)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(qsX11.display, static_cast<QsX11Window*>(w->native)->xwin, qsX11.netFrameExtents, 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 4 && format == 32) {
        const long* extents = reinterpret_cast<const long*>(data);
        w->frameLeft = static_cast<int>(extents[0]);
        w->frameRight = static_cast<int>(extents[1]);
        w->frameTop = static_cast<int>(extents[2]);
        w->frameBottom = static_cast<int>(extents[3]);
        found = true;
    }
    if (data)
        XFree(data);
    return found;
}

// Predicate for XCheckIfEvent: the frame extents of the window in arg changed.
static Bool IsFrameExtentsChange(Display*, XEvent* event, XPointer arg)
{
    return event->type == PropertyNotify && event->xproperty.window == *reinterpret_cast<Window*>(arg) &&
                   event->xproperty.atom == qsX11.netFrameExtents
               ? True
               : False;
}

// Asks the window manager, before the window is mapped, how large a frame it
// will draw, and waits a moment for the answer. Without a window manager, or
// without an answer in time, the window keeps no frame.
static void RequestFrameExtents(QsWindow* w)
{
    Display* dpy = qsX11.display;
    if (!QsX11HaveWindowManager() || !WindowManagerSupports(qsX11.netRequestFrameExtents))
        return;
    Window xwin = static_cast<QsX11Window*>(w->native)->xwin;
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = xwin;
    request.xclient.message_type = qsX11.netRequestFrameExtents;
    request.xclient.format = 32;
    XSendEvent(dpy, qsX11.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
    XFlush(dpy);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMilliseconds);
    XEvent event;
    while (!XCheckIfEvent(dpy, &event, IsFrameExtentsChange, reinterpret_cast<XPointer>(&xwin))) {
        int left = MillisecondsLeft(deadline);
        if (left == 0)
            break;
        pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, left);
    }
    QsX11ReadFrameExtents(w);
}

void QsX11Activate(Window xwin)
{
    // NOTE: activation belongs to the window manager on X; a program asks for
    // it. Without a window manager we set the keyboard focus ourselves.
    if (QsX11HaveWindowManager()) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = xwin;
        event.xclient.message_type = qsX11.netActiveWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // a request from an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(qsX11.display, qsX11.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    } else {
        // Refused (BadMatch) when the window is not viewable after all.
        QsX11TrapErrors();
        XSetInputFocus(qsX11.display, xwin, RevertToPointerRoot, CurrentTime);
        QsX11ReleaseErrors();
    }
}

bool QsX11CreateWindow(QsWindow* w)
{
    // The window starts with the root's visual. SetPixelFormat, called from
    // inside WM_CREATE, makes it again with the visual of the chosen format
    // while it is still unmapped (see x11_wgl.cpp).
    QsX11UpdatePrimaryMonitor();
    Visual* visual = DefaultVisual(qsX11.display, qsX11.screen);
    if (!QsX11CreateXWindow(w, visual, DefaultDepth(qsX11.display, qsX11.screen), visual->c_class)) {
        delete static_cast<QsX11Window*>(w->native);
        w->native = nullptr;
        return false;
    }
    RequestFrameExtents(w);
    return true;
}

void QsX11ShowWindow(QsWindow* w, bool show)
{
    Window xwin = static_cast<QsX11Window*>(w->native)->xwin;
    if (!show) {
        XUnmapWindow(qsX11.display, xwin);
        return;
    }
    // Waiting for the map lets a later SetCapture grab the pointer, which X
    // refuses on a window that is not viewable yet.
    QsX11MapAndWait(xwin);
    QsX11Activate(xwin);
}

void QsX11PlaceWindow(QsWindow* w, int flags)
{
    Display* dpy = qsX11.display;
    Window xwin = static_cast<QsX11Window*>(w->native)->xwin;
    // The window manager moves the frame there (north-west gravity).
    if (flags & kQsPlaceMove)
        XMoveWindow(dpy, xwin, RootX(w), RootY(w));
    if (flags & kQsPlaceSize) {
        // The hints first: a window manager holds the window to them.
        QsX11SetFixedSizeHints(xwin, RootX(w), RootY(w), w->width, w->height);
        XResizeWindow(dpy, xwin, static_cast<unsigned>(w->width), static_cast<unsigned>(w->height));
    }
    if (flags & kQsPlaceRaise)
        XRaiseWindow(dpy, xwin);
    if (flags & kQsPlaceActivate)
        QsX11Activate(xwin);
}

void QsX11DestroyWindow(QsWindow* w)
{
    QsX11Window* x = static_cast<QsX11Window*>(w->native);
    if (!x)
        return;
    XDestroyWindow(qsX11.display, x->xwin);
    if (x->colormap != None)
        XFreeColormap(qsX11.display, x->colormap);
    XFlush(qsX11.display);
    delete x;
}

void QsX11SetCapture(QsWindow* w)
{
    if (!w) {
        XUngrabPointer(qsX11.display, CurrentTime);
        return;
    }
    // NOTE: the grab reports every pointer event to this window, with
    // coordinates relative to it, outside it and negative included. X refuses
    // it on an unmapped window; the implicit grab of a held button then still
    // gives the same while the button is down.
    XGrabPointer(qsX11.display, static_cast<QsX11Window*>(w->native)->xwin, False,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None, None,
                 CurrentTime);
}
