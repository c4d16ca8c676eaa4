// What a screen reader is told of the program's windows, written once for
// every driver, as user32 describes the controls it draws itself: a message
// box is a dialog (an alert when it shows the error mark) named by its
// caption, holding its text and its OK button, whose one action does what a
// click does and which holds the keyboard focus while the box is up; a
// top-level window of the program is a frame named by its title, and its
// client area is a picture with a text alternative. A driver that talks to
// an accessibility service reads this and translates it, as it translates
// windows and input.
#ifndef QUELLSPAN_PLATFORM_WIN32_WIN32_ACCESSIBLE_H
#define QUELLSPAN_PLATFORM_WIN32_WIN32_ACCESSIBLE_H

#include "platform/win32/win32_core.h"

#include <string>
#include <vector>

enum QsAccessibleRole {
    kQsRoleFrame,       // a top-level window of the program
    kQsRoleDialog,      // a message box
    kQsRoleAlert,       // a message box with the error mark
    kQsRoleLabel,       // a box's text
    kQsRolePushButton,  // a box's button
    kQsRoleImage,       // a window's client area, where the figure is drawn
};

// One object of the tree. Text is the program's (Latin-1), as window titles
// are; drivers convert it as they convert titles.
struct QsAccessible {
    QsAccessibleRole role;
    std::string name;
    std::string description;
    std::string text;  // a label's whole text, lines separated by line feeds
    QsRect bounds;     // in client coordinates of its window (the window: its client area)
    bool focusable;
    bool focused;        // has the keyboard focus now
    bool active;         // a window: the one that takes the keyboard
    bool modal;          // a window: the program waits for it to end
    std::string action;  // the name of its one action ("click"), empty for none
    std::vector<QsAccessible> children;
};

// The top-level windows a screen reader is told of: those shown, oldest first
// (a box after the window that owns it).
std::vector<HWND> QsAccessibleWindows(void);
// The window and what it holds, as they are now.
QsAccessible QsDescribeWindow(HWND hwnd);
// Does the action of the window's child of that index; false when it has
// none, or the window is gone.
bool QsDoAccessibleAction(HWND hwnd, size_t child);

#endif
