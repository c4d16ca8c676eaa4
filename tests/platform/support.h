// Helpers for the platform layer's tests: a private Xvfb, child processes and
// a second X connection that looks at the layer's windows from outside.
#ifndef QUELLSPAN_TESTS_PLATFORM_SUPPORT_H
#define QUELLSPAN_TESTS_PLATFORM_SUPPORT_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

// An Xvfb server on a display number it picks itself.
struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":N"
};

// Starts Xvfb with a 1280x1024x24 screen and the extra arguments; false if it
// did not come up within a few seconds.
bool StartXvfb(XvfbServer* server, const std::vector<std::string>& extraArguments = {});
// Starts Xephyr, nested in the server on hostDisplay, with the arguments
// (screens, +xinerama); false if it did not come up within a few seconds.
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

// A running child with its standard output and error readable.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};
Child SpawnProgram(const std::vector<std::string>& argv, const char* display);
// Reads the child's output until a whole line arrives or the time limit passes.
std::string ReadLine(const Child& child, int timeLimitSeconds);
// Waits for the child to end; false if it did not within the time limit (it is
// killed then).
bool WaitChild(Child* child, int timeLimitSeconds, RunResult* result);

// Finds a top-level window by its exact WM_NAME, waiting up to the limit.
Window FindWindowByName(Display* dpy, const std::string& name, int timeLimitSeconds);
// Runs xdotool with the arguments on the test server; true when it succeeded.
bool Xdotool(const std::vector<std::string>& arguments);

#endif
