// The real viewer kept working under load, faults and bad input: an input
// storm, the X server dying under it, and the scripted session under
// AddressSanitizer + UndefinedBehaviorSanitizer and under valgrind memcheck;
// and the sense in which a drag turns the figure.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/e2e/scenario.h"
#include "tests/reliability/viewer_session.h"
#include "tests/support/wait.h"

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

// The orientation read with gdb; fails the test if it cannot be read, skips
// it (saying why) where the system does not let gdb attach.
std::optional<std::vector<float>> Orientation(pid_t pid)
{
    std::string gdb;
    std::optional<std::vector<float>> m = ReadOrientation(pid, &gdb);
    if (m)
        return m;
    const std::string refusal = PtraceRefusal(gdb);
    if (!refusal.empty()) {
        [&] { GTEST_SKIP() << refusal; }();
    } else {
        ADD_FAILURE() << "could not read ViewState.orientation with gdb:\n" << gdb;
    }
    return std::nullopt;
}

// The orientation, read with gdb, is finite and still a rotation.
void ExpectSaneOrientation(pid_t pid)
{
    std::optional<std::vector<float>> m = Orientation(pid);
    if (!m)
        return;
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
            // Events anywhere, so the pointer's arrival is what can be
            // confirmed; every key must reach the window, which keeps the focus.
            if (kind < 50) {
                if (uniform(0, 2) == 0) {
                    ASSERT_TRUE(x.MovePointerTo(uniform(0, 7999), uniform(0, 1079)));  // mostly far outside
                } else {
                    ASSERT_TRUE(x.MovePointerTo(c.x + uniform(0, c.width - 1), c.y + uniform(0, c.height - 1)));
                }
            } else if (kind < 70) {
                ASSERT_TRUE(x.Button(1, !held));
                held = !held;
            } else if (kind < 75) {
                int button = uniform(2, 3);
                ASSERT_TRUE(x.Button(button, true) && x.Button(button, false));
            } else {
                const unsigned long key =
                    harmlessKeys[uniform(0, (int)(sizeof harmlessKeys / sizeof *harmlessKeys) - 1)];
                ASSERT_TRUE(s.Key(key, uniform(0, 3) == 0)) << "key " << key << " did not reach the window";
            }
        }
    };

    // A first storm reaches every kind of frame (fog on and off, dragging and
    // still); memory is measured after it and after the main storm.
    ASSERT_NO_FATAL_FAILURE(storm(600));
    ASSERT_TRUE(s.Key(XK_f) && s.Key(XK_f));
    // The memory is measured once the viewer has caught up with the storm:
    // its picture settles when no input waits any more (the storm's first
    // click stopped the spin for good).
    ASSERT_TRUE(s.WaitUntilStill(Millis(20000))) << "the picture keeps changing after the first storm\n" << s.Log();
    const long rssBefore = harness::StatusKb(pid, "VmRSS");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(storm(3000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (held) {
        ASSERT_TRUE(x.ReleaseButton(1));
    }
    ASSERT_TRUE(s.Process().Running()) << "the viewer died in the storm\n" << s.Log();
    std::optional<harness::Picture> still = s.WaitUntilStill(Millis(20000));
    ASSERT_TRUE(still) << "the picture keeps changing after the storm";
    const long rssAfter = harness::StatusKb(pid, "VmRSS");
    std::cout << "3000 events in " << seconds << " s (seed " << seed << "); resident " << rssBefore << " kB before, "
              << rssAfter << " kB after\n";
    RecordProperty("rss_growth_kb", (int)(rssAfter - rssBefore));
    EXPECT_LT(rssAfter - rssBefore, 8 * 1024) << "resident memory grew in the storm";

    ExpectSaneOrientation(pid);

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
    ASSERT_TRUE(s.Key(XK_f)) << "f did not reach the window";
    const harness::Polled<harness::Rgb> switched = harness::PollUntil(
        harness::kConditionLimit, [&] { return harness::DominantColour(s.Grab()); },
        [&](harness::Rgb seen) { return seen == other; }, Millis(100));
    EXPECT_TRUE(switched) << "f no longer switches the background: it is still " << harness::ToString(switched.last)
                          << " after " << harness::kConditionLimit.count() << " ms";
    ASSERT_TRUE(s.Key(XK_Escape)) << "Esc did not reach the window";
    std::optional<harness::ExitStatus> status = s.Process().Wait(Millis(10000));
    ASSERT_TRUE(status) << "Esc did not end the viewer";
    EXPECT_TRUE(status->exited && status->code == 0) << harness::Describe(*status) << "\n" << s.Log();
}

// ---------------------------------------------------------------------------
// Losing the X server

// What the viewer is doing when its X server goes.
enum class Showing { kNotice, kErrorBox, kSpinning, kStill };

struct ServerLossCase {
    const char* name;
    Showing showing;
};

class ServerLoss : public ::testing::TestWithParam<ServerLossCase> {};

// The viewer ends with a failure code and one clear line, not a hang, a spin
// or a crash, whatever it shows: the notice and the error box wait in their
// own loops, the still window waits for messages, the spinning one draws.
TEST_P(ServerLoss, EndsWithAFailureCodeAndSaysWhy)
{
    const Showing showing = GetParam().showing;
    ViewerOptions options;
    options.program = QS_PROGRAM;
    options.glx = showing != Showing::kErrorBox;  // no pixel format: the error box
    ViewerSession s(options);
    if (showing == Showing::kNotice) {
        ASSERT_NO_FATAL_FAILURE(s.WaitForBox(e2e::kNoticeCaption));
    } else if (showing == Showing::kErrorBox) {
        std::optional<harness::WindowInfo> notice = s.X().WaitViewable(e2e::kNoticeCaption, e2e::kStartLimit);
        ASSERT_TRUE(notice) << "no notice\n" << s.Log();
        ASSERT_TRUE(s.X().SendDeleteRequest(notice->id));
        ASSERT_NO_FATAL_FAILURE(s.WaitForBox(e2e::kErrorCaption));
    } else {
        ASSERT_NO_FATAL_FAILURE(s.PassNotice());
        ASSERT_TRUE(s.WaitForChange(Millis(20000))) << "no frames";
        if (showing == Showing::kStill) {
            ASSERT_TRUE(s.Click(s.Client().width / 2, s.Client().height / 2)) << "the click did not reach the window";
            ASSERT_TRUE(s.WaitUntilStill(Millis(20000))) << "still spinning after a click";
        }
    }
    const pid_t pid = s.Process().Pid();
    const long logBefore = (long)FileText(s.LogPath()).size();
    s.DropClient();
    const auto killed = std::chrono::steady_clock::now();
    s.Server().Kill();
    std::optional<harness::ExitStatus> status = s.Process().Wait(harness::kExitAfterServerLoss);
    const auto ms = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - killed).count();
    if (!status) {
        // Hung or spinning: tell which.
        std::optional<long> ticks0 = harness::CpuTicks(pid);
        std::this_thread::sleep_for(Millis(1000));
        std::optional<long> ticks1 = harness::CpuTicks(pid);
        FAIL() << "still running " << ms << " ms after the X server died; CPU ticks in the last second: "
               << (ticks0 && ticks1 ? *ticks1 - *ticks0 : -1) << "\n"
               << s.Log();
    }
    // How long it took is the benchmark's to report; here only that it ended.
    RecordProperty("ms_to_exit", (int)ms);
    EXPECT_TRUE(status->exited && status->code != 0) << "ended with " << harness::Describe(*status) << "\n" << s.Log();
    // One line about the lost display, and nothing else, since then.
    const std::string said = FileText(s.LogPath()).substr((size_t)logBefore);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "not one line: " << said;
    EXPECT_NE(said.find("display"), std::string::npos) << "the line does not name the display: " << said;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerLoss,
                         ::testing::Values(ServerLossCase{"Notice", Showing::kNotice},
                                           ServerLossCase{"ErrorBox", Showing::kErrorBox},
                                           ServerLossCase{"Spinning", Showing::kSpinning},
                                           ServerLossCase{"Still", Showing::kStill}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The sense of a drag

// A drag over the trackball carries the hemisphere point under the mouse
// from a to b by a positive turn about a x b (right-hand rule), about an
// axis fixed to the viewer (x right, y up, z towards the viewer). Left to
// right through the middle: a = (-s, 0, c), b = (s, 0, c), so a x b =
// (0, 2sc, 0), a turn about +y, the near side of the figure going right.
// Top to bottom: a = (0, s, c), b = (0, -s, c), so a x b = (2sc, 0, 0), a
// turn about +x, the near side going down. An inverted or swapped trackball
// turns about -y, -x or the other axis.
struct DragCase {
    const char* name;
    double from[2], to[2];  // fractions of the client area's width and height
    double axis[3];         // the turn's axis in eye space
};

class DragSense : public ::testing::TestWithParam<DragCase> {};

// The turn from one orientation to the next (R = after * before^T): its
// angle in degrees and its unit axis, from R's skew-symmetric part.
void TurnBetween(const std::vector<float>& before, const std::vector<float>& after, double* degrees, double axis[3])
{
    // Column order: element (row i, column k) is m[4k + i].
    auto r = [&](int i, int j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k)
            sum += (double)after[4 * k + i] * before[4 * k + j];
        return sum;
    };
    const double skew[3] = {r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1)};
    const double length = std::sqrt(skew[0] * skew[0] + skew[1] * skew[1] + skew[2] * skew[2]);
    const double cosine = (r(0, 0) + r(1, 1) + r(2, 2) - 1) / 2;
    *degrees = std::atan2(length / 2, cosine) * 180 / M_PI;
    for (int k = 0; k < 3; ++k)
        axis[k] = length > 0 ? skew[k] / length : 0;
}

