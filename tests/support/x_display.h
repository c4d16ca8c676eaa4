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

// An Xvfb server.
class XvfbServer : public XServer {
public:
    // A screen of width x height at depth 24; extraArguments go to Xvfb as
    // they are. Throws if the server does not come up.
    XvfbServer(int width, int height, bool withGlx, const std::string& logPath,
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

// Input through XTEST on any connection: real device events, as a user
// makes them, each seen by the server before the call returns. False if the
// server refused the request (or has no key for the keysym).
bool Focus(_XDisplay* dpy, XWindow w);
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
    // title, mapped or not.
    std::vector<XWindow> FindByTitle(const std::string& title);
    // Waits until a window with the title is viewable; none on time-out.
    std::optional<WindowInfo> WaitViewable(const std::string& title, Millis timeout);
    std::optional<WindowInfo> Info(XWindow w);
    std::optional<std::string> Title(XWindow w);
    std::optional<std::string> TextProperty(XWindow w, const std::string& atom);
    std::optional<SizeHints> NormalHints(XWindow w);
    std::vector<long> CardinalProperty(XWindow w, const std::string& atom);
    std::vector<std::string> Protocols(XWindow w);

    // Reads the screen's pixels in the rectangle.
    Picture Grab(const Rect& r);

    // Input through XTEST: real device events, as a user would make them.
    void Focus(XWindow w);
    void MovePointer(int rootX, int rootY);
    void Button(int button, bool press);
    // Presses and releases the key that gives keysym, with Shift held if asked.
    void TapKey(unsigned long keysym, bool shift);
    // What the window manager sends for the close box.
    void SendDeleteRequest(XWindow w);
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
