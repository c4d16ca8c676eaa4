// The message queue: what the driver reports becomes window messages here,
// and the program takes them out with PeekMessageA and GetMessageA. Keys
// become system keys with Alt, and characters come from TranslateMessage.
#include "platform/win32/win32_driver.h"

// How many key-downs keep their character for TranslateMessage: more than a
// person types while the program draws one frame.
static const size_t kKeptCharacters = 64;

// Packs client coordinates into lParam as Windows does: x in the low 16 bits,
// y in the high 16 bits, each as a signed 16-bit value, so that positions left
// of or above the window survive as negative numbers.
static LPARAM PackPoint(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y)));
}

// True when the window is live and takes input. A disabled window (a
// message box's owner) gets none: its input is dropped as it comes, and
// nothing of it reaches its procedure, then or later.
static bool TakesInput(HWND hwnd)
{
    return QsIsWindow(hwnd) && !hwnd->disabled;
}

// Appends a message made from an input event to the input queue.
static void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD time, POINT screen)
{
    MSG msg = {};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = time;
    msg.pt = screen;
    qsCore.input.push_back(msg);
}

void QsInputButton(HWND hwnd, int button, bool press, int x, int y, WPARAM held, DWORD time, POINT screen)
{
    // Only the left button means anything to the program.
    if (!TakesInput(hwnd) || button != 0)
        return;
    if (press)
        PostInput(hwnd, WM_LBUTTONDOWN, held | MK_LBUTTON, PackPoint(x, y), time, screen);
    else
        PostInput(hwnd, WM_LBUTTONUP, held & ~static_cast<WPARAM>(MK_LBUTTON), PackPoint(x, y), time, screen);
}

void QsInputMotion(HWND hwnd, int x, int y, WPARAM held, DWORD time, POINT screen)
{
    if (!TakesInput(hwnd))
        return;
    // NOTE: Windows keeps at most one mouse move waiting, with the latest
    // position; window systems report every step. Merging them keeps one
    // drag step per message, as the trackball expects: it turns from the
    // previous point to the newest one.
    if (!qsCore.input.empty()) {
        MSG& last = qsCore.input.back();
        if (last.message == WM_MOUSEMOVE && last.hwnd == hwnd) {
            last.wParam = held;
            last.lParam = PackPoint(x, y);
            last.time = time;
            last.pt = screen;
            return;
        }
    }
    PostInput(hwnd, WM_MOUSEMOVE, held, PackPoint(x, y), time, screen);
}

// Merges a repeated key-down into the same repeat still waiting at the end
// of the input queue; true when it was merged.
// NOTE: Windows does the same when the program falls behind the keyboard's
// rate: one message whose repeat count says how many presses it stands for.
static bool MergeRepeat(HWND hwnd, UINT message, WPARAM vk, LPARAM lParam, DWORD time)
{
    if (qsCore.input.empty())
        return false;
    MSG& last = qsCore.input.back();
    const LPARAM count = last.lParam & kKeyRepeatCountMask;
    if (last.hwnd != hwnd || last.message != message || last.wParam != vk ||
        (last.lParam & ~kKeyRepeatCountMask) != (lParam & ~kKeyRepeatCountMask) || count == kKeyRepeatCountMask)
        return false;
    // Its kept character follows it (TranslateMessage finds it by the fields).
    for (QsKeyCharacter& c : qsCore.characters) {
        if (c.hwnd == hwnd && c.vk == vk && c.lParam == last.lParam && c.time == last.time) {
            c.lParam += 1;
            c.time = time;
        }
    }
    last.lParam += 1;
    last.time = time;
    return true;
}

void QsInputKey(HWND hwnd, bool press, bool repeated, WPARAM vk, unsigned scanCode, int modifiers,
                unsigned char character, DWORD time, POINT screen)
{
    if (!TakesInput(hwnd))
        return;
    bool altDown = (modifiers & kQsModAlt) != 0;
    bool controlDown = (modifiers & kQsModControl) != 0;
    // Windows makes system keys of everything typed while Alt (without Ctrl)
    // is held, and of F10.
    bool system = (altDown && !controlDown) || vk == VK_F10;
    UINT message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    if (vk == VK_MENU) {
        // Alt released after another key is a plain key-up: only Alt pressed
        // and released alone is a system key-up.
        if (press)
            qsCore.altAlone = qsCore.altAlone || !repeated;
        else if (!qsCore.altAlone || controlDown)
            message = WM_KEYUP;
    } else if (press) {
        qsCore.altAlone = false;
    }

    LPARAM lParam = kKeyRepeatCount | (static_cast<LPARAM>(scanCode & 0xFF) << kKeyScanCodeShift);
    if (scanCode & kQsScanExtended)
        lParam |= kKeyExtended;
    if (altDown && !controlDown)
        lParam |= kKeyContextCode;
    if (!press)
        lParam |= kKeyPreviousState | kKeyTransitionState;
    else if (repeated)
        lParam |= kKeyPreviousState;  // held down: a repeat, which types again
    if (press && repeated && MergeRepeat(hwnd, message, vk, lParam, time))
        return;
    PostInput(hwnd, message, vk, lParam, time, screen);
    if (press && character) {
        // NOTE: Windows works the character out inside TranslateMessage from
        // the keyboard state then; the window system tells it with the event.
        // It is kept beside the queue, keyed by the message, so that keys
        // waiting together (a quick F then f) each keep their own.
        qsCore.characters.push_back({hwnd, vk, lParam, time, character});
        if (qsCore.characters.size() > kKeptCharacters)
            qsCore.characters.pop_front();
    }
}

