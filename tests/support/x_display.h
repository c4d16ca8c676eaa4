// The X side of the tests and the benchmark: a private X server (Xvfb, or
// Xephyr nested in one) and a small client that finds top-level windows,
// reads their properties and pixels, and injects real input through the
// XTEST extension, the one way any of them makes input.
#ifndef QUELLSPAN_TESTS_SUPPORT_X_DISPLAY_H
#define QUELLSPAN_TESTS_SUPPORT_X_DISPLAY_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// Xlib's display record; its header stays out of here because its macros
// (None, Bool, Status) clash with GoogleTest.
struct _XDisplay;

namespace harness {

// An X window id (Xlib's Window).
using XWindow = unsigned long;

struct Point {
    int x = 0;
    int y = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
std::string ToString(const Rgb& c);

// The pixels of a screen rectangle, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Number of pixels in which two pictures of the same size differ.
long DifferingPixels(const Picture& a, const Picture& b);

// The colour that most of the picture shows: the background as long as the
// figure covers less than half of the window. Sampled on a grid.
Rgb DominantColour(const Picture& p);

// An X server program on a display number of its own, which it reports on
// -displayfd once it accepts connections; killed on destruction.
class XServer {
public:
    virtual ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& Display() const { return display_; }
    pid_t Pid() const { return process_->Pid(); }
    // Kills the server at once, as when it crashes.
    void Kill();

protected:
    // Starts argv[0] with -displayfd and then the rest of argv, in the
    // environment changed as given. Throws if the server does not come up.
    XServer(const std::vector<std::string>& argv, const std::vector<EnvSetting>& env, const std::string& logPath);

private:
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

// The one screen of an Xvfb: its size and colour depth in bits per pixel
// (24, or 16 as VNC servers often run).
struct XvfbScreen {
    int width = 0;
    int height = 0;
    int depth = 24;
};

// An Xvfb server.
class XvfbServer : public XServer {
public:
    // A screen of width x height at depth 24; extraArguments go to Xvfb as
    // they are. Throws if the server does not come up.
    XvfbServer(int width, int height, bool withGlx, const std::string& logPath,
               const std::vector<std::string>& extraArguments = {});
    // The same with a screen of another depth.
    XvfbServer(const XvfbScreen& screen, bool withGlx, const std::string& logPath,
               const std::vector<std::string>& extraArguments = {});
};

// An Xephyr server: a nested one, shown as a window of the server on
// hostDisplay. arguments give its screens, their origins and +xinerama.
// Throws if the server does not come up.
class XephyrServer : public XServer {
public:
    XephyrServer(const std::string& hostDisplay, const std::vector<std::string>& arguments, const std::string& logPath);
};

// Geometry of a top-level window, in root coordinates.
struct WindowInfo {
    XWindow id = 0;
    Rect rect;
    bool viewable = false;
};

// Size hints set on a window (WM_NORMAL_HINTS).
struct SizeHints {
    bool hasMin = false, hasMax = false, hasPosition = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// How long the confirmed input below waits for its echo by default.
constexpr Millis kInputEcho{5000};

// Gives w the keyboard focus; true only if the server took the request and
// the focus is then on w (or inside it). False for a window that is gone or
// not viewable.
bool Focus(_XDisplay* dpy, XWindow w);
// True while the keyboard focus is on w or on a window inside it.
bool HasFocus(_XDisplay* dpy, XWindow w);
// Waits, without setting it, until the focus is on w or inside it: a window
// that takes the focus itself once it is mapped (our message boxes after
// their MapNotify) does so a moment after it is viewable, and a key sent in
// between goes elsewhere. False on time-out.
bool WaitForFocus(_XDisplay* dpy, XWindow w, Millis timeout);

// Input through XTEST on any connection: real device events, as a user
// makes them, each seen by the server before the call returns. False if the
// server refused the request (or has no key for the keysym).
bool MovePointer(_XDisplay* dpy, int rootX, int rootY);
bool Button(_XDisplay* dpy, int button, bool press);
// Keys are looked up in the server's keymap as it is at the call, so a
// layout changed meanwhile (setxkbmap) is the one typed on.
// Presses or releases the key that gives keysym.
bool Key(_XDisplay* dpy, unsigned long keysym, bool press);
// Presses and releases the key that gives keysym while the keys of the held
// keysyms are down (pressed in order, let go in reverse): {XK_Alt_L} for
// Alt, {XK_ISO_Level3_Shift} or {XK_Mode_switch} for AltGr.
bool TapKeyHolding(_XDisplay* dpy, unsigned long keysym, const std::vector<unsigned long>& held);
// Presses and releases the key that gives keysym, with Shift held if asked.
bool TapKey(_XDisplay* dpy, unsigned long keysym, bool shift);
// What the window manager sends for the close box (WM_DELETE_WINDOW).
bool SendDeleteRequest(_XDisplay* dpy, XWindow w);

// Confirmed input: each is true only when the server shows that the input
// arrived where it was aimed, so a test that goes on has really made it.
// Presses and releases the key that gives keysym while the held keysyms are
// down, as TapKeyHolding, and waits for the echo: the KeyPress of that key,
// with the held modifiers in its state, reported on w (this connection
// selects key events on w for the moment). False if it went elsewhere or
// never came.
bool TapKeyInto(_XDisplay* dpy, XWindow w, unsigned long keysym, const std::vector<unsigned long>& held,
                Millis timeout = kInputEcho);
// Moves the pointer to the root point; true once the server has it there.
bool MovePointerTo(_XDisplay* dpy, int rootX, int rootY);
// Presses the button with the pointer over w; true if the pointer was over
// w (no other window in front), the button is then down, and a client holds
// the pointer, as the one that selected the press on w does from the press
// until the release (X's implicit grab).
bool PressInto(_XDisplay* dpy, XWindow w, int button);
// Releases the button; true once the server has it up.
bool ReleaseButton(_XDisplay* dpy, int button);

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Rect Screen() const;

