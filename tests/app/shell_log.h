// The shell's tests run the real application objects over the real Win32
// core and the scripted null driver. The linker routes the Win32 calls
// through recording wrappers (--wrap), which log each call and hand it on to
// the core unchanged; the scene's entry points are stand-ins that log too.
#ifndef QUELLSPAN_TESTS_APP_SHELL_LOG_H
#define QUELLSPAN_TESTS_APP_SHELL_LOG_H

#include <functional>
#include <string>
#include <vector>

#include "tests/core/null_driver.h"

struct ShellLog {
    std::vector<std::string> calls;  // one line per call, in order
    int frames = 0;
    std::function<void(int)> onFrame;  // runs inside DrawFrame with the frame number
    HWND created = nullptr;            // the last window CreateWindowExA made
    // A result the wrappers inject: the call named here is logged but not
    // handed on, and returns failValue instead (wglMakeCurrent only when it
    // makes a context current).
    std::string failCall;
    long failValue = 0;
};

extern ShellLog shellLog;

// Appends a line to the log.
void ShellRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool Called(const std::string& prefix);
// True, with the value to return, when the call is the one to fail.
bool Injected(const char* call, long* value);
int CountCalls(const std::string& prefix);

// Types a key on the window as the driver would report it: key-down with
// its character, then key-up.
void TypeKey(HWND hwnd, WPARAM vk, unsigned char character);

#endif
