// The layer's main() and whole processes: exit codes, a display without GLX,
// and the server going away under a waiting program. (Without a display at
// all, the program's one line and exit code are checked end to end, in
// tests/e2e.)
// GoogleTest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "tests/platform/support.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

const std::string kProbe = PLATFORM_PROBE;

TEST(ProcessTest, WinMainResultIsTheExitCode)
{
    RunResult r = RunProgram({kProbe, "exit", "7"}, TestServer().display.c_str(), 20);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.err, "");
}

TEST(ProcessTest, ChoosePixelFormatIsZeroOnADisplayWithoutGlx)
{
    XvfbServer server;
    ASSERT_TRUE(StartXvfb(&server, {"-extension", "GLX"}));
    RunResult without = RunProgram({kProbe, "choose"}, server.display.c_str(), 20);
    StopXvfb(&server);
    EXPECT_TRUE(without.exited);
    EXPECT_EQ(without.out, "0\n");

    RunResult with = RunProgram({kProbe, "choose"}, TestServer().display.c_str(), 20);
    EXPECT_TRUE(with.exited);
    EXPECT_GT(std::atoi(with.out.c_str()), 0) << with.out;
}

TEST(ProcessTest, WaitingProgramIdlesAndEndsWithAnErrorWhenTheServerGoesAway)
{
    XvfbServer server;
    ASSERT_TRUE(StartXvfb(&server));
    Child child = SpawnProgram({kProbe, "wait"}, server.display.c_str());
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ReadLine(child, 20), "ready\n");

    // Blocked in GetMessageA: the processor time hardly moves.
    std::optional<long> before = harness::CpuTicks(child.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::optional<long> after = harness::CpuTicks(child.pid);
    ASSERT_TRUE(before && after);
    long used = *after - *before;
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    EXPECT_LT(used, ticksPerSecond / 10);

    kill(server.pid, SIGKILL);
    RunResult r;
    bool ended = WaitChild(&child, harness::kExitAfterServerLoss, &r);
    StopXvfb(&server);
    EXPECT_TRUE(ended) << "the program hung after the server went away";
    EXPECT_TRUE(r.exited);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("lost the connection"), std::string::npos) << r.err;
}

}  // namespace
