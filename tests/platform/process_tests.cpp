// The layer's main() and whole processes: exit codes, a missing display, a
// display without GLX, and the server going away under a waiting program.
// GoogleTest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "tests/platform/support.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const std::string probe = PLATFORM_PROBE;

// Processor time a process has used so far, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

TEST(ProcessTest, WinMainResultIsTheExitCode)
{
    RunResult r = RunProgram({probe, "exit", "7"}, TestServer().display.c_str(), 20);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.err, "");
}

// Without a reachable display the program says so in one line and exits 1.
struct NoDisplayCase {
    const char* display;  // null: DISPLAY unset
    const char* named;    // what the line must name
};

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, OneLineNamingTheDisplayAndExitCodeOne)
{
    RunResult r = RunProgram({probe, "exit", "0"}, GetParam().display, 20);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().named), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(ProcessTest, NoDisplayTest,
                         testing::Values(NoDisplayCase{nullptr, "DISPLAY"}, NoDisplayCase{":1987", "\":1987\""}));

TEST(ProcessTest, ChoosePixelFormatIsZeroOnADisplayWithoutGlx)
{
    XvfbServer server;
    ASSERT_TRUE(StartXvfb(&server, {"-extension", "GLX"}));
    RunResult without = RunProgram({probe, "choose"}, server.display.c_str(), 20);
    StopXvfb(&server);
    EXPECT_TRUE(without.exited);
    EXPECT_EQ(without.out, "0\n");

    RunResult with = RunProgram({probe, "choose"}, TestServer().display.c_str(), 20);
    EXPECT_TRUE(with.exited);
    EXPECT_GT(std::atoi(with.out.c_str()), 0) << with.out;
}

TEST(ProcessTest, WaitingProgramIdlesAndEndsWithAnErrorWhenTheServerGoesAway)
{
    XvfbServer server;
    ASSERT_TRUE(StartXvfb(&server));
    Child child = SpawnProgram({probe, "wait"}, server.display.c_str());
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ReadLine(child, 20), "ready\n");

    // Blocked in GetMessageA: the processor time hardly moves.
    long before = CpuTicks(child.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long used = CpuTicks(child.pid) - before;
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    EXPECT_LT(used, ticksPerSecond / 10);

    kill(server.pid, SIGKILL);
    RunResult r;
    bool ended = WaitChild(&child, 10, &r);
    StopXvfb(&server);
    EXPECT_TRUE(ended) << "the program hung after the server went away";
    EXPECT_TRUE(r.exited);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("lost the connection"), std::string::npos) << r.err;
}

}  // namespace
