// The tree a screen reader is told of (win32_accessible.h), made from the
// core's records as they are now: nothing of it is kept between calls.
#include "platform/win32/win32_accessible.h"

namespace {

// The text alternative of the program's windows' client area, where the
// figure is drawn: the words of the desktop entry and the AppStream
// description.
const char kFigureDescription[] =
    "The unit sphere resting on the plane y = -1, two straight lines that cross and a logarithmic spiral in that "
    "plane, and their images on the sphere under the inverse stereographic projection from the north pole: two "
    "meridians and a loxodrome. The figure turns slowly by itself.";

// The name and the action of a box's one button.
const char kButtonName[] = "OK";
const char kClickAction[] = "click";

// True for a window shown and not destroyed.
bool Shown(const QsWindow* w)
{
    return !w->destroyed && w->visible && w->native;
}

// The window that takes the keyboard: the newest one shown that is not
// disabled (a box comes after its owner, and its owner is disabled).
const QsWindow* ActiveWindow(void)
{
    for (auto it = qsCore.windows.rbegin(); it != qsCore.windows.rend(); ++it)
        if (Shown(*it) && !(*it)->disabled)
            return *it;
    return nullptr;
}

// An object with nothing set but its role, name and place.
QsAccessible Object(QsAccessibleRole role, const std::string& name, QsRect bounds)
{
    QsAccessible a = {};
    a.role = role;
    a.name = name;
    a.bounds = bounds;
    return a;
}

// A message box: its text and its button, which has the focus while the box
// takes the keyboard.
void DescribeBox(const QsWindow* w, bool active, QsAccessible* out)
{
    const QsMessageBox& box = *w->box;
    const QsBoxLayout& l = box.layout;
    out->role = (box.type & 0xF0) == MB_ICONERROR ? kQsRoleAlert : kQsRoleDialog;
    out->modal = true;

    std::string text;
    for (size_t i = 0; i < box.lines.size(); ++i)
        text += (i ? "\n" : "") + box.lines[i];
    int lines = static_cast<int>(box.lines.size());
    QsAccessible label =
        Object(kQsRoleLabel, text, {l.textX, l.markY, l.width - l.textX - l.markX, l.lineHeight * lines});
    label.text = text;
    out->children.push_back(label);

    QsAccessible button = Object(kQsRolePushButton, kButtonName, {l.buttonX, l.buttonY, l.buttonWidth, l.buttonHeight});
    button.focusable = true;
    button.focused = active;
    button.action = kClickAction;
    out->children.push_back(button);
}

}  // namespace

std::vector<HWND> QsAccessibleWindows(void)
{
    std::vector<HWND> shown;
    for (QsWindow* w : qsCore.windows)
        if (Shown(w))
            shown.push_back(w);
    return shown;
}

QsAccessible QsDescribeWindow(HWND hwnd)
{
    QsAccessible a = Object(kQsRoleFrame, hwnd->title, {0, 0, hwnd->width, hwnd->height});
    a.active = ActiveWindow() == hwnd;
    if (hwnd->box) {
        DescribeBox(hwnd, a.active, &a);
        return a;
    }
    // The client area takes the program's keys while its window is active.
    QsAccessible picture = Object(kQsRoleImage, kFigureDescription, a.bounds);
    picture.focusable = true;
    picture.focused = a.active;
    a.children.push_back(picture);
    return a;
}

bool QsDoAccessibleAction(HWND hwnd, size_t child)
{
    if (!QsIsWindow(hwnd) || !hwnd->box)
        return false;
    QsAccessible a = QsDescribeWindow(hwnd);
    if (child >= a.children.size() || a.children[child].action.empty())
        return false;
    // What a click on OK does: the box ends with OK's answer, and its loop
    // returns it once the driver's wait is over.
    QsEndMessageBox(hwnd->box, IDOK);
    return true;
}
