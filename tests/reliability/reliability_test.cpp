// The real viewer kept working under load, faults and bad input: an input
// storm, the X server dying under it, and the scripted session under
// AddressSanitizer + UndefinedBehaviorSanitizer and under valgrind memcheck.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/e2e/scenario.h"
#include "tests/reliability/viewer_session.h"

namespace reliability {
namespace {

using harness::Millis;

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The orientation, read with gdb, is finite and still a rotation.
void ExpectSaneOrientation(pid_t pid)
{
    std::string gdb;
    std::optional<std::vector<float>> m = ReadOrientation(pid, &gdb);
    ASSERT_TRUE(m) << "could not read ViewState.orientation with gdb:\n" << gdb;
    std::ostringstream values;
    for (float v : *m)
        values << v << ' ';
    EXPECT_LT(RotationDeparture(*m), 1e-4) << "orientation is not a rotation: " << values.str();
    // The fourth row and column of a rotation stay (0, 0, 0, 1).
    for (int i : {3, 7, 11, 12, 13, 14})
        EXPECT_EQ((*m)[i], 0.0f) << i << ": " << values.str();
    EXPECT_EQ((*m)[15], 1.0f) << values.str();
}

// ---------------------------------------------------------------------------
// Input storm

// A wide screen puts the pointer up to 7000 pixels right of the window (and
// 50 left of and above it) while the button holds the capture.
TEST(InputStorm, ThousandsOfRandomEventsLeaveTheViewerWorking)
{
    ViewerOptions options;
    options.screenWidth = 8000;
    options.program = QS_PROGRAM;
    ViewerSession s(options);
    ASSERT_NO_FATAL_FAILURE(s.PassNotice());
    const harness::Rect c = s.Client();
    ASSERT_EQ(c.width, 972);
    const pid_t pid = s.Process().Pid();
    harness::XClient& x = s.X();

    const unsigned seed = 20240917;
    std::mt19937 random(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const unsigned long harmlessKeys[] = {XK_f, XK_j,     XK_k, XK_p,    XK_a,   XK_z,
                                          XK_q, XK_space, XK_1, XK_Left, XK_Tab, XK_F1};
    bool held = false;
    auto storm = [&](int events) {
        for (int i = 0; i < events; ++i) {
            if (i % 4 == 0)
                std::this_thread::sleep_for(Millis(2));  // a few seconds in all
            int kind = uniform(0, 99);
            if (kind < 50) {
                if (uniform(0, 2) == 0) {
                    x.MovePointer(uniform(0, 7999), uniform(0, 1079));  // anywhere, mostly far outside
                } else {
                    x.MovePointer(c.x + uniform(0, c.width - 1), c.y + uniform(0, c.height - 1));
                }
            } else if (kind < 70) {
                x.Button(1, !held);
                held = !held;
            } else if (kind < 75) {
                int button = uniform(2, 3);
                x.Button(button, true);
                x.Button(button, false);
            } else {
                s.Key(harmlessKeys[uniform(0, (int)(sizeof harmlessKeys / sizeof *harmlessKeys) - 1)],
                      uniform(0, 3) == 0);
            }
        }
    };

    // A first storm reaches every kind of frame (fog on and off, dragging and
    // still); memory is measured after it and after the main storm.
    storm(600);
    s.Key(XK_f);
    s.Key(XK_f);
    std::this_thread::sleep_for(Millis(500));
    const long rssBefore = harness::StatusKb(pid, "VmRSS");
    const auto started = std::chrono::steady_clock::now();
    storm(3000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (held)
        x.Button(1, false);
    ASSERT_TRUE(s.Process().Running()) << "the viewer died in the storm\n" << s.Log();
    std::optional<harness::Picture> still = s.WaitUntilStill(Millis(20000));
    ASSERT_TRUE(still) << "the picture keeps changing after the storm";
    const long rssAfter = harness::StatusKb(pid, "VmRSS");
    std::cout << "3000 events in " << seconds << " s (seed " << seed << "); resident " << rssBefore << " kB before, "
              << rssAfter << " kB after\n";
    RecordProperty("rss_growth_kb", (int)(rssAfter - rssBefore));
    EXPECT_LT(rssAfter - rssBefore, 8 * 1024) << "resident memory grew in the storm";

    ASSERT_NO_FATAL_FAILURE(ExpectSaneOrientation(pid));

    // A sane picture: one of the two backgrounds, with the figure on it (its
    // thin tubes and the globe's lines cover a few per cent of the window).
    harness::Rgb background = harness::DominantColour(*still);
    ASSERT_TRUE(background == e2e::kDarkBackground || background == e2e::kFogBackground)
        << "background " << harness::ToString(background);
    const long area = (long)still->width * still->height;
    const long figure = PixelsOtherThan(*still, background);
    EXPECT_GT(figure, area / 100) << "the figure is missing";
    EXPECT_LT(figure, area / 2) << "the picture is not the figure on its background";

    // The window still answers: f switches the background, Esc ends with 0.
    const harness::Rgb other = background == e2e::kDarkBackground ? e2e::kFogBackground : e2e::kDarkBackground;
    s.Key(XK_f);
    bool switched = false;
    for (int i = 0; i < 100 && !switched; ++i) {
        std::this_thread::sleep_for(Millis(100));
        switched = harness::DominantColour(s.Grab()) == other;
    }
    EXPECT_TRUE(switched) << "f no longer switches the background";
    s.Key(XK_Escape);
    std::optional<harness::ExitStatus> status = s.Process().Wait(Millis(10000));
    ASSERT_TRUE(status) << "Esc did not end the viewer";
    EXPECT_TRUE(status->exited && status->code == 0) << harness::Describe(*status) << "\n" << s.Log();
}

// ---------------------------------------------------------------------------
// Losing the X server

struct ServerLossCase {
    const char* name;
    bool stopSpinFirst;  // still, blocked waiting for messages, or spinning
};

class ServerLoss : public ::testing::TestWithParam<ServerLossCase> {};

TEST_P(ServerLoss, EndsWithinASecondWithAFailureCode)
{
    ViewerOptions options;
    options.program = QS_PROGRAM;
    ViewerSession s(options);
    ASSERT_NO_FATAL_FAILURE(s.PassNotice());
    ASSERT_TRUE(s.WaitForChange(Millis(20000))) << "no frames";
    if (GetParam().stopSpinFirst) {
        s.MoveTo(s.Client().width / 2, s.Client().height / 2);
        s.X().Button(1, true);
        s.X().Button(1, false);
        ASSERT_TRUE(s.WaitUntilStill(Millis(20000))) << "still spinning after a click";
    }
    const pid_t pid = s.Process().Pid();
    s.DropClient();
    s.Server().Kill();
    const auto killed = std::chrono::steady_clock::now();
    std::optional<harness::ExitStatus> status = s.Process().Wait(harness::kExitAfterServerLoss);
    if (!status) {
        // Too slow or hung: tell which, and whether it burns the processor.
        std::optional<long> ticks0 = harness::CpuTicks(pid);
        status = s.Process().Wait(Millis(3000));
        std::optional<long> ticks1 = harness::CpuTicks(pid);
        const auto ms = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - killed).count();
        FAIL() << "still running " << harness::kExitAfterServerLoss.count() << " ms after the X server died; "
               << (status ? "ended after " + std::to_string(ms) + " ms"
                          : "still running after " + std::to_string(ms) + " ms, CPU ticks in the last 3 s: " +
                                std::to_string(ticks0 && ticks1 ? *ticks1 - *ticks0 : -1))
               << "\n"
               << s.Log();
    }
    const auto ms = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - killed).count();
    RecordProperty("ms_to_exit", (int)ms);
    EXPECT_TRUE(status->exited && status->code != 0) << "ended with " << harness::Describe(*status) << "\n" << s.Log();
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerLoss,
                         ::testing::Values(ServerLossCase{"Spinning", false}, ServerLossCase{"Still", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The scripted session under checking tools

// Start, spin, drag (through points outside the window), f while dragging,
// release, Esc: exit code 0. Limits are wide for slow checkers.
void ScriptedSession(ViewerSession& s, Millis limit, Millis quiet)
{
    ASSERT_NO_FATAL_FAILURE(s.PassNotice());
    ASSERT_TRUE(s.WaitForChange(limit)) << "no spinning frames\n" << s.Log();
    const int w = s.Client().width, h = s.Client().height;
    s.MoveTo(w / 2, h / 2);
    s.X().Button(1, true);
    const int path[][2] = {{w / 2 + 40, h / 2}, {w / 2 + 80, h / 2 + 30}, {w + 200, h / 2}, {-40, -40}, {w / 3, h / 3}};
    for (const auto& p : path) {
        s.MoveTo(p[0], p[1]);
        std::this_thread::sleep_for(Millis(50));
    }
    s.Key(XK_f);
    std::this_thread::sleep_for(Millis(200));
    s.X().Button(1, false);
    bool fog = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fog && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(Millis(200));
        fog = harness::DominantColour(s.Grab()) == e2e::kFogBackground;
    }
    EXPECT_TRUE(fog) << "f was not taken";
    ASSERT_TRUE(s.WaitUntilStill(limit, quiet)) << "the picture does not settle after the release";
    s.Key(XK_Escape);
    std::optional<harness::ExitStatus> status = s.Process().Wait(limit);
    ASSERT_TRUE(status) << "Esc did not end the viewer\n" << s.Log();
    EXPECT_TRUE(status->exited && status->code == 0) << harness::Describe(*status) << "\n" << s.Log();
}

// The debug preset's program: AddressSanitizer (with LeakSanitizer) and
// UndefinedBehaviorSanitizer, which aborts on the first finding.
TEST(Session, UnderSanitizers)
{
    const char* program = std::getenv("QS_SANITIZED_PROGRAM");
    ASSERT_TRUE(program && *program) << "QS_SANITIZED_PROGRAM names no program";
    ViewerOptions options;
    options.program = program;
    options.env = {{"ASAN_OPTIONS", std::string("detect_leaks=1:exitcode=23")},
                   {"LSAN_OPTIONS", "suppressions=" QS_SUPPRESSIONS_DIR "/lsan.supp:print_suppressions=0"},
                   {"UBSAN_OPTIONS", std::string("print_stacktrace=1:halt_on_error=1")},
                   // LeakSanitizer stops every thread of the process for its
                   // check at exit; on a loaded machine its tracer has crashed
                   // while llvmpipe's worker threads were winding down. Mesa
                   // renders on the program's own thread with this setting.
                   {"LP_NUM_THREADS", "0"}};
    ViewerSession s(options);
    ASSERT_NO_FATAL_FAILURE(ScriptedSession(s, Millis(60000), Millis(1000)));
    const std::string log = FileText(s.LogPath());
    EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("LeakSanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

// The release program under valgrind's memcheck: no errors, and no leak that
// starts in our code (what Mesa and Xlib keep by themselves is suppressed).
TEST(Session, UnderMemcheck)
{
    ViewerOptions options;
    options.program = QS_PROGRAM;
    options.wrapper = {"valgrind",
                       "--tool=memcheck",
                       "--error-exitcode=42",
                       "--leak-check=full",
                       "--show-leak-kinds=definite",
                       "--errors-for-leak-kinds=definite",
                       "--num-callers=40",
                       "--keep-debuginfo=yes",
                       "--suppressions=" QS_SUPPRESSIONS_DIR "/valgrind.supp"};
    options.startLimit = Millis(180000);
    ViewerSession s(options);
    ASSERT_NO_FATAL_FAILURE(ScriptedSession(s, Millis(300000), Millis(5000)));
    const std::string log = FileText(s.LogPath());
    EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
}

}  // namespace
}  // namespace reliability
