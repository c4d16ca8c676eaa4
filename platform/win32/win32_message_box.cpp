// MessageBoxA: a modal dialog that the core lays out, runs and keeps every
// rule of, over any driver. The driver makes its window like any other,
// reports its input like any other window's, and only measures and draws its
// text and shapes.
//
// The rules, as Windows has them for a box with one OK button:
// - Enter (the keypad's too) presses the default button; Space presses the
//   button that has the focus, going down with the key and clicking when it
//   comes up; Esc ends the box as Cancel would, which for a box with only OK
//   is OK. The close box and Alt+F4 ask to close the box, which Esc answers.
//   Only fresh presses count: a key held down since before the box came up
//   does not end it with its repeats.
// - The one button always has the focus, so Tab and the arrows leave it there.
// - A click ends the box when the left button goes down on OK and comes up on
//   it; the button looks pressed while it is held there, and the box has the
//   pointer meanwhile, as a Windows button captures it.
// - A box with an owner disables the owner until the box ends: the owner's
//   input is dropped, waiting input included, so nothing of it reaches its
//   procedure, and its close requests are ignored. Its other messages (paint,
//   posted messages) are dispatched meanwhile, as Windows' modal loop does,
//   and so are the messages of every other window. A box without an owner
//   disables nothing.
// - A WM_QUIT posted meanwhile ends the box and stays in the queue for the
//   program's own loop.
#include "platform/win32/win32_driver.h"

#include <algorithm>
#include <cmath>

namespace {

// The layout, in pixels of a box at 96 DPI; the driver's scale multiplies
// every one of them.
const int kBoxMargin = 16;
const int kMarkSize = 32;  // the error mark, a red disc with a white cross
const int kMarkGap = 14;
const int kMarkCrossInset = 10;
const int kMarkCrossWidth = 3;
const int kMinimumWidth = 260;
const int kButtonMinimumWidth = 88;
const int kButtonPaddingX = 16;
const int kButtonPaddingY = 6;
const int kButtonBorder = 2;  // the default button's accent border
const int kLineGap = 2;
const char* const kButtonLabel = "OK";

// The box's colours, those of Windows' light theme.
const uint32_t kPaper = 0xF0F0F0;
const uint32_t kInk = 0x000000;
const uint32_t kButtonFace = 0xE1E1E1;
const uint32_t kButtonPressed = 0xCCE4F7;
const uint32_t kAccent = 0x0078D7;
const uint32_t kErrorRed = 0xD32F2F;
const uint32_t kWhite = 0xFFFFFF;

// Windows' class name for dialogs, which a message box's window has.
const char* const kDialogClass = "#32770";

// Splits the text at line feeds; tabs become four blanks and carriage
// returns go.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else if (c == '\t')
            lines.back() += "    ";
        else if (c != '\r')
            lines.back() += c;
    }
    return lines;
}

// True for a box of the error kind, which shows the error mark.
bool IsError(UINT type)
{
    return (type & 0xF0) == MB_ICONERROR;
}