    // The root's children, bottom to top.
    std::vector<XWindow> TopLevelWindows();
    // Top-level windows whose title (_NET_WM_NAME, else WM_NAME) is exactly
    // title, mapped or not; under a window manager that frames them, the
    // windows inside the frames.
    std::vector<XWindow> FindByTitle(const std::string& title);
    // Waits until a window with the title is viewable; none on time-out.
    std::optional<WindowInfo> WaitViewable(const std::string& title, Millis timeout);
    std::optional<WindowInfo> Info(XWindow w);
    std::optional<std::string> Title(XWindow w);
    std::optional<std::string> TextProperty(XWindow w, const std::string& atom);
    std::optional<SizeHints> NormalHints(XWindow w);
    std::vector<long> CardinalProperty(XWindow w, const std::string& atom);
    std::vector<std::string> Protocols(XWindow w);

    // Shows a window of this client's own over the rectangle, filled with the
    // colour (the nearest the screen has) and kept out of any window
    // manager's hands, as another program's window covering part of the
    // screen; 0 if it cannot be made. Uncover destroys it.
    XWindow Cover(const Rect& r, Rgb colour);
    void Uncover(XWindow cover);

    // Reads the screen's pixels in the rectangle, in 8-bit channels whatever
    // the screen's depth (a 5- or 6-bit channel is scaled up to 0..255).
    Picture Grab(const Rect& r);

    // Input through XTEST: real device events, as a user would make them.
    // Each result says whether it happened (see the functions above).
    [[nodiscard]] bool Focus(XWindow w);
    [[nodiscard]] bool MovePointer(int rootX, int rootY);
    [[nodiscard]] bool Button(int button, bool press);
    // Presses and releases the key that gives keysym, with Shift held if asked.
    [[nodiscard]] bool TapKey(unsigned long keysym, bool shift);
    // Presses or releases the key that gives keysym (a held key repeats at
    // the rate SetKeyRepeat gives).
    [[nodiscard]] bool Key(unsigned long keysym, bool press) { return harness::Key(dpy_, keysym, press); }
    // The server's key repeat for every keyboard: the first repeat after
    // delay, then one every interval.
    [[nodiscard]] bool SetKeyRepeat(Millis delay, Millis interval);
    // What the window manager sends for the close box.
    [[nodiscard]] bool SendDeleteRequest(XWindow w);

    // Confirmed input (see TapKeyInto and the functions after it).
    [[nodiscard]] bool WaitForFocus(XWindow w, Millis timeout) { return harness::WaitForFocus(dpy_, w, timeout); }
    [[nodiscard]] bool TypeKeyInto(XWindow w, unsigned long keysym, bool shift);
    [[nodiscard]] bool MovePointerTo(int rootX, int rootY) { return harness::MovePointerTo(dpy_, rootX, rootY); }
    [[nodiscard]] bool PressInto(XWindow w, int button) { return harness::PressInto(dpy_, w, button); }
    [[nodiscard]] bool ReleaseButton(int button) { return harness::ReleaseButton(dpy_, button); }
    // Waits until w is destroyed or unmapped; false on time-out.
    [[nodiscard]] bool WaitUntilGone(XWindow w, Millis timeout);
    // What a user dragging the frame asks for.
    void RequestResize(XWindow w, int width, int height);
    void Sync();

    // The connection itself, for what this client does not wrap.
    _XDisplay* Connection() const { return dpy_; }

private:
    _XDisplay* dpy_ = nullptr;
};

}  // namespace harness

#endif
