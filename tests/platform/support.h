// Helpers for the platform layer's tests, over the shared harness of
// tests/support: a private Xvfb, child processes and a second X connection
// that looks at the layer's windows from outside. Input goes through XTEST
// with the harness's functions on that connection (harness::TapKey,
// harness::MovePointer, harness::Button, harness::Focus).
#ifndef QUELLSPAN_TESTS_PLATFORM_SUPPORT_H
#define QUELLSPAN_TESTS_PLATFORM_SUPPORT_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_display.h"

// An X server (Xvfb, or Xephyr nested in one) on a display number it picks
// itself.
struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":N"
    std::shared_ptr<harness::XServer> server;
};

// Starts Xvfb with a 1280x1024x24 screen and the extra arguments; false if it
// did not come up within a few seconds.
bool StartXvfb(XvfbServer* server, const std::vector<std::string>& extraArguments = {});
// Starts Xephyr, nested in the server on hostDisplay, with the arguments
// (screens, their origins, +xinerama); false if it did not come up within a
// few seconds.
bool StartXephyr(XvfbServer* server, const std::string& hostDisplay, const std::vector<std::string>& arguments);
// Stops either kind of server.
void StopXvfb(XvfbServer* server);

// The server the in-process tests run on, and an observer connection to it.
const XvfbServer& TestServer();
Display* Observer();

// A program run to its end (or killed after the time limit).
struct RunResult {
    bool exited = false;  // false: killed at the time limit or by a signal
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs argv with DISPLAY set to display (unset when display is null).
RunResult RunProgram(const std::vector<std::string>& argv, const char* display, int timeLimitSeconds);

// A running child; its standard output and error go to files.
struct Child {
    pid_t pid = -1;
    std::shared_ptr<harness::ChildProcess> process;
    std::string outPath, errPath;
    mutable size_t outRead = 0;  // bytes of the output ReadLine has returned
};
Child SpawnProgram(const std::vector<std::string>& argv, const char* display);
// The child's next line of output, once a whole line has arrived; empty if
// none came within the time limit.
std::string ReadLine(const Child& child, int timeLimitSeconds);
// Waits for the child to end; false if it did not within the time limit (it is
// killed then).
bool WaitChild(Child* child, harness::Millis timeLimit, RunResult* result);
bool WaitChild(Child* child, int timeLimitSeconds, RunResult* result);

// Bounds a call that blocks until something arrives (GetMessageA,
// MessageBoxA): if it is still running when the limit passes, the test
// program ends with exit code 1 and the line what on standard error, instead
// of hanging until the test runner's own time-out. Disarmed when destroyed.
class Watchdog {
public:
    Watchdog(harness::Millis limit, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

// Finds a top-level window by its exact WM_NAME, waiting up to the limit.
Window FindWindowByName(Display* dpy, const std::string& name, int timeLimitSeconds);

#endif