// Works out the box's size and where its parts go, from the text as the
// driver measures it at the scale.
QsBoxLayout LayOut(const std::vector<std::string>& lines, UINT type, double scale)
{
    auto scaled = [scale](int size) { return static_cast<int>(std::lround(size * scale)); };
    const QsDriver* d = qsCore.driver;
    QsBoxLayout l = {};
    l.scale = scale;
    int margin = scaled(kBoxMargin);
    int ascent = 0, descent = 0, textWidth = 0;
    for (const std::string& line : lines) {
        QsTextExtent e = d->MeasureText(line, scale);
        textWidth = std::max(textWidth, e.width);
        ascent = std::max(ascent, e.ascent);
        descent = std::max(descent, e.descent);
    }
    QsTextExtent label = d->MeasureText(kButtonLabel, scale);
    ascent = std::max(ascent, label.ascent);
    descent = std::max(descent, label.descent);

    l.lineHeight = ascent + descent + scaled(kLineGap);
    int textHeight = l.lineHeight * static_cast<int>(lines.size());
    bool error = IsError(type);
    l.markSize = error ? scaled(kMarkSize) : 0;
    int markWidth = error ? l.markSize + scaled(kMarkGap) : 0;
    int contentHeight = std::max(textHeight, l.markSize);

    l.buttonWidth = std::max(scaled(kButtonMinimumWidth), label.width + 2 * scaled(kButtonPaddingX));
    l.buttonHeight = ascent + descent + 2 * scaled(kButtonPaddingY);

    l.width = std::max({scaled(kMinimumWidth), 4 * margin + markWidth + textWidth, l.buttonWidth + 2 * margin});
    l.height = margin + contentHeight + margin + l.buttonHeight + margin;
    l.markX = 2 * margin;
    l.markY = margin;
    l.textX = 2 * margin + markWidth;
    l.textY = margin + (contentHeight - textHeight) / 2 + ascent;
    l.buttonX = (l.width - l.buttonWidth) / 2;
    l.buttonY = l.height - margin - l.buttonHeight;
    l.labelX = l.buttonX + (l.buttonWidth - label.width) / 2;
    l.labelY = l.buttonY + (l.buttonHeight + ascent - descent) / 2;
    return l;
}

// True when a client point of the box lies on its button.
bool OnButton(const QsBoxLayout& l, int x, int y)
{
    return x >= l.buttonX && x < l.buttonX + l.buttonWidth && y >= l.buttonY && y < l.buttonY + l.buttonHeight;
}

// What the box is drawn with now.
std::vector<QsBoxItem> Picture(const QsMessageBox& box)
{
    const QsBoxLayout& l = box.layout;
    auto scaled = [&l](int size) { return std::max(1, static_cast<int>(std::lround(size * l.scale))); };
    std::vector<QsBoxItem> items;
    items.push_back({kQsBoxFill, kQsBoxPaper, 0, 0, l.width, l.height, 0, kPaper, ""});
    if (IsError(box.type)) {
        int size = l.markSize;
        int inset = size * kMarkCrossInset / kMarkSize;
        int a = l.markX + inset, c = l.markY + inset, span = size - 2 * inset;
        int width = scaled(kMarkCrossWidth);
        items.push_back({kQsBoxDisc, kQsBoxMark, l.markX, l.markY, size, size, 0, kErrorRed, ""});
        items.push_back({kQsBoxLine, kQsBoxMark, a, c, span, span, width, kWhite, ""});
        items.push_back({kQsBoxLine, kQsBoxMark, a, c + span, span, -span, width, kWhite, ""});
    }
    for (size_t i = 0; i < box.lines.size(); ++i)
        items.push_back({kQsBoxText, kQsBoxMessage, l.textX, l.textY + static_cast<int>(i) * l.lineHeight, 0, 0, 0,
                         kInk, box.lines[i]});
    bool pressed = (box.mouseHeld && box.pointerOnButton) || box.spaceHeld;
    items.push_back({kQsBoxFill, kQsBoxButton, l.buttonX, l.buttonY, l.buttonWidth, l.buttonHeight, 0,
                     pressed ? kButtonPressed : kButtonFace, ""});
    // The default button carries the accent border, as OK does on Windows.
    items.push_back({kQsBoxFrame, kQsBoxButton, l.buttonX, l.buttonY, l.buttonWidth, l.buttonHeight,
                     scaled(kButtonBorder), kAccent, ""});
    items.push_back({kQsBoxText, kQsBoxLabel, l.labelX, l.labelY, 0, 0, 0, kInk, kButtonLabel});
    return items;
}

// Enables the owner the box disabled, once, and gives it the activation.
void GiveBackOwner(QsMessageBox* box)
{
    if (!box->ownerDisabled)
        return;
    box->ownerDisabled = false;
    QsWindow* owner = box->owner;
    if (!QsIsWindow(owner))
        return;
    owner->disabled = false;
    if (owner->visible)
        qsCore.driver->PlaceWindow(owner, kQsPlaceActivate);
}

