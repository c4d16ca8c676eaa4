// The message queue: the page's pointer and keyboard events become window
// messages here, and the program takes them out with PeekMessageA and
// GetMessageA. GetMessageA waits for the browser through Asyncify, so WinMain
// runs its loop as written.
#include "platform/web/web_platform.h"

#include <emscripten.h>

QsWebState qsWeb;

namespace {

// Packs client coordinates into lParam as Windows does: x in the low 16 bits,
// y in the high 16 bits, each a signed 16-bit value, so that positions left of
// or above the window survive as negative numbers.
LPARAM PackPoint(int x, int y)
{
    return MAKELPARAM((WORD)(int16_t)x, (WORD)(int16_t)y);
}

// The character a WM_KEYDOWN carries for TranslateMessage rides in the
// scan-code field of lParam (bits 16 to 23).
const int kKeyCharShift = 16;

QsWindow* WindowOfCanvas(int canvas)
{
    for (QsWindow* w : qsWeb.windows) {
        if (!w->destroyed && w->canvas == canvas) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

// Called by the page for every input event that concerns a window; see
// web_page.js. message is WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE,
// WM_KEYDOWN or WM_KEYUP.
extern "C" EMSCRIPTEN_KEEPALIVE void QsWebPostInput(int canvas, int message, int wParam, int x, int y, int character)
{
    QsWindow* w = WindowOfCanvas(canvas);
    if (w == nullptr) {
        return;
    }
    MSG msg = {};
    msg.hwnd = w;
    msg.message = (UINT)message;
    msg.wParam = (WPARAM)wParam;
    msg.time = (DWORD)emscripten_get_now();
    switch (message) {
    case WM_MOUSEMOVE:
        // NOTE: Windows keeps at most one mouse move waiting, with the latest
        // position; the browser reports every step. Merging them keeps one
        // drag step per message, as the trackball expects.
        if (!qsWeb.input.empty() && qsWeb.input.back().message == WM_MOUSEMOVE && qsWeb.input.back().hwnd == w) {
            qsWeb.input.back().wParam = msg.wParam;
            qsWeb.input.back().lParam = PackPoint(x, y);
            return;
        }
        msg.lParam = PackPoint(x, y);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: msg.lParam = PackPoint(x, y); break;
    case WM_KEYDOWN:
        // NOTE: Windows works out the character inside TranslateMessage from
        // the keyboard state; the browser tells it with the event. It travels
        // with this very message, so a quick F then f stay F and f.
        msg.lParam = 1 | ((LPARAM)(character & 0xFF) << kKeyCharShift);
        break;
    case WM_KEYUP: msg.lParam = 1 | ((LPARAM)1 << 30) | (LPARAM)((DWORD)1 << 31); break;
    default: return;
    }
    qsWeb.input.push_back(msg);
}

// Called by the page when it has cleared a window's picture (a new size of
// its drawing buffer, a context given back): the window needs painting.
extern "C" EMSCRIPTEN_KEEPALIVE void QsWebInvalidate(int canvas)
{
    QsWindow* w = WindowOfCanvas(canvas);
    if (w != nullptr && w->visible) {
        w->needsPaint = true;
    }
}

void QsWebPurgeMessages(QsWindow* w)
{
    for (std::deque<MSG>* queue : {&qsWeb.posted, &qsWeb.input}) {
        for (auto it = queue->begin(); it != queue->end();) {
            it = it->hwnd == w ? queue->erase(it) : it + 1;
        }
    }
}

namespace {

// True when a message passes the window and range filters of Peek/Get.
bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (hwnd && msg.hwnd != hwnd) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Takes the first matching message from a queue.
bool TakeFrom(std::deque<MSG>& queue, MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (Matches(*it, hwnd, filterMin, filterMax)) {
            *out = *it;
            if (remove) {
                queue.erase(it);
            }
            return true;
        }
    }
    return false;
}

// Finds the next message in Windows' order: posted messages, then input,
// then the quit message, then paint messages for windows that need painting.
bool FindMessage(MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    if (TakeFrom(qsWeb.posted, out, hwnd, filterMin, filterMax, remove)) {
        return true;
    }
    if (TakeFrom(qsWeb.input, out, hwnd, filterMin, filterMax, remove)) {
        return true;
    }
    if (qsWeb.quitPending) {
        *out = MSG();
        out->message = WM_QUIT;
        out->wParam = (WPARAM)qsWeb.quitCode;
        if (remove) {
            qsWeb.quitPending = false;
        }
        return true;
    }
    for (QsWindow* w : qsWeb.windows) {
        if (w->destroyed || !w->needsPaint || (hwnd && hwnd != w)) {
            continue;
        }
        if ((filterMin || filterMax) && (WM_PAINT < filterMin || WM_PAINT > filterMax)) {
            continue;
        }
        // A paint message stays until the window is validated.
        *out = MSG();
        out->hwnd = w;
        out->message = WM_PAINT;
        return true;
    }
    return false;
}

}  // namespace

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    // NOTE: the page's events reach the queue whenever the program waits for
    // the browser (GetMessageA, SwapBuffers), so a peek only looks.
    return FindMessage(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    for (;;) {
        if (PeekMessageA(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        // Messages are posted on this one thread, so only the page can bring
        // something new: give the browser its turn until it does.
        QsWebWaitForInput();
    }
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN) {
        return FALSE;
    }
    const unsigned char c = (unsigned char)((msg->lParam >> kKeyCharShift) & 0xFF);
    if (!c) {
        return FALSE;
    }
    MSG charMsg = *msg;
    charMsg.message = WM_CHAR;
    charMsg.wParam = c;
    qsWeb.posted.push_back(charMsg);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg || !QsWebIsWindow(msg->hwnd)) {
        return 0;
    }
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    qsWeb.quitPending = true;
    qsWeb.quitCode = exitCode;
}

HWND SetCapture(HWND hwnd)
{
    HWND previous = qsWeb.capture;
    if (!QsWebIsWindow(hwnd)) {
        return previous;
    }
    // Pointer capture sends every pointer event to the canvas, outside it
    // too, with coordinates relative to it.
    QsWebSetCapture(hwnd->canvas, 1);
    qsWeb.capture = hwnd;
    return previous;
}

BOOL ReleaseCapture(void)
{
    if (qsWeb.capture) {
        if (QsWebIsWindow(qsWeb.capture)) {
            QsWebSetCapture(qsWeb.capture->canvas, 0);
        }
        qsWeb.capture = nullptr;
    }
    return TRUE;
}
