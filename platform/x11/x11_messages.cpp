// The message queue: X events become window messages here, in one switch,
// and the program takes them out with PeekMessageA and GetMessageA.
#include "platform/x11/x11_platform.h"

#include <poll.h>

#include <cerrno>

// Packs client coordinates into lParam as Windows does: x in the low 16 bits,
// y in the high 16 bits, each as a signed 16-bit value, so that positions left
// of or above the window survive as negative numbers.
static LPARAM PackPoint(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y)));
}

void QsX11PostInput(QsWindow* w, UINT message, WPARAM wParam, LPARAM lParam, Time time, int rootX, int rootY)
{
    MSG msg = {};
    msg.hwnd = w;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(time);
    // Screen coordinates start at the primary monitor's corner, as on Windows.
    msg.pt = {rootX - qsX11.primary.x, rootY - qsX11.primary.y};
    qsX11.input.push_back(msg);
}

// The mouse-key flags of wParam for a pointer state.
static WPARAM MouseKeys(unsigned int state)
{
    return (state & Button1Mask) ? MK_LBUTTON : 0;
}

// A button went down: the left one becomes WM_LBUTTONDOWN.
static void OnButtonPress(QsWindow* w, const XButtonEvent& e)
{
    if (e.button == Button1)
        QsX11PostInput(w, WM_LBUTTONDOWN, MouseKeys(e.state) | MK_LBUTTON, PackPoint(e.x, e.y), e.time, e.x_root,
                       e.y_root);
}

// A button came up: the left one becomes WM_LBUTTONUP.
static void OnButtonRelease(QsWindow* w, const XButtonEvent& e)
{
    if (e.button == Button1)
        QsX11PostInput(w, WM_LBUTTONUP, MouseKeys(e.state) & ~static_cast<WPARAM>(MK_LBUTTON), PackPoint(e.x, e.y),
                       e.time, e.x_root, e.y_root);
}

// The pointer moved. While a button is held or the pointer is grabbed, X
// reports positions relative to this window even outside it.
static void OnMotion(QsWindow* w, const XMotionEvent& e)
{
    // NOTE: Windows keeps at most one mouse move waiting, with the latest
    // position; X reports every step. Merging them keeps one drag step per
    // message, as the trackball expects: it turns from the previous point to
    // the newest one.
    if (!qsX11.input.empty()) {
        MSG& last = qsX11.input.back();
        if (last.message == WM_MOUSEMOVE && last.hwnd == w) {
            last.wParam = MouseKeys(e.state);
            last.lParam = PackPoint(e.x, e.y);
            last.time = static_cast<DWORD>(e.time);
            last.pt = {e.x_root - qsX11.primary.x, e.y_root - qsX11.primary.y};
            return;
        }
    }
    QsX11PostInput(w, WM_MOUSEMOVE, MouseKeys(e.state), PackPoint(e.x, e.y), e.time, e.x_root, e.y_root);
}

// Part of the window needs drawing again: a paint message follows once the
// queue is otherwise empty, as on Windows.
static void OnExpose(QsWindow* w, const XExposeEvent&)
{
    w->needsPaint = true;
}

// The window's geometry changed. A change of size is sent as WM_SIZE at once,
// the way Windows sends it while the window is being sized.
static void OnConfigure(QsWindow* w, const XConfigureEvent& e)
{
    if (e.send_event) {
        // Synthetic events from the window manager carry the root
        // coordinates of the X window, inside the frame.
        w->x = e.x - w->frameLeft;
        w->y = e.y - w->frameTop;
    }
    if (e.width == w->width && e.height == w->height)
        return;  // our own SetWindowPos arriving back, or a move
    w->width = e.width;
    w->height = e.height;
    w->proc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.width, e.height));
}

// A property of the window changed: the window manager may have drawn a
// different frame, which changes what outer size the client area makes.
static void OnProperty(QsWindow* w, const XPropertyEvent& e)
{
    if (e.atom == qsX11.netFrameExtents && e.state == PropertyNewValue)
        QsX11ReadFrameExtents(w);
}