// Ends the box with the answer (the first one given stands). Esc and a close
// request give what Cancel would, which a box with only OK answers as OK.
// As Windows' EndDialog does, the owner is enabled and the box hidden at
// once: the box's loop returns only when it runs again, which a second box
// shown meanwhile puts off until that one ends.
void EndBox(QsMessageBox* box, int result)
{
    if (box->ended)
        return;
    box->ended = true;
    box->result = result;
    // The owner first, so that it takes the activation the box gives up.
    GiveBackOwner(box);
    QsWindow* shown = nullptr;
    for (QsWindow* w : qsCore.windows)
        if (w->box == box)
            shown = w;
    if (!shown)
        return;
    if (qsCore.capture == shown)
        QsSetCapture(nullptr);
    // Hidden by the core itself, as the box was shown: the program made no
    // ShowWindow call.
    if (shown->visible) {
        shown->visible = false;
        qsCore.driver->ShowWindow(shown, false);
    }
}

// The box's answer to Esc and to a close request.
int CancelAnswer(const QsMessageBox&)
{
    return IDOK;  // OK is the only button there is
}

// The signed client coordinates packed in a mouse message.
int PointX(LPARAM lParam)
{
    return static_cast<int16_t>(LOWORD(lParam));
}
int PointY(LPARAM lParam)
{
    return static_cast<int16_t>(HIWORD(lParam));
}

// A key went down on the box.
void OnKeyDown(HWND hwnd, QsMessageBox* box, UINT message, WPARAM vk, LPARAM lParam)
{
    if (lParam & kKeyPreviousState)
        return;  // a repeat: the key was down before
    if (message == WM_SYSKEYDOWN) {
        // Alt+F4 asks to close the box.
        if (vk == VK_F4 && (lParam & kKeyContextCode))
            EndBox(box, CancelAnswer(*box));
        return;
    }
    switch (vk) {
    case VK_RETURN: EndBox(box, IDOK); break;
    case VK_ESCAPE: EndBox(box, CancelAnswer(*box)); break;
    case VK_SPACE:
        box->spaceHeld = true;
        hwnd->needsPaint = true;
        break;
    default: break;
    }
}

// The box's window procedure: every rule of the box that input reaches.
LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    QsMessageBox* box = hwnd->box;
    if (!box)
        return 0;  // the box has ended; its window is going
    switch (message) {
    case WM_PAINT:
        hwnd->needsPaint = false;
        qsCore.driver->PaintBox(hwnd, box->layout.scale, Picture(*box));
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: OnKeyDown(hwnd, box, message, wParam, lParam); return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && box->spaceHeld) {
            box->spaceHeld = false;
            EndBox(box, IDOK);
        }
        return 0;
    case WM_LBUTTONDOWN:
        box->pointerOnButton = OnButton(box->layout, PointX(lParam), PointY(lParam));
        if (box->pointerOnButton) {
            box->mouseHeld = true;
            QsSetCapture(hwnd);
            hwnd->needsPaint = true;
        }
        return 0;
    case WM_MOUSEMOVE: {
        bool on = OnButton(box->layout, PointX(lParam), PointY(lParam));
        if (box->mouseHeld && on != box->pointerOnButton)
            hwnd->needsPaint = true;
        box->pointerOnButton = on;
        return 0;
    }
    case WM_LBUTTONUP:
        if (!box->mouseHeld)
            return 0;
        box->mouseHeld = false;
        if (qsCore.capture == hwnd)
            QsSetCapture(nullptr);
        if (OnButton(box->layout, PointX(lParam), PointY(lParam)))
            EndBox(box, IDOK);
        else
            hwnd->needsPaint = true;
        return 0;
    case WM_CLOSE: EndBox(box, CancelAnswer(*box)); return 0;
    default: return 0;
    }
}

