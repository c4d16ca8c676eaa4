// Window classes and windows: creation, showing, sizing, painting and
// destruction, over plain X windows.
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

#include "resources/icon_resource.h"

static const long windowEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// How long ShowWindow waits for the server (or the window manager) to map a
// window before it carries on regardless.
static const int mapWaitMilliseconds = 3000;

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

void QsX11CreateXWindow(QsWindow* w, Visual* visual, int depth, int visualClass)
{
    Display* dpy = qsX11.display;
    XSetWindowAttributes attributes = {};
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
    attributes.background_pixmap = None;  // no class brush: nothing erases the window
    attributes.border_pixel = 0;
    attributes.event_mask = windowEventMask;

    // A visual other than the root's needs a colormap of its own; on visuals
    // with writable colour cells the whole map is ours, so that a realized
    // palette's entry i is pixel value i.
    w->colormap = None;
    if (visual != DefaultVisual(dpy, qsX11.screen)) {
        bool writable = visualClass == PseudoColor || visualClass == GrayScale || visualClass == DirectColor;
        w->colormap = XCreateColormap(dpy, qsX11.root, visual, writable ? AllocAll : AllocNone);
        attributes.colormap = w->colormap;
        mask |= CWColormap;
    }
    Cursor cursor = XCursorFor(w->cursor);
    if (cursor != None) {
        attributes.cursor = cursor;
        mask |= CWCursor;
    }

    // NOTE: the window manager puts its frame around this window, outside it.
    // The size the program asks for, which Windows takes as the outer size,
    // frame included, becomes the size of the X window itself.
    w->xwin = XCreateWindow(dpy, qsX11.root, w->x, w->y, static_cast<unsigned>(w->width),
                            static_cast<unsigned>(w->height), 0, depth, InputOutput, visual, mask, &attributes);
    w->visual = visual;
    w->depth = depth;
    w->visualClass = visualClass;

    XStoreName(dpy, w->xwin, w->title.c_str());
    std::string utf8Title = Latin1ToUtf8(w->title);
    XChangeProperty(dpy, w->xwin, qsX11.netWmName, qsX11.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8Title.data()), static_cast<int>(utf8Title.size()));

    std::string resName = qsX11.programName;
    std::string resClass = resName;
    if (!resClass.empty())
        resClass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(resClass[0])));
    XClassHint classHint = {&resName[0], &resClass[0]};
    XSetClassHint(dpy, w->xwin, &classHint);

    XWMHints wmHints = {};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(dpy, w->xwin, &wmHints);

    QsX11SetFixedSizeHints(w->xwin, w->x, w->y, w->width, w->height);

    Atom protocols[] = {qsX11.wmDeleteWindow, qsX11.netWmPing};
    XSetWMProtocols(dpy, w->xwin, protocols, 2);

    long pid = static_cast<long>(getpid());
    XChangeProperty(dpy, w->xwin, qsX11.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XChangeProperty(dpy, w->xwin, qsX11.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&qsX11.netWmWindowTypeNormal), 1);
    SetIconProperty(w->xwin, w->icon);
}

void QsX11MapAndWait(Window xwin)
{
    Display* dpy = qsX11.display;
    XMapRaised(dpy, xwin);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mapWaitMilliseconds);
    XEvent event;
    // The MapNotify is taken out of the queue here; other events stay for the
    // message loop.
    while (!XCheckTypedWindowEvent(dpy, xwin, MapNotify, &event)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// True when a window manager that follows the EWMH runs on the screen.
static bool HaveWindowManager(void)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(qsX11.display, qsX11.root, qsX11.netSupportingWmCheck, 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        found = count == 1;
    }
    if (data)
        XFree(data);
    return found;
}

void QsX11Activate(Window xwin)
{
    // NOTE: activation belongs to the window manager on X; a program asks for
    // it. Without a window manager we set the keyboard focus ourselves.
    if (HaveWindowManager()) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = xwin;
        event.xclient.message_type = qsX11.netActiveWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // a request from an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(qsX11.display, qsX11.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    } else {
        XSetInputFocus(qsX11.display, xwin, RevertToPointerRoot, CurrentTime);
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

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                     HWND, HMENU, HINSTANCE, LPVOID)
{
    QsWindowClass* c = FindClass(className);
    if (!c)
        return nullptr;
    QsWindow* w = new QsWindow();
    w->proc = c->wc.lpfnWndProc;
    w->className = c->name;
    w->title = windowName ? windowName : "";
    w->style = style;
    w->x = x;
    w->y = y;
    w->width = width > 0 ? width : 1;
    w->height = height > 0 ? height : 1;
    w->icon = c->wc.hIcon;
    w->cursor = c->wc.hCursor;
    w->dc = {w, nullptr};

    // The window starts with the root's visual. SetPixelFormat, called from
    // inside WM_CREATE below, makes it again with the visual of the chosen
    // format while it is still unmapped (see x11_wgl.cpp).
    Visual* visual = DefaultVisual(qsX11.display, qsX11.screen);
    QsX11CreateXWindow(w, visual, DefaultDepth(qsX11.display, qsX11.screen), visual->c_class);
    qsX11.windows.push_back(w);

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
        w->x = x;
        w->y = y;
        XMoveWindow(dpy, w->xwin, x, y);
    }
    bool resized = false;
    if (!(flags & SWP_NOSIZE)) {
        cx = cx > 0 ? cx : 1;
        cy = cy > 0 ? cy : 1;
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

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        // Erasing the background paints nothing without a class brush; every
        // other message the program passes on needs nothing here.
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
