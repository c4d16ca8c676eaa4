// The tests' own main: starts a private Xvfb, opens the layer on it and runs
// the tests.
// GoogleTest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "tests/platform/support.h"

#include "platform/x11/x11_platform.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <exception>
#include <optional>
#include <thread>

namespace {

// Filled in by XvfbEnvironment::SetUp before the first test. TestServer() hands out a reference to
// this one record, so its pid reads -1 again after TearDown.
XvfbServer testServer;
Display* observer = nullptr;

// Logs of the servers and programs the tests start.
const std::string& ScratchDir()
{
    // Built at the first call, so the directory exists only once something needs a log, and it
    // lasts until the program exits.
    static harness::TempDir dir("quellspan-platform-");
    return dir.Path();
}

std::string NextLog(const char* what)
{
    static int serial = 0;
    // The serial is shared by all kinds of log, so names never repeat within a run: the first
    // server gets 1-xvfb.log, and a program spawned next gets 2-out.log and 3-err.log.
    return ScratchDir() + "/" + std::to_string(++serial) + "-" + what + ".log";
}

std::vector<harness::EnvSetting> DisplaySetting(const char* display)
{
    if (display)
        return {{"DISPLAY", std::string(display)}};
    return {{"DISPLAY", std::nullopt}};
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts Xvfb before the first test and stops it after the last.
class XvfbEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(StartXvfb(&testServer)) << "Xvfb did not start";
        ASSERT_TRUE(QsX11OpenDisplay(testServer.display.c_str()));
        observer = XOpenDisplay(testServer.display.c_str());
        ASSERT_NE(observer, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp failed, so the observer may still be null
        // here.
        if (observer)
            XCloseDisplay(observer);
        // Both connections are closed before the server stops, because Xlib by default ends the
        // process when it finds a connection broken.
        QsX11CloseDisplay();
        StopXvfb(&testServer);
    }
};

// Fills in the record of a server started by the harness; false if it threw.
template <typename Start>
bool StartServer(XvfbServer* server, Start start)
{
    try {
        // On an exception the assignment does not happen, and the record keeps its earlier pid and
        // display.
        server->server = start();
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return false;
    }
    server->pid = server->server->Pid();
    server->display = server->server->Display();
    return true;
}

}  // namespace

bool StartXvfb(XvfbServer* server, const std::vector<std::string>& extraArguments)
{
    return StartServer(server, [&] {
        return std::make_shared<harness::XvfbServer>(1280, 1024, true, NextLog("xvfb"), extraArguments);
    });
}

bool StartXephyr(XvfbServer* server, const std::string& hostDisplay, const std::vector<std::string>& arguments)
{
    return StartServer(
        server, [&] { return std::make_shared<harness::XephyrServer>(hostDisplay, arguments, NextLog("xephyr")); });
}

void StopXvfb(XvfbServer* server)
{
    // The server object is shared, so it goes away here only if no copy of the record still holds
    // it. A second call does no harm.
    server->server.reset();
    server->pid = -1;
}

const XvfbServer& TestServer()
{
    return testServer;
}

Display* Observer()
{
    return observer;
}

Child SpawnProgram(const std::vector<std::string>& argv, const char* display)
{
    Child child;
    child.outPath = NextLog("out");
    child.errPath = NextLog("err");
    child.process =
        std::make_shared<harness::ChildProcess>(argv, DisplaySetting(display), child.outPath, -1, child.errPath);
    child.pid = child.process->Pid();
    return child;
}

std::string ReadLine(const Child& child, int timeLimitSeconds)
{
    std::string line = harness::WaitForLine(child.outPath, std::chrono::seconds(timeLimitSeconds), child.outRead);
    // After "ready\n" the offset grows by 6, so the next call starts behind that line. A time-out
    // returns an empty line and leaves the offset alone.
    child.outRead += line.size();
    return line;
}

bool WaitChild(Child* child, harness::Millis timeLimit, RunResult* result)
{
    std::optional<harness::ExitStatus> status = child->process->Wait(timeLimit);
    child->process->Kill();
    // An exit with 7 gives exited true and exitCode 7. Death by a signal gives false and -1 but
    // still returns true, while a time-out gives false and -1 and returns false.
    result->exited = status && status->exited;
    result->exitCode = result->exited ? status->code : -1;
    result->out = ReadFile(child->outPath);
    result->err = ReadFile(child->errPath);
    child->pid = -1;
    return status.has_value();
}

bool WaitChild(Child* child, int timeLimitSeconds, RunResult* result)
{
    return WaitChild(child, std::chrono::seconds(timeLimitSeconds), result);
}

RunResult RunProgram(const std::vector<std::string>& argv, const char* display, int timeLimitSeconds)
{
    RunResult result;
    Child child = SpawnProgram(argv, display);
    WaitChild(&child, timeLimitSeconds, &result);
    return result;
}

Window FindWindowByName(Display* dpy, const std::string& name, int timeLimitSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    // The body runs before the deadline is checked, so even a limit of 0 looks once.
    do {
        Window rootReturn, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = None;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &count)) {
            // XQueryTree lists children from the bottom of the stack up, so among windows of the
            // same name the lowest one is found.
            for (unsigned int i = 0; i < count && found == None; ++i) {
                char* windowName = nullptr;
                if (XFetchName(dpy, children[i], &windowName) && windowName) {
                    if (name == windowName)
                        found = children[i];
                    XFree(windowName);
                }
            }
            if (children)
                XFree(children);
        }
        if (found != None)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return None;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Writing to a server that has gone away then fails with an error instead of killing the test
    // program.
    signal(SIGPIPE, SIG_IGN);
    // GoogleTest takes ownership of the environment and deletes it.
    testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}

Watchdog::Watchdog(harness::Millis limit, std::string what)
{
    // Started in the body, when the mutex, condition and flag that the thread uses are already
    // constructed.
    thread_ = std::thread([this, limit, what = std::move(what)] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers spurious wake-ups and a destructor that sets done_ before this
        // thread starts waiting.
        if (!disarmed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "%s\n", what.c_str());
            std::fflush(stderr);
            // Ends the process at once while the guarded thread is still blocked, without running
            // destructors or TearDown.
            std::_Exit(1);
        }
    });
}

Watchdog::~Watchdog()
{
    {
        // The inner scope releases the mutex before the join; the waiting thread must take it
        // again to return, so joining with it held would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    disarmed_.notify_one();
    thread_.join();
}