// The box's window and the owner's disabling, undone when the box ends,
// whichever way its loop is left.
class RunningBox {
public:
    RunningBox(QsMessageBox* box, const char* caption) : box_(box)
    {
        const QsBoxLayout& l = box->layout;
        QsWindow* w = new QsWindow();
        w->serial = QsNewWindowSerial();
        w->proc = BoxProc;
        w->className = kDialogClass;
        w->title = caption;
        // Centred on the primary monitor, as Windows places a box.
        QsRect screen = qsCore.driver->ScreenRect();
        w->x = (screen.width - l.width) / 2;
        w->y = (screen.height - l.height) / 2;
        w->width = l.width;
        w->height = l.height;
        w->cursor = QsArrowCursor();
        w->dc = {w, nullptr};
        w->box = box;
        if (!qsCore.driver->CreateWindow(w)) {
            delete w;
            return;
        }
        qsCore.windows.push_back(w);
        window_ = w;

        QsWindow* owner = box->owner;
        if (owner && !owner->disabled) {
            owner->disabled = true;
            box->ownerDisabled = true;
            QsDropInput(owner);
            if (qsCore.capture == owner)
                QsSetCapture(nullptr);
        }
        w->visible = true;
        w->needsPaint = true;
        qsCore.driver->ShowWindow(w, true);
    }

    ~RunningBox()
    {
        // The owner comes back first, so that it takes the activation the box
        // gives up (here when the box went without an answer; EndBox has
        // given it back otherwise).
        GiveBackOwner(box_);
        if (!window_)
            return;
        QsWindow* w = window_;
        if (qsCore.capture == w)
            QsSetCapture(nullptr);
        w->box = nullptr;
        if (!w->destroyed) {
            w->destroyed = true;
            qsCore.driver->DestroyWindow(w);
            w->native = nullptr;
        }
        QsPurgeMessages(w);
        // No handle of the box was ever given out: the record goes at once.
        qsCore.windows.erase(std::remove(qsCore.windows.begin(), qsCore.windows.end(), w), qsCore.windows.end());
        delete w;
    }

    RunningBox(const RunningBox&) = delete;
    RunningBox& operator=(const RunningBox&) = delete;

    QsWindow* window() const { return window_; }

private:
    QsMessageBox* box_;
    QsWindow* window_ = nullptr;
};

}  // namespace

QsBoxLayout QsLayOutMessageBox(const char* text, UINT type)
{
    return LayOut(SplitLines(text ? text : ""), type, qsCore.driver->BoxScale());
}

void QsEndMessageBox(QsMessageBox* box, int result)
{
    EndBox(box, result);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // Loading the GL driver takes a while (a tenth of a second with Mesa's
    // software renderer): done now, the window that follows the box opens
    // that much sooner. NOTE: never while the box waits: a GL driver need not
    // survive its window system going away in the middle of that load.
    QsLoadPixelFormats();

    // As on Windows: no caption reads "Error"; an owner that is not a live
    // window is no owner.
    QsMessageBox box = {};
    box.text = text ? text : "";
    box.lines = SplitLines(box.text);
    box.type = type;
    box.owner = QsIsWindow(owner) ? owner : nullptr;
    box.layout = LayOut(box.lines, type, qsCore.driver->BoxScale());
    box.result = 0;  // until a way out answers

    RunningBox running(&box, caption ? caption : "Error");
    QsWindow* w = running.window();
    if (!w)
        return 0;  // the window system refused the box's window
    while (!box.ended && QsIsWindow(w) && !qsCore.quitPending) {
        MSG msg;
        if (!QsTakeMessage(&msg)) {
            qsCore.driver->WaitEvents();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // Put back for the program's loop, as Windows' modal loops do;
            // the box is cancelled.
            qsCore.quitPending = true;
            qsCore.quitCode = static_cast<int>(msg.wParam);
            EndBox(&box, CancelAnswer(box));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return box.result;
}