TEST_P(DragSense, TheFigureTurnsTheWayTheMouseGoes)
{
    const DragCase& c = GetParam();
    ViewerOptions options;
    options.program = QS_PROGRAM;
    ViewerSession s(options);
    ASSERT_NO_FATAL_FAILURE(s.PassNotice());
    const int w = s.Client().width, h = s.Client().height;
    // Still first, so that only the drag turns the figure.
    ASSERT_TRUE(s.Click(w / 2, h / 2)) << "the click did not reach the window";
    ASSERT_TRUE(s.WaitUntilStill(Millis(20000))) << "still spinning after a click";
    std::optional<std::vector<float>> before = Orientation(s.Process().Pid());
    if (!before)
        return;

    const int steps = 12;
    auto point = [&](int i, int k) {
        const double f = c.from[k] + (c.to[k] - c.from[k]) * i / steps;
        return (int)std::lround(f * (k == 0 ? w : h));
    };
    ASSERT_TRUE(s.MoveTo(point(0, 0), point(0, 1)) && s.Press()) << "the press did not reach the window";
    for (int i = 1; i <= steps; ++i) {
        ASSERT_TRUE(s.MoveTo(point(i, 0), point(i, 1)));
        std::this_thread::sleep_for(Millis(40));
    }
    ASSERT_TRUE(s.Release());
    ASSERT_TRUE(s.WaitUntilStill(Millis(20000))) << "still turning after the release";
    std::optional<std::vector<float>> after = Orientation(s.Process().Pid());
    if (!after)
        return;

    double degrees = 0, axis[3];
    TurnBetween(*before, *after, &degrees, axis);
    RecordProperty("degrees", (int)std::lround(degrees));
    std::ostringstream turn;
    turn << degrees << " degrees about (" << axis[0] << ", " << axis[1] << ", " << axis[2] << ")";
    EXPECT_GT(degrees, 10.0) << "the drag hardly turned the figure: " << turn.str();
    const double along = axis[0] * c.axis[0] + axis[1] * c.axis[1] + axis[2] * c.axis[2];
    EXPECT_GT(along, std::cos(15 * M_PI / 180)) << "turned " << turn.str() << ", expected a positive turn about ("
                                                << c.axis[0] << ", " << c.axis[1] << ", " << c.axis[2] << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, DragSense,
                         ::testing::Values(DragCase{"LeftToRight", {0.3, 0.5}, {0.7, 0.5}, {0, 1, 0}},
                                           DragCase{"TopToBottom", {0.5, 0.3}, {0.5, 0.7}, {1, 0, 0}}),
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
    ASSERT_TRUE(s.MoveTo(w / 2, h / 2) && s.Press()) << "the press did not reach the window";
    const int path[][2] = {{w / 2 + 40, h / 2}, {w / 2 + 80, h / 2 + 30}, {w + 200, h / 2}, {-40, -40}, {w / 3, h / 3}};
    for (const auto& p : path) {
        ASSERT_TRUE(s.MoveTo(p[0], p[1]));
        std::this_thread::sleep_for(Millis(50));
    }
    ASSERT_TRUE(s.Key(XK_f)) << "f did not reach the window";
    // f is taken while the button is still held: the fog shows before the
    // release.
    auto background = [&] { return harness::DominantColour(s.Grab()); };
    auto fog = [](harness::Rgb seen) { return seen == e2e::kFogBackground; };
    harness::Polled<harness::Rgb> seen = harness::PollUntil(limit, background, fog, Millis(200));
    EXPECT_TRUE(seen) << "f was not taken while dragging: the background is " << harness::ToString(seen.last)
                      << " after " << limit.count() << " ms\n"
                      << s.Log();
    ASSERT_TRUE(s.Release());
    std::optional<harness::Picture> still = s.WaitUntilStill(limit, quiet);
    ASSERT_TRUE(still) << "the picture does not settle after the release\n" << s.Log();
    EXPECT_EQ(harness::DominantColour(*still), e2e::kFogBackground) << "the fog went with the release";
    ASSERT_TRUE(s.Key(XK_Escape)) << "Esc did not reach the window";
    std::optional<harness::ExitStatus> status = s.Process().Wait(limit);
    ASSERT_TRUE(status) << "Esc did not end the viewer\n" << s.Log();
    EXPECT_TRUE(status->exited && status->code == 0) << harness::Describe(*status) << "\n" << s.Log();
}

