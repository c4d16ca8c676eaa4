// The viewer under test on a private X server: start it (optionally under a
// wrapper such as valgrind), pass the notice, find its window, read its
// state from outside.
#ifndef QUELLSPAN_TESTS_RELIABILITY_VIEWER_SESSION_H
#define QUELLSPAN_TESTS_RELIABILITY_VIEWER_SESSION_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/scenario.h"
#include "tests/support/child_process.h"
#include "tests/support/x_display.h"

namespace reliability {

using harness::Millis;

struct ViewerOptions {
    int screenWidth = 1920;
    int screenHeight = 1080;
    bool glx = true;  // without GLX the viewer can find no pixel format
    std::string program;
    std::vector<std::string> wrapper;  // put in front of the program, e.g. valgrind
    std::vector<harness::EnvSetting> env;
    Millis startLimit = e2e::kStartLimit;  // notice and window each
};

class ViewerSession {
public:
    explicit ViewerSession(const ViewerOptions& options);
    ~ViewerSession();

    // Waits for the notice, closes it, waits for the main window. Fails the
    // test (fatally) if either does not come.
    void PassNotice();
    // Waits until a box with the caption is shown and has the keyboard focus;
    // fails the test (fatally) if it does not come.
    void WaitForBox(const std::string& caption);

    harness::XClient& X() { return *x_; }
    harness::XvfbServer& Server() { return *server_; }
    harness::ChildProcess& Process() { return *process_; }
    const harness::Rect& Client() const { return client_; }
    harness::XWindow MainWindow() const { return window_; }
    std::string Log() const { return harness::Tail(logPath_, 6000); }
    std::string LogPath() const { return logPath_; }
    std::string WorkDir() const { return dir_.Path(); }

    // Closes our own connection (before the server is killed).
    void DropClient() { x_.reset(); }

    // The picture in the window, and waiting until it changes or settles.
    harness::Picture Grab() { return x_->Grab(client_); }
    bool WaitForChange(Millis limit);
    // Still: unchanged over quiet (longer for slow checkers).
    std::optional<harness::Picture> WaitUntilStill(Millis limit, Millis quiet = Millis(400));

    // Input at client coordinates of the window, each true only once it is
    // seen to have arrived (tests/support/x_display.h).
    [[nodiscard]] bool MoveTo(int x, int y) { return x_->MovePointerTo(client_.x + x, client_.y + y); }
    [[nodiscard]] bool Press() { return x_->PressInto(window_, 1); }
    [[nodiscard]] bool Release() { return x_->ReleaseButton(1); }
    // A click at the point: press and release there.
    [[nodiscard]] bool Click(int x, int y);
    // The key reaches the window, which has kept the focus it took.
    [[nodiscard]] bool Key(unsigned long keysym, bool shift = false);

private:
    ViewerOptions options_;
    harness::TempDir dir_{"quellspan-reliability-"};
    std::string logPath_;
    std::unique_ptr<harness::XvfbServer> server_;
    std::unique_ptr<harness::XClient> x_;
    std::unique_ptr<harness::ChildProcess> process_;
    harness::Rect client_;
    harness::XWindow window_ = 0;
};

// ViewState.orientation read from the running process with gdb in batch
// mode; none if it cannot be read. The process stops for the moment of the
// reading only.
std::optional<std::vector<float>> ReadOrientation(pid_t pid, std::string* gdbOutput);

// Why gdb could not attach, if its output says the system refused it
// (ptrace restricted: Yama's ptrace_scope, a container without the
// capability or with a seccomp filter); empty otherwise.
std::string PtraceRefusal(const std::string& gdbOutput);

// How far the upper 3x3 of a column-order matrix is from orthonormal (largest
// deviation of a column dot product from the identity's), infinity if any
// element is not finite.
double RotationDeparture(const std::vector<float>& m);

// Pixels of the picture that are not the colour.
long PixelsOtherThan(const harness::Picture& p, harness::Rgb colour);

}  // namespace reliability

#endif
