// The page's input, brought up to the core: web_page.js calls these for the
// pointer and key events of a canvas, when it has cleared a canvas's picture,
// and for a screen reader's click on a box's button. They run while the
// program waits for the browser (Asyncify has unwound its stack then), and
// only append to the core's queue or, for the click, end the box as the core
// says.
#include "platform/web/web_platform.h"

#include "platform/win32/win32_accessible.h"

#include <emscripten.h>

namespace {

// The live window whose canvas has the number, or null.
QsWindow* WindowOfCanvas(int canvas)
{
    for (QsWindow* w : qsCore.windows) {
        if (!w->destroyed && QsWebCanvasOf(w) == canvas) {
            return w;
        }
    }
    return nullptr;
}

// The time of an event, in milliseconds as GetMessageTime counts them.
DWORD Now(void)
{
    return (DWORD)emscripten_get_now();
}

// The screen point of a client point: the page is the screen, and the
// window's place on it is where the program put it.
POINT ScreenPoint(const QsWindow* w, int x, int y)
{
    return POINT{w->x + x, w->y + y};
}

}  // namespace

// The left button went down (kind 0) or up (1), or the pointer moved (2), at
// client coordinates x, y; held is the MK_ state before the event.
extern "C" EMSCRIPTEN_KEEPALIVE void QsWebPointer(int canvas, int kind, int x, int y, int held)
{
    QsWindow* w = WindowOfCanvas(canvas);
    if (w == nullptr) {
        return;
    }
    if (kind == 2) {
        QsInputMotion(w, x, y, (WPARAM)held, Now(), ScreenPoint(w, x, y));
    } else {
        QsInputButton(w, 0, kind == 0, x, y, (WPARAM)held, Now(), ScreenPoint(w, x, y));
    }
}

// A key went down or up: whether it is a held key's repeat, its virtual
// key, scan code, the modifiers held (QsModifiers) and, on a press, the
// character it types.
extern "C" EMSCRIPTEN_KEEPALIVE void QsWebKey(int canvas, int press, int repeated, int vk, int scanCode, int modifiers,
                                              int character)
{
    QsWindow* w = WindowOfCanvas(canvas);
    if (w == nullptr) {
        return;
    }
    QsInputKey(w, press != 0, repeated != 0, (WPARAM)vk, (unsigned)scanCode, modifiers, (unsigned char)character, Now(),
               ScreenPoint(w, 0, 0));
}

// The page has cleared the canvas's picture (a new size of its drawing
// buffer, a context given back): the window needs painting.
extern "C" EMSCRIPTEN_KEEPALIVE void QsWebInvalidate(int canvas)
{
    QsWindow* w = WindowOfCanvas(canvas);
    if (w != nullptr && w->visible) {
        QsInputExpose(w);
    }
}

// A screen reader clicked the box's OK button (the page's button's own
// action, with no pointer): the core does what its push button's action
// does, as for every screen reader. False when the window has no such button.
extern "C" EMSCRIPTEN_KEEPALIVE int QsWebButtonAction(int canvas)
{
    QsWindow* w = WindowOfCanvas(canvas);
    if (w == nullptr) {
        return 0;
    }
    const std::vector<QsAccessible> children = QsDescribeWindow(w).children;
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i].role == kQsRolePushButton) {
            return QsDoAccessibleAction(w, i) ? 1 : 0;
        }
    }
    return 0;
}