void QsInputClose(HWND hwnd)
{
    // A disabled window cannot be closed: the request is ignored.
    if (TakesInput(hwnd))
        PostInput(hwnd, WM_CLOSE, 0, 0, 0, POINT{0, 0});
}

void QsInputExpose(HWND hwnd)
{
    // A paint message follows once the queue is otherwise empty, as on Windows.
    if (QsIsWindow(hwnd))
        hwnd->needsPaint = true;
}

void QsInputShown(HWND hwnd, bool shown)
{
    if (QsIsWindow(hwnd))
        hwnd->visible = shown;
}

void QsInputMoved(HWND hwnd, int x, int y)
{
    if (QsIsWindow(hwnd)) {
        hwnd->x = x;
        hwnd->y = y;
    }
}

void QsInputSized(HWND hwnd, int width, int height)
{
    if (!QsIsWindow(hwnd) || (width == hwnd->width && height == hwnd->height))
        return;  // our own SetWindowPos arriving back, or nothing new
    hwnd->width = width;
    hwnd->height = height;
    // Sent at once, the way Windows sends it while the window is being sized.
    hwnd->proc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
}

size_t QsQueuedMessageCount(void)
{
    return qsCore.posted.size() + qsCore.input.size();
}

void QsPurgeMessages(QsWindow* w)
{
    for (std::deque<MSG>* queue : {&qsCore.posted, &qsCore.input})
        for (auto it = queue->begin(); it != queue->end();)
            it = it->hwnd == w ? queue->erase(it) : it + 1;
    for (auto it = qsCore.characters.begin(); it != qsCore.characters.end();)
        it = it->hwnd == w ? qsCore.characters.erase(it) : it + 1;
}

void QsDropInput(QsWindow* w)
{
    for (auto it = qsCore.input.begin(); it != qsCore.input.end();)
        it = it->hwnd == w ? qsCore.input.erase(it) : it + 1;
    for (auto it = qsCore.characters.begin(); it != qsCore.characters.end();)
        it = it->hwnd == w ? qsCore.characters.erase(it) : it + 1;
}

// True when a message passes the window and range filters of Peek/Get.
static bool Matches(UINT message, HWND target, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (hwnd && target != hwnd)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message >= filterMin && message <= filterMax;
}

// Takes the first matching message from a queue.
static bool TakeFrom(std::deque<MSG>& queue, MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (Matches(it->message, it->hwnd, hwnd, filterMin, filterMax)) {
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
    if (TakeFrom(qsCore.posted, out, hwnd, filterMin, filterMax, remove))
        return true;
    if (TakeFrom(qsCore.input, out, hwnd, filterMin, filterMax, remove))
        return true;
    // NOTE: WM_QUIT belongs to the thread, not to a window: Windows hands it
    // out whatever the window and range filters say.
    if (qsCore.quitPending) {
        *out = MSG();
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(qsCore.quitCode);
        if (remove)
            qsCore.quitPending = false;
        return true;
    }
    for (QsWindow* w : qsCore.windows) {
        if (w->destroyed || !w->needsPaint || !Matches(WM_PAINT, w, hwnd, filterMin, filterMax))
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
    // Window procedures may run from inside the pump (WM_SIZE); nothing of
    // the queue is held across it.
    qsCore.driver->PumpEvents();
    return FindMessage(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

bool QsTakeMessage(MSG* msg)
{
    qsCore.driver->PumpEvents();
    return FindMessage(msg, nullptr, 0, 0, true);
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    for (;;) {
        if (PeekMessageA(msg, hwnd, filterMin, filterMax, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        // Nothing waits, and only the window system can bring something new:
        // messages are posted on this one thread, so none can arrive while we
        // wait.
        qsCore.driver->WaitEvents();
    }
}

// Takes the character kept for a key-down message, or gives 0. Key-downs
// alike in every field (a quick Shift+F then f) are told apart by their
// order: the oldest is translated first, as the program takes them out.
static unsigned char TakeCharacterOf(const MSG& msg)
{
    for (auto it = qsCore.characters.begin(); it != qsCore.characters.end(); ++it) {
        if (it->hwnd == msg.hwnd && it->vk == msg.wParam && it->lParam == msg.lParam && it->time == msg.time) {
            unsigned char c = it->character;
            qsCore.characters.erase(it);
            return c;
        }
    }
    return 0;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    unsigned char c = TakeCharacterOf(*msg);
    if (!c)
        return FALSE;
    MSG charMsg = *msg;
    // Keys typed with Alt give system characters, which the program's
    // character handling never sees.
    charMsg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    charMsg.wParam = c;
    qsCore.posted.push_back(charMsg);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg || !QsIsWindow(msg->hwnd))
        return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    qsCore.quitPending = true;
    qsCore.quitCode = exitCode;
}

HWND SetCapture(HWND hwnd)
{
    HWND previous = qsCore.capture;
    if (!QsIsWindow(hwnd))
        return previous;
    qsCore.capture = hwnd;
    qsCore.driver->SetCapture(hwnd);
    return previous;
}

void QsSetCapture(QsWindow* w)
{
    if (w == qsCore.capture)
        return;
    qsCore.capture = w;
    qsCore.driver->SetCapture(w);
}

BOOL ReleaseCapture(void)
{
    QsSetCapture(nullptr);
    return TRUE;
}
