// Window classes and windows: creation, showing, sizing, painting and
// destruction, over plain X windows.
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "resources/icon_resource.h"

static const long kWindowEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | PropertyChangeMask;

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

// Finds a registered class by name; Windows compares class names without case.
static QsWindowClass* FindClass(LPCSTR name)
{
    if (!name)
        return nullptr;
    for (QsWindowClass& c : qsX11.classes)
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    return nullptr;
}

QsWindow* QsX11FindWindow(Window xwin)
{
    for (QsWindow* w : qsX11.windows)
        if (!w->destroyed && w->xwin == xwin)
            return w;
    return nullptr;
}

bool QsX11IsWindow(HWND hwnd)
{
    if (!hwnd)
        return false;
    for (QsWindow* w : qsX11.windows)
        if (w == hwnd)
            return !w->destroyed;
    return false;
}

// Converts an ANSI (Latin-1) string to UTF-8 for the EWMH name properties.
static std::string Latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void QsX11SetManagerHints(Window xwin, const std::string& title, Atom windowType, int x, int y, int width, int height)
{
    Display* dpy = qsX11.display;
    XStoreName(dpy, xwin, title.c_str());
    std::string utf8Title = Latin1ToUtf8(title);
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

// The X font cursor for a cursor handle, created once per display.
static Cursor XCursorFor(HCURSOR cursor)
{
    if (!cursor)
        return None;
    if (qsX11.arrowCursor == None)
        qsX11.arrowCursor = XCreateFontCursor(qsX11.display, cursor->shape);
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
    Window xwin = XCreateWindow(dpy, qsX11.root, w->x, w->y, static_cast<unsigned>(w->width),
                                static_cast<unsigned>(w->height), 0, depth, InputOutput, visual, mask, &attributes);
    if (QsX11ReleaseErrors() != Success) {
        // A visual the server cannot make a window of, or no memory left.
        if (colormap != None)
            XFreeColormap(dpy, colormap);
        return false;
    }
    w->xwin = xwin;
    w->colormap = colormap;
    w->visual = visual;
    w->depth = depth;
    w->visualClass = visualClass;

    QsX11SetManagerHints(w->xwin, w->title, qsX11.netWmWindowTypeNormal, w->x, w->y, w->width, w->height);
    Atom protocols[] = {qsX11.wmDeleteWindow, qsX11.netWmPing};
    XSetWMProtocols(dpy, w->xwin, protocols, 2);
    SetIconProperty(w->xwin, w->icon);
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
    if (XGetWindowProperty(qsX11.display, w->xwin, qsX11.netFrameExtents, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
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
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = w->xwin;
    request.xclient.message_type = qsX11.netRequestFrameExtents;
    request.xclient.format = 32;
    XSendEvent(dpy, qsX11.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
    XFlush(dpy);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMilliseconds);
    XEvent event;
    while (!XCheckIfEvent(dpy, &event, IsFrameExtentsChange, reinterpret_cast<XPointer>(&w->xwin))) {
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

ATOM RegisterClassA(const WNDCLASSA* wndClass)
{
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc || FindClass(wndClass->lpszClassName))
        return 0;
    QsWindowClass c;
    c.name = wndClass->lpszClassName;
    c.wc = *wndClass;
    c.wc.lpszClassName = nullptr;  // the copy in name is the one kept
    c.wc.lpszMenuName = nullptr;
    qsX11.classes.push_back(c);
    return static_cast<ATOM>(0xC000 + qsX11.classes.size() - 1);
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND,
                     HMENU, HINSTANCE, LPVOID)
{
    QsWindowClass* c = FindClass(className);
    if (!c)
        return nullptr;
    QsWindow* w = new QsWindow();
    w->proc = c->wc.lpfnWndProc;
    w->className = c->name;
    w->title = windowName ? windowName : "";
    w->style = style;
    // Win32 screen coordinates start at the primary monitor's top-left corner.
    const QsRect& primary = QsX11UpdatePrimaryMonitor();
    w->x = primary.x + x;
    w->y = primary.y + y;
    int outerWidth = width > 0 ? width : 1;
    int outerHeight = height > 0 ? height : 1;
    w->width = outerWidth;
    w->height = outerHeight;
    w->icon = c->wc.hIcon;
    w->cursor = c->wc.hCursor;
    w->dc = {w, nullptr};

    // The window starts with the root's visual. SetPixelFormat, called from
    // inside WM_CREATE below, makes it again with the visual of the chosen
    // format while it is still unmapped (see x11_wgl.cpp).
    Visual* visual = DefaultVisual(qsX11.display, qsX11.screen);
    if (!QsX11CreateXWindow(w, visual, DefaultDepth(qsX11.display, qsX11.screen), visual->c_class)) {
        delete w;
        return nullptr;
    }
    qsX11.windows.push_back(w);

    // The size asked for is the outer one, frame included, as on Windows. The
    // client area is what the frame leaves, fixed before WM_CREATE, since the
    // rendering context made there takes its viewport from it.
    RequestFrameExtents(w);
    int clientWidth = std::max(1, outerWidth - w->frameLeft - w->frameRight);
    int clientHeight = std::max(1, outerHeight - w->frameTop - w->frameBottom);
    if (clientWidth != w->width || clientHeight != w->height) {
        w->width = clientWidth;
        w->height = clientHeight;
        QsX11SetFixedSizeHints(w->xwin, w->x, w->y, clientWidth, clientHeight);
        XResizeWindow(qsX11.display, w->xwin, static_cast<unsigned>(clientWidth), static_cast<unsigned>(clientHeight));
    }

    if (w->proc(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (w->destroyed)
        return nullptr;
    // As on Windows, the new window hears its size once after WM_CREATE.
    w->proc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height));
    if (QsX11IsWindow(w) && (style & WS_VISIBLE))
        ShowWindow(w, SW_SHOW);
    return QsX11IsWindow(w) ? w : nullptr;
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    if (!QsX11IsWindow(hwnd))
        return FALSE;
    BOOL wasVisible = hwnd->mapped ? TRUE : FALSE;
    if (cmdShow == SW_HIDE) {
        if (hwnd->mapped) {
            XUnmapWindow(qsX11.display, hwnd->xwin);
            hwnd->mapped = false;
        }
        return wasVisible;
    }
    if (!hwnd->mapped) {
        // Waiting for the map lets a later SetCapture grab the pointer, which
        // X refuses on a window that is not viewable yet.
        QsX11MapAndWait(hwnd->xwin);
        hwnd->mapped = true;
        hwnd->needsPaint = true;
        QsX11Activate(hwnd->xwin);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!QsX11IsWindow(hwnd))
        return FALSE;
    if (hwnd->needsPaint)
        hwnd->proc(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL DestroyWindow(HWND hwnd)
{
    if (!QsX11IsWindow(hwnd))
        return FALSE;
    QsWindow* w = hwnd;
    if (qsX11.capture == w)
        ReleaseCapture();
    // The record stays valid while WM_DESTROY runs; afterwards it is marked
    // and kept, so that a handle used late finds a dead window, not freed memory.
    if (w->destroying)
        return FALSE;  // DestroyWindow again from inside WM_DESTROY
    w->destroying = true;
    w->proc(w, WM_DESTROY, 0, 0);
    w->destroyed = true;
    if (qsX11.current && glXGetCurrentDrawable() == w->xwin) {
        glXMakeCurrent(qsX11.display, None, nullptr);
        qsX11.current = nullptr;
    }
    XDestroyWindow(qsX11.display, w->xwin);
    if (w->colormap != None)
        XFreeColormap(qsX11.display, w->colormap);
    XFlush(qsX11.display);
    w->xwin = None;
    QsX11PurgeMessages(w);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (!QsX11IsWindow(hwnd))
        return FALSE;
    QsWindow* w = hwnd;
    Display* dpy = qsX11.display;
    if (!(flags & SWP_NOMOVE)) {
        // The window manager moves the frame there (north-west gravity).
        w->x = qsX11.primary.x + x;
        w->y = qsX11.primary.y + y;
        XMoveWindow(dpy, w->xwin, w->x, w->y);
    }
    bool resized = false;
    if (!(flags & SWP_NOSIZE)) {
        // The outer size, as on Windows: the client area is what the frame leaves.
        cx = std::max(1, cx - w->frameLeft - w->frameRight);
        cy = std::max(1, cy - w->frameTop - w->frameBottom);
        if (cx != w->width || cy != w->height) {
            w->width = cx;
            w->height = cy;
            // The hints first: a window manager holds the window to them.
            QsX11SetFixedSizeHints(w->xwin, w->x, w->y, cx, cy);
            XResizeWindow(dpy, w->xwin, static_cast<unsigned>(cx), static_cast<unsigned>(cy));
            resized = true;
        }
    }
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP)
        XRaiseWindow(dpy, w->xwin);
    if (!(flags & SWP_NOACTIVATE) && w->mapped)
        QsX11Activate(w->xwin);
    // NOTE: Windows sends WM_WINDOWPOSCHANGED, whose default processing sends
    // WM_SIZE; the program only listens for the latter, so it is sent directly,
    // re-entrantly, and only when the size really changed.
    if (resized)
        w->proc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height));
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!QsX11IsWindow(hwnd))
        return 0;
    switch (message) {
    case WM_SYSKEYDOWN:
        // Alt+F4 asks to close the window, whether or not a window manager
        // would have taken the key first.
        if (wParam == VK_F4 && (lParam & kKeyContextCode))
            hwnd->proc(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            hwnd->proc(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        // Erasing the background paints nothing without a class brush; system
        // characters would open a menu, and there is none; every other
        // message the program passes on needs nothing here.
        return 0;
    }
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!QsX11IsWindow(hwnd))
        return nullptr;
    hwnd->needsPaint = false;
    if (paint) {
        *paint = PAINTSTRUCT();
        paint->hdc = &hwnd->dc;
        paint->fErase = FALSE;
        paint->rcPaint = {0, 0, hwnd->width, hwnd->height};
    }
    return &hwnd->dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*)
{
    return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    for (int i = 0; i < iconResourceCount; ++i) {
        const IconResource& r = iconResources[i];
        if (r.id == id) {
            qsX11.icons.push_back(QsIcon{r.width, r.height, r.argb});
            return &qsX11.icons.back();
        }
    }
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    // Only the standard arrow exists here; it is X's left pointer.
    static QsCursor arrow = {XC_left_ptr};
    if (name == IDC_ARROW)
        return &arrow;
    return nullptr;
}
