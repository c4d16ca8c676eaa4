// X events: each one is handed up to the core here, in one switch, and the
// driver waits on the connection when the program waits for messages.
#include "platform/x11/x11_platform.h"

#include <poll.h>

#include <vector>

#include "platform/desktop/desktop_accessibility.h"

// The MK_ state of the buttons and keys in an event's state.
static WPARAM HeldKeys(unsigned int state)
{
    WPARAM held = 0;
    if (state & Button1Mask)
        held |= MK_LBUTTON;
    if (state & Button2Mask)
        held |= MK_MBUTTON;
    if (state & Button3Mask)
        held |= MK_RBUTTON;
    if (state & ShiftMask)
        held |= MK_SHIFT;
    if (state & ControlMask)
        held |= MK_CONTROL;
    return held;
}

// A button went down or up; X's first button is the left one.
static void OnButton(QsWindow* w, const XButtonEvent& e)
{
    if (e.button == Button1)
        QsInputButton(w, 0, e.type == ButtonPress, e.x, e.y, HeldKeys(e.state), static_cast<DWORD>(e.time),
                      QsX11ScreenPoint(e.x_root, e.y_root));
}

// The pointer moved. While a button is held or the pointer is grabbed, X
// reports positions relative to this window even outside it.
static void OnMotion(QsWindow* w, const XMotionEvent& e)
{
    QsInputMotion(w, e.x, e.y, HeldKeys(e.state), static_cast<DWORD>(e.time), QsX11ScreenPoint(e.x_root, e.y_root));
}

// The window's geometry changed.
static void OnConfigure(QsWindow* w, const XConfigureEvent& e)
{
    if (e.send_event) {
        // Synthetic events from the window manager carry the root
        // coordinates of the X window, inside the frame.
        POINT corner = QsX11ScreenPoint(e.x - w->frameLeft, e.y - w->frameTop);
        QsInputMoved(w, corner.x, corner.y);
    }
    // WM_SIZE may run from here, and the window may be gone afterwards.
    QsInputSized(w, e.width, e.height);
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
        QsInputClose(w);
    } else if (protocol == qsX11.netWmPing) {
        XEvent reply;
        reply.xclient = e;
        reply.xclient.window = qsX11.root;
        XSendEvent(qsX11.display, qsX11.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
    }
}

// Hands one X event up to the core.
static void HandleEvent(XEvent& event)
{
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        QsX11LoadModifiers();
        return;
    }
    if (event.type == KeymapNotify) {
        // NOTE: the server sends the key map right after each FocusIn (and
        // EnterNotify), as it was then, ahead of any key event after it: a
        // key held since before the focus came is down, and its repeats are
        // repeats, as on Windows. Asked for when the FocusIn is read, the
        // map could hold a fresh press still queued behind it. The event
        // names no window (Xlib leaves the field unset).
        QsX11SetKeysDown(event.xkeymap.key_vector);
        return;
    }
    QsWindow* w = QsX11FindWindow(event.xany.window);
    if (!w)
        return;  // a message box that has gone, or a window replaced by SetPixelFormat
    switch (event.type) {
    case ButtonPress:
    case ButtonRelease: OnButton(w, event.xbutton); break;
    case MotionNotify: OnMotion(w, event.xmotion); break;
    case KeyPress:
    case KeyRelease: QsX11OnKey(w, event.xkey); break;
    case FocusOut: qsX11.keysDown.reset(); break;
    case Expose: QsInputExpose(w); break;
    case ConfigureNotify: OnConfigure(w, event.xconfigure); break;
    case PropertyNotify: OnProperty(w, event.xproperty); break;
    case ClientMessage: OnClientMessage(w, event.xclient); break;
    case MapNotify: QsInputShown(w, true); break;
    case UnmapNotify: QsInputShown(w, false); break;
    default: break;
    }
}

// Waits on the connection for at most timeoutMs (0: not at all) until the
// server sends data, serving a screen reader's bus meanwhile.
static void Poll(int timeoutMs)
{
    std::vector<pollfd> fds = {{ConnectionNumber(qsX11.display), POLLIN, 0}};
    QsDesktopPoll(&fds, timeoutMs, nullptr);
}

void QsX11PumpEvents(void)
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
    Poll(0);
}

void QsX11WaitEvents(void)
{
    Poll(-1);
}
