// The Wayland side of the tests: a private headless sway (one 1920x1080
// output at a given scale), its window tree, pictures through grim and input
// through the compositor (swaymsg's seat cursor, wtype's virtual keyboard).
#ifndef QUELLSPAN_TESTS_SUPPORT_SWAY_SESSION_H
#define QUELLSPAN_TESTS_SUPPORT_SWAY_SESSION_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_display.h"

struct wl_display;
struct wl_proxy;

namespace harness {

// A toplevel as sway's tree shows it; rectangles in logical pixels.
struct SwayWindow {
    std::string name;  // the title
    std::string appId;
    std::string shell;  // "xdg_shell" or "xwayland"
    Rect rect;          // with the frame sway draws
    Rect content;       // the surface itself, on the output
    long pid = 0;
    bool focused = false;
    bool visible = false;  // shown on a visible workspace (not in the scratchpad)
};

class SwaySession {
public:
    // Starts sway on a headless output of 1920x1080 device pixels at the
    // scale (1.5 gives a 1280x720 logical output); workDir receives its log and the tools' output. sway will
    // not run as root: under root it runs as the user "nobody". With
    // xwayland, it starts its Xwayland at once (for X11 clients beside
    // Wayland ones, such as Orca). Throws if it does not come up.
    SwaySession(double scale, const std::string& workDir, bool xwayland = false);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // What a client needs to find this compositor (and no X display).
    std::vector<EnvSetting> ClientEnv() const;
    // The display of its Xwayland (":N"), which lets this process's user in;
    // throws without one.
    std::string XwaylandDisplay();
    double Scale() const { return scale_; }
    // True when the compositor announces wp_fractional_scale_v1 and
    // wp_viewporter, through which a client draws at a fractional scale.
    bool OffersFractionalScale() const { return fractionalScale_; }

    // Every xdg-shell or Xwayland toplevel in the tree.
    std::vector<SwayWindow> Windows();
    // The toplevel with the title, once it is mapped; none on time-out.
    std::optional<SwayWindow> WaitForWindow(const std::string& title, Millis timeout);
    // The picture of a logical rectangle, in device pixels (scale times its
    // size); with the pointer's image drawn in where asked.
    Picture Grab(const Rect& logical, bool withCursor = false);

    // Pointer input through a virtual pointer of the compositor's, in logical
    // coordinates of the output; the button is the left one. True if the
    // compositor took the request (a round trip came back), which does not
    // say which client received the event.
    bool MovePointer(int x, int y);
    bool Button(bool press);
    // Types the text with wtype; modifiers are wtype's names ("alt", "shift").
    // True if wtype succeeded; it does not say which client received the keys.
    bool Type(const std::string& text, const std::vector<std::string>& modifiers = {});
    // Presses and releases a named key ("Return", "Escape"); true as for Type.
    bool Key(const std::string& name);
    // Holds the named key down for the time in a wtype of its own, which
    // the process returned runs (it ends once the key is up again).
    std::unique_ptr<ChildProcess> HoldKey(const std::string& name, Millis hold);
    // Runs swaymsg with the arguments; its output, or none when it failed.
    std::optional<std::string> Message(const std::vector<std::string>& arguments);

    // Ends the compositor at once (SIGKILL), as a crash would: every client
    // loses its connection. Nothing above works afterwards.
    void Kill();

private:
    bool HoldVirtualPointer();

    double scale_;
    bool fractionalScale_ = false;
    std::string workDir_, runtimeDir_, waylandDisplay_, ipcSocket_;
    std::unique_ptr<TempDir> runtime_;  // XDG_RUNTIME_DIR, 0700
    std::unique_ptr<ChildProcess> sway_;
    ::wl_display* pointerConnection_ = nullptr;  // holds the virtual pointer
    ::wl_proxy* virtualPointer_ = nullptr;
    ::wl_proxy* virtualKeyboard_ = nullptr;  // holds the seat's keyboard capability
};

}  // namespace harness

#endif