// An existing file named by the environment variable, or none (failing the
// test, saying which variable).
std::optional<std::string> ExistingFileFromEnv(const char* name)
{
    const char* path = std::getenv(name);
    if (path == nullptr || *path == '\0' || access(path, R_OK) != 0) {
        ADD_FAILURE() << name << " names no readable file: " << (path ? path : "(unset)");
        return std::nullopt;
    }
    return std::string(path);
}

// The debug preset's program: AddressSanitizer (with LeakSanitizer) and
// UndefinedBehaviorSanitizer, which aborts on the first finding.
TEST(Session, UnderSanitizers)
{
    const char* program = std::getenv("QS_SANITIZED_PROGRAM");
    ASSERT_TRUE(program && *program) << "QS_SANITIZED_PROGRAM names no program";
    // Mesa unloads its GL driver when the program closes its display, before
    // LeakSanitizer's check at exit. The driver's own globals then stop
    // holding the blocks it keeps (a 56-byte record and the 56 bytes it points
    // to, allocated in swrast_dri.so under our first glVertex3f, as memcheck
    // shows), so they are reported as leaks from an address in no loaded
    // library, which no suppression can name. Preloaded, the driver is part of the
    // process from its start and is never unloaded: its globals still hold
    // those blocks at the check, and anything of ours is checked as before.
    // The sanitizer runtime must come first among the preloaded libraries.
    std::optional<std::string> runtime = ExistingFileFromEnv("QS_ASAN_RUNTIME");
    std::optional<std::string> driver = ExistingFileFromEnv("QS_GL_DRIVER");
    ASSERT_TRUE(runtime && driver);
    ViewerOptions options;
    options.program = program;
    options.env = {{"LD_PRELOAD", *runtime + ":" + *driver},
                   {"ASAN_OPTIONS", std::string("detect_leaks=1:exitcode=23")},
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