// Window-manager protocol messages: the close box and the liveness ping.
static void OnClientMessage(QsWindow* w, const XClientMessageEvent& e)
{
    if (e.message_type != qsX11.wmProtocols || e.format != 32)
        return;
    Atom protocol = static_cast<Atom>(e.data.l[0]);
    if (protocol == qsX11.wmDeleteWindow) {
        QsX11PostInput(w, WM_CLOSE, 0, 0, CurrentTime, 0, 0);
    } else if (protocol == qsX11.netWmPing) {
        XEvent reply;
        reply.xclient = e;
        reply.xclient.window = qsX11.root;
        XSendEvent(qsX11.display, qsX11.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
    }
}

// Turns one X event into window messages.
static void HandleEvent(XEvent& event)
{
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        QsX11LoadModifiers();
        return;
    }
    QsWindow* w = QsX11FindWindow(event.xany.window);
    if (!w)
        return;  // a message box that has gone, or a window replaced by SetPixelFormat
    switch (event.type) {
    case ButtonPress: OnButtonPress(w, event.xbutton); break;
    case ButtonRelease: OnButtonRelease(w, event.xbutton); break;
    case MotionNotify: OnMotion(w, event.xmotion); break;
    case KeyPress:
    case KeyRelease: QsX11PostKey(w, event.xkey); break;
    case Expose: OnExpose(w, event.xexpose); break;
    case ConfigureNotify: OnConfigure(w, event.xconfigure); break;
    case PropertyNotify: OnProperty(w, event.xproperty); break;
    case ClientMessage: OnClientMessage(w, event.xclient); break;
    case MapNotify: w->mapped = true; break;
    case UnmapNotify: w->mapped = false; break;
    default: break;
    }
}

void QsX11DrainEvents(void)
{
    Display* dpy = qsX11.display;
    // QueuedAfterFlush sends what we have written and reads what the server
    // has sent, without waiting and without a round trip.
    int count = XEventsQueued(dpy, QueuedAfterFlush);
    while (count > 0) {
        while (count-- > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            HandleEvent(event);
        }
        count = XEventsQueued(dpy, QueuedAlready);
    }
}

void QsX11PurgeMessages(QsWindow* w)
{
    for (std::deque<MSG>* queue : {&qsX11.posted, &qsX11.input})
        for (auto it = queue->begin(); it != queue->end();)
            it = it->hwnd == w ? queue->erase(it) : it + 1;
}

// True when a message passes the window and range filters of Peek/Get.
static bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (hwnd && msg.hwnd != hwnd)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Takes the first matching message from a queue.
static bool TakeFrom(std::deque<MSG>& queue, MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (Matches(*it, hwnd, filterMin, filterMax)) {
            *out = *it;
            if (remove)
                queue.erase(it);
            return true;
        }
    }
    return false;
}

// Finds the next message in Windows' order: posted messages, then input,
// then the quit message, then paint messages for windows that need painting.
static bool FindMessage(MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    if (TakeFrom(qsX11.posted, out, hwnd, filterMin, filterMax, remove))
        return true;
    if (TakeFrom(qsX11.input, out, hwnd, filterMin, filterMax, remove))
        return true;
    if (qsX11.quitPending) {
        *out = MSG();
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(qsX11.quitCode);
        if (remove)
            qsX11.quitPending = false;
        return true;
    }
    for (QsWindow* w : qsX11.windows) {
        if (w->destroyed || !w->needsPaint || (hwnd && hwnd != w))
            continue;
        if ((filterMin || filterMax) && (WM_PAINT < filterMin || WM_PAINT > filterMax))
            continue;
        // A paint message stays until the window is validated, removed or not.
        *out = MSG();
        out->hwnd = w;
        out->message = WM_PAINT;
        return true;
    }
    return false;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    QsX11DrainEvents();
    return FindMessage(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    for (;;) {
        if (PeekMessageA(msg, hwnd, filterMin, filterMax, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        // Nothing waits, and only the X connection can bring something new:
        // messages are posted on this one thread, so none can arrive while we
        // sleep. Block on the connection until the server sends data.
        pollfd fd = {ConnectionNumber(qsX11.display), POLLIN, 0};
        while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
    }
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    unsigned char c = static_cast<unsigned char>((msg->lParam >> kKeyCharShift) & 0xFF);
    if (!c)
        return FALSE;
    MSG charMsg = *msg;
    // Keys typed with Alt give system characters, which the program's
    // character handling never sees.
    charMsg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    charMsg.wParam = c;
    qsX11.posted.push_back(charMsg);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg || !QsX11IsWindow(msg->hwnd))
        return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    qsX11.quitPending = true;
    qsX11.quitCode = exitCode;
}

HWND SetCapture(HWND hwnd)
{
    HWND previous = qsX11.capture;
    if (!QsX11IsWindow(hwnd))
        return previous;
    // NOTE: the grab reports every pointer event to this window, with
    // coordinates relative to it, outside it and negative included. X refuses
    // it on an unmapped window; the implicit grab of a held button then still
    // gives the same while the button is down.
    XGrabPointer(qsX11.display, hwnd->xwin, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    qsX11.capture = hwnd;
    return previous;
}

BOOL ReleaseCapture(void)
{
    if (qsX11.capture) {
        XUngrabPointer(qsX11.display, CurrentTime);
        qsX11.capture = nullptr;
    }
    return TRUE;
}
