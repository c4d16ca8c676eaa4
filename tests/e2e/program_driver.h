// What an end-to-end scenario does to the program under test, independent of
// how the program runs: natively on X11 or Wayland, or as the Windows build
// under Wine. Each backend finds windows and boxes, reads a box's text,
// dismisses boxes, types characters, drags with the mouse and reads pictures
// in its own way; on X the pictures come from the display the program shows
// them on.
#ifndef QUELLSPAN_TESTS_E2E_PROGRAM_DRIVER_H
#define QUELLSPAN_TESTS_E2E_PROGRAM_DRIVER_H

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_display.h"

namespace e2e {

// The harness's processes, pictures and X client are the scenarios' words.
using namespace harness;

// The ways a user can close a message box.
enum class Dismissal { kOkButton, kEnter, kSpace, kEscape, kCloseBox };
const char* ToString(Dismissal how);

class ProgramDriver {
public:
    explicit ProgramDriver(XClient& x) : x_(&x) {}
    virtual ~ProgramDriver() = default;

    // Waits until a message box with the caption is shown and its text can be
    // read; returns the text, or none on time-out.
    virtual std::optional<std::string> WaitForBox(const std::string& caption, Millis timeout) = 0;
    // True if the text comes back exactly as the program passed it; false if
    // only its drawn lines can be read (then line feeds separate lines and a
    // final line feed is not seen).
    virtual bool ReadsExactText() const = 0;
    // Closes the box with the caption as a user would; true once the box has
    // gone, false if it stays or that way cannot be taken here.
    virtual bool DismissBox(const std::string& caption, Dismissal how) = 0;
    // True if a top-level window with the title exists, shown or not.
    virtual bool WindowExists(const std::string& title) = 0;
    // Waits until the window with the title is shown; returns its client area
    // in screen pixels, or none on time-out. Later input goes to this window.
    virtual std::optional<Rect> WaitForWindow(const std::string& title, Millis timeout) = 0;
    // Types one character into the window: 'f', 'F' (with Shift), 27 for Esc.
    // True only once the character is seen to have reached the window.
    virtual bool TypeChar(char c) = 0;
    // Presses the left button at the first point, moves through the others and
    // releases it at the last one; client coordinates of the window. True
    // only if every step is seen to have reached the window.
    virtual bool Drag(const std::vector<Point>& path) = 0;
    // Holds the key of the character down for about hold, while the
    // keyboard repeats it, then lets go; returns once it is down. False if
    // it could not be pressed, or the backend cannot hold a key.
    virtual bool StartHoldingKey(char c, Millis hold)
    {
        (void)c, (void)hold;
        return false;
    }
    // True while the key is held; lets go once its time has passed.
    virtual bool KeyHeld() { return false; }
    // Asks the window to close as the window manager's close box does; false
    // if the request could not be sent.
    virtual bool RequestClose() = 0;
    // Waits for the program to end; none on time-out.
    virtual std::optional<ExitStatus> WaitForExit(Millis timeout) = 0;
    // The program's own output so far, for failure messages.
    virtual std::string Log() = 0;

    // The window's pixels in the rectangle (client area in screen
    // coordinates); as many pixels as the screen has there, which on a
    // scaled Wayland output is a multiple of its size.
    virtual Picture Grab(const Rect& r) { return x_->Grab(r); }
    // Screen pixels per pixel of the rectangle Grab is given.
    virtual double GrabScale() const { return 1; }
    XClient& X() { return *x_; }

protected:
    // For backends with no X display.
    ProgramDriver() : x_(nullptr) {}

    XClient* x_;
};

}  // namespace e2e

#endif
