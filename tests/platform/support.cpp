// The tests' own main: starts a private Xvfb, opens the layer on it and runs
// the tests.
// GoogleTest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "tests/platform/support.h"

#include "platform/x11/x11_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

XvfbServer testServer;
Display* observer = nullptr;

// Milliseconds left until a deadline, at least 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Builds a null-terminated argument vector for exec.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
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
        if (observer)
            XCloseDisplay(observer);
        QsX11CloseDisplay();
        StopXvfb(&testServer);
    }
};

}  // namespace

// Starts an X server program that reports its display number on -displayfd,
// with DISPLAY set to hostDisplay for a nested one.
static bool StartDisplayServer(XvfbServer* server, const std::string& program,
                               const std::vector<std::string>& arguments, const char* hostDisplay)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::vector<std::string> argv = {program, "-displayfd", std::to_string(fds[1])};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args = ArgumentVector(argv);
    std::string host = hostDisplay ? hostDisplay : "";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setpgid(0, 0);
        if (hostDisplay)
            setenv("DISPLAY", host.c_str(), 1);
        execvp(program.c_str(), args.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
            break;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    server->pid = pid;
    server->display = ":" + number;
    return true;
}

bool StartXvfb(XvfbServer* server, const std::vector<std::string>& extraArguments)
{
    std::vector<std::string> arguments = {"-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    return StartDisplayServer(server, "Xvfb", arguments, nullptr);
}

bool StartXephyr(XvfbServer* server, const std::string& hostDisplay, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {"-nolisten", "tcp"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return StartDisplayServer(server, "Xephyr", all, hostDisplay.c_str());
}

void StopXvfb(XvfbServer* server)
{
    if (server->pid <= 0)
        return;
    kill(server->pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(server->pid, nullptr, WNOHANG) == 0) {
        if (MillisecondsLeft(deadline) == 0) {
            kill(server->pid, SIGKILL);
            waitpid(server->pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return child;
    std::vector<char*> args = ArgumentVector(argv);
    std::string displayValue = display ? display : "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        if (display)
            setenv("DISPLAY", displayValue.c_str(), 1);
        else
            unsetenv("DISPLAY");
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    child.pid = pid;
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Appends what a descriptor has to the string; false at its end.
static bool ReadSome(int fd, std::string* into)
{
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into->append(buffer, static_cast<size_t>(n));
    return true;
}

std::string ReadLine(const Child& child, int timeLimitSeconds)
{
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    while (line.find('\n') == std::string::npos) {
        pollfd p = {child.out, POLLIN, 0};
        if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0)
            break;
        char c;
        if (read(child.out, &c, 1) != 1)
            break;
        line += c;
    }
    return line;
}

bool WaitChild(Child* child, int timeLimitSeconds, RunResult* result)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd p[2] = {{outOpen ? child->out : -1, POLLIN, 0}, {errOpen ? child->err : -1, POLLIN, 0}};
        int left = MillisecondsLeft(deadline);
        if (left == 0 || poll(p, 2, left) <= 0)
            break;
        if (outOpen && p[0].revents)
            outOpen = ReadSome(child->out, &result->out);
        if (errOpen && p[1].revents)
            errOpen = ReadSome(child->err, &result->err);
    }
    int status = 0;
    bool ended = false;
    while (!(ended = waitpid(child->pid, &status, WNOHANG) == child->pid) && MillisecondsLeft(deadline) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended) {
        kill(child->pid, SIGKILL);
        waitpid(child->pid, &status, 0);
    }
    close(child->out);
    close(child->err);
    child->pid = -1;
    result->exited = ended && WIFEXITED(status);
    result->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

RunResult RunProgram(const std::vector<std::string>& argv, const char* display, int timeLimitSeconds)
{
    RunResult result;
    Child child = SpawnProgram(argv, display);
    if (child.pid > 0)
        WaitChild(&child, timeLimitSeconds, &result);
    return result;
}

Window FindWindowByName(Display* dpy, const std::string& name, int timeLimitSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    do {
        Window rootReturn, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = None;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &count)) {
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
    } while (MillisecondsLeft(deadline) > 0);
    return None;
}

bool Xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunResult result = RunProgram(argv, TestServer().display.c_str(), 10);
    return result.exited && result.exitCode == 0;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    signal(SIGPIPE, SIG_IGN);
    testing::AddGlobalTestEnvironment(new XvfbEnvironment);
    return RUN_ALL_TESTS();
}
