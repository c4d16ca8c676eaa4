// The native viewer on a headless sway, with no X display, driven as a user
// drives it: the notice, the window's logical size and its picture in device
// pixels, the spinning figure, fog, the trackball, idleness, Alt+f, closing;
// at scale 2, 1 and 1.5; the still figure across a change of scale. And the
// start with neither a compositor nor an X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <tuple>
#include <thread>

#include "tests/e2e/scenario.h"
#include "tests/e2e/sway_program_driver.h"
#include "tests/support/wait.h"
#include "tests/support/weston_session.h"

namespace e2e {

namespace {

using harness::ReadPng;

// Each pixel repeated in a 2 x 2 block: a picture drawn at half the size
// and shown doubled, as a compositor shows a client that ignores the scale.
Picture Doubled(const Picture& p)
{
    Picture d;
    d.width = p.width * 2;
    d.height = p.height * 2;
    d.pixels.resize(static_cast<size_t>(d.width) * d.height);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            d.pixels[static_cast<size_t>(y) * d.width + x] = p.At(x / 2, y / 2);
    return d;
}

// Fine detail: what halving and doubling the picture loses, as the mean
// difference per channel between each pixel and the mean of its 2 x 2 block,
// over the pixels of the figure (those not of the background). 0 for a
// picture that is itself doubled.
double FineDetail(const Picture& p, Rgb background)
{
    double lost = 0;
    long figurePixels = 0;
    for (int y = 0; y + 1 < p.height; y += 2) {
        for (int x = 0; x + 1 < p.width; x += 2) {
            const Rgb block[4] = {p.At(x, y), p.At(x + 1, y), p.At(x, y + 1), p.At(x + 1, y + 1)};
            double mean[3] = {0, 0, 0};
            for (const Rgb& c : block) {
                mean[0] += c.r / 4.0;
                mean[1] += c.g / 4.0;
                mean[2] += c.b / 4.0;
            }
            for (const Rgb& c : block) {
                if (c == background)
                    continue;
                ++figurePixels;
                lost += (std::fabs(c.r - mean[0]) + std::fabs(c.g - mean[1]) + std::fabs(c.b - mean[2])) / 3.0;
            }
        }
    }
    return figurePixels ? lost / static_cast<double>(figurePixels) : 0.0;
}

class SwayProgram : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override
    {
        sway_ = std::make_unique<SwaySession>(GetParam(), dir_.Path());
        driver_ = std::make_unique<SwayProgramDriver>(*sway_, QS_PROGRAM, QS_PANGO_TEXT_LOGGER, dir_.Path());
    }

    void TearDown() override
    {
        driver_.reset();  // kills the program if it still runs
        sway_.reset();
    }

    // The fine detail of the snapshot tool's first frame at a size.
    double SnapshotDetail(int size, bool doubled)
    {
        const std::string out = dir_.Path() + "/snapshot-" + std::to_string(size) + ".png";
        RunResult r =
            harness::Run({QS_SNAPSHOT, "--size", std::to_string(size), "-o", out}, {}, Millis(60000), dir_.Path());
        EXPECT_TRUE(r.Succeeded()) << r.err;
        Picture p = ReadPng(out);
        EXPECT_EQ(p.width, size);
        return FineDetail(doubled ? Doubled(p) : p, kDarkBackground);
    }

    TempDir dir_{"quellspan-sway-e2e-"};
    std::unique_ptr<SwaySession> sway_;
    std::unique_ptr<SwayProgramDriver> driver_;
};

// One session: everything a user sees and does, from the notice to Esc.
TEST_P(SwayProgram, Session)
{
    const double scale = GetParam();
    // NOTE: at a fractional output scale without the compositor's
    // fractional-scale extension (sway 1.7) the program draws at the next
    // integer scale and the compositor shrinks the picture, which keeps
    // about as much detail: the whole session is the same there.
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kEnter, &client));
    // 90 % of the output's logical height (540 at scale 2, 1080 at scale 1,
    // 720 at scale 1.5).
    const int side = static_cast<int>(std::lround(1080 / scale)) * 9 / 10;
    const int device = static_cast<int>(std::lround(side * scale));
    EXPECT_EQ(client.width, side);
    EXPECT_EQ(client.height, side);
    for (const SwayWindow& w : sway_->Windows()) {
        EXPECT_EQ(w.shell, "xdg_shell") << "not a native Wayland window";
        EXPECT_EQ(w.appId, "quellspan");
    }

    ASSERT_NO_FATAL_FAILURE(ExpectSpinningOnDarkBackground(*driver_, client));
    ASSERT_NO_FATAL_FAILURE(ExpectFogToggles(*driver_, client));
    // A held key repeats at the rate the compositor gives the program, slowed
    // here to once a second after two, so that pictures catch the fog on even
    // on a busy machine (a keyboard made after the command, as wtype's is,
    // takes it). Held for 2.5 s by the compositor's clock, f repeats once.
    ASSERT_TRUE(sway_->Message({"input", "type:keyboard", "repeat_delay", "2000"}) &&
                sway_->Message({"input", "type:keyboard", "repeat_rate", "1"}))
        << "sway's key repeat could not be set";
    ASSERT_NO_FATAL_FAILURE(ExpectHeldFRepeats(*driver_, client, Millis(2500)));
    ASSERT_NO_FATAL_FAILURE(StopSpinWithClick(*driver_, client));

    // Drawn in device pixels: as much fine detail as the snapshot tool's
    // picture at the device size, far from none (486 drawn and doubled).
    // At 1.5 this catches a picture drawn at the logical size and enlarged
    // (about 12 against 22); one drawn at scale 2 and shrunk keeps its
    // detail, which the driver's own test of device columns catches.
    Picture picture = driver_->Grab(client);
    ASSERT_EQ(picture.width, device);
    const double window = FineDetail(picture, kDarkBackground);
    const double sharp = SnapshotDetail(device, false);
    const double doubled = scale == 2 ? SnapshotDetail(side, true) : 0.0;
    std::printf("fine detail at scale %g: window %.2f, snapshot at %d %.2f", scale, window, device, sharp);
    if (scale == 2)
        std::printf(", at %d doubled %.2f", side, doubled);
    std::printf("\n");
    EXPECT_GT(window, sharp * 0.6) << "the window shows less detail than a picture drawn at device pixels";
    EXPECT_EQ(doubled, 0.0) << "the measure finds detail in a doubled picture";

    ASSERT_NO_FATAL_FAILURE(ExpectDragTurnsThenStill(*driver_, client));

    // Still, the program waits for messages without using the processor.
    pid_t pid = driver_->Process().Pid();
    std::optional<long> before = CpuTicks(pid);
    std::this_thread::sleep_for(Millis(1000));
    std::optional<long> after = CpuTicks(pid);
    ASSERT_TRUE(before && after);
    EXPECT_LE(*after - *before, 5) << "clock ticks used in one second while nothing happens";

    // Alt+f is a system key: no fog. The figure is still, so nothing shows
    // when the program has taken the key; a drag made after it does: once
    // the drag has turned the figure, Alt+f came and went before it.
    ASSERT_TRUE(driver_->TypeAltF()) << "Alt+f could not be sent";
    const Picture beforeDrag = WaitUntilStill(*driver_, client);
    ASSERT_TRUE(driver_->Drag({Point{client.width / 3, client.height / 2}, Point{client.width / 2, client.height / 2},
                               Point{client.width * 2 / 3, client.height / 2}}))
        << "the drag after Alt+f did not reach the window\n"
        << driver_->Log();
    const harness::Polled<Picture> turned = harness::PollUntil(
        kChangeLimit, [&] { return driver_->Grab(client); },
        [&](const Picture& p) { return DifferingPixels(beforeDrag, p) > 0; }, Millis(50));
    ASSERT_TRUE(turned) << "the drag after Alt+f did not turn the figure within " << kChangeLimit.count() << " ms\n"
                        << driver_->Log();
    EXPECT_EQ(DominantColour(WaitUntilStill(*driver_, client)), kDarkBackground) << "Alt+f switched the fog on";

    ASSERT_TRUE(driver_->TypeChar(27)) << "Esc could not be sent";
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

// The notice's OK button and the close box each end the notice; the close
// box ends the main window like Esc.
TEST_P(SwayProgram, OkButtonAndCloseBox)
{
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kOkButton, &client));
    ASSERT_TRUE(driver_->RequestClose()) << "the close request could not be sent";
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

// Hidden while it spins (in sway's scratchpad, where the compositor sends it
// no frame callbacks), the program still answers: a close request ends it.
TEST_P(SwayProgram, HiddenWhileSpinningStillCloses)
{
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kEnter, &client));
    ASSERT_NO_FATAL_FAILURE(ExpectSpinningOnDarkBackground(*driver_, client));
    ASSERT_TRUE(sway_->Message({"[title=\"^" + std::string(kWindowTitle) + "$\"]", "move", "scratchpad"}));
    // Hidden once sway's tree says so; then a second for the program to run
    // into its wait for a frame callback that does not come.
    const harness::Polled<std::vector<SwayWindow>> hidden = harness::PollUntil(
        kChangeLimit, [&] { return sway_->Windows(); },
        [&](const std::vector<SwayWindow>& ws) {
            for (const SwayWindow& w : ws)
                if (w.name == kWindowTitle)
                    return !w.visible;
            return false;
        });
    ASSERT_TRUE(hidden) << "sway still shows the window " << kChangeLimit.count()
                        << " ms after it was moved to the scratchpad";
    std::this_thread::sleep_for(Millis(1000));
    ASSERT_TRUE(driver_->RequestClose()) << "the close request could not be sent";
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

// The rectangle the figure covers: every pixel not of the background.
Rect FigureBox(const Picture& p)
{
    int left = p.width, top = p.height, right = -1, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) != kDarkBackground) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
}

std::string RectText(const Rect& r)
{
    return std::to_string(r.width) + " x " + std::to_string(r.height) + " at " + std::to_string(r.x) + "," +
           std::to_string(r.y);
}

// The output's scale drops from 2 to 1 under the still figure: the window
// keeps its logical size, and the figure is drawn at the new device size
// filling the window as before, half as large in device pixels. (The
// program never sets a viewport: one left at the old device size would
// draw the figure twice as large, cut off.)
TEST(SwayScaleChange, FigureFillsTheWindowAtTheNewScale)
{
    TempDir dir("quellspan-sway-rescale-");
    SwaySession sway(2, dir.Path());
    SwayProgramDriver driver(sway, QS_PROGRAM, QS_PANGO_TEXT_LOGGER, dir.Path());
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(driver, Dismissal::kEnter, &client));
    ASSERT_NO_FATAL_FAILURE(StopSpinWithClick(driver, client));
    const Picture before = WaitUntilStill(driver, client);
    ASSERT_EQ(before.width, client.width * 2);
    const Rect was = FigureBox(before);
    ASSERT_GT(was.width, client.width / 2) << "no figure at scale 2: " << RectText(was);
    const Rect wanted{was.x / 2, was.y / 2, was.width / 2, was.height / 2};

    ASSERT_TRUE(sway.Message({"output", "HEADLESS-1", "scale", "1"}));
    // Within a few device pixels of the halved box: lines keep their width
    // in device pixels.
    const int slack = 4;
    auto near = [&](const Rect& r) {
        return std::abs(r.x - wanted.x) <= slack && std::abs(r.y - wanted.y) <= slack &&
               std::abs(r.width - wanted.width) <= slack && std::abs(r.height - wanted.height) <= slack;
    };
    struct Look {
        Rect window, figure;
        int pictureWidth = 0;
    };
    const harness::Polled<Look> seen = harness::PollUntil(
        kChangeLimit,
        [&] {
            Look l;
            std::optional<Rect> w = driver.WaitForWindow(kWindowTitle, kChangeLimit);
            if (!w)
                return l;
            l.window = *w;
            const Picture p = sway.Grab(*w);
            l.pictureWidth = p.width;
            l.figure = FigureBox(p);
            return l;
        },
        [&](const Look& l) {
            return l.window.width == client.width && l.pictureWidth == client.width && near(l.figure);
        },
        Millis(100));
    EXPECT_EQ(seen.last.window.width, client.width) << "the window's logical size changed";
    EXPECT_EQ(seen.last.pictureWidth, client.width) << "not drawn at the new device size";
    EXPECT_TRUE(near(seen.last.figure)) << "the figure covers " << RectText(seen.last.figure) << " after "
                                        << kChangeLimit.count() << " ms, not about " << RectText(wanted)
                                        << " (it covered " << RectText(was) << " at scale 2)";
    ASSERT_TRUE(driver.TypeChar(27)) << "Esc could not be sent";
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(driver, 0));
}

// Without an EGL driver (libglvnd finds no vendor) there is no pixel
// format: the error box, drawn without GL, then exit code 1.
TEST(WaylandWithoutEgl, ErrorBoxThenExitOne)
{
    TempDir dir("quellspan-sway-noegl-");
    SwaySession sway(2, dir.Path());
    SwayProgramDriver driver(sway, QS_PROGRAM, QS_PANGO_TEXT_LOGGER, dir.Path(),
                             {{"__EGL_VENDOR_LIBRARY_FILENAMES", dir.Path() + "/no-such-vendor.json"}});
    ASSERT_NO_FATAL_FAILURE(ExpectPixelFormatFailure(driver, Dismissal::kEnter));
}

// On weston, which draws no frames: the notice shows in the frame libdecor
// draws, a title bar right above the box and as wide. (weston's headless
// output takes no input, so the session ends there.)
TEST(WestonProgram, NoticeInAFrameTheProgramDraws)
{
    TempDir dir("quellspan-weston-e2e-");
    harness::WestonSession weston(1024, 600, 2, dir.Path());
    ChildProcess program({QS_PROGRAM}, weston.ClientEnv(), dir.Path() + "/program.log");
    const Rgb face{240, 240, 240};  // the box's background
    // What a screenshot shows: the box, and the strip of its title bar right
    // above it (below the title's letters) with its commonest colour.
    struct Look {
        Picture shot;
        Rect box;
        Rgb barColour, desktop;
        double share = 0;
    };
    auto look = [&] {
        Look l;
        l.shot = weston.Screenshot();
        l.box = harness::BoxOf(l.shot, face);
        if (l.shot.width > 0)
            l.desktop = l.shot.At(l.shot.width - 1, l.shot.height - 1);
        if (l.box.width > 0 && l.box.y >= 20 * 2)
            std::tie(l.barColour, l.share) =
                harness::Commonest(l.shot, Rect{l.box.x, l.box.y - 3 * 2, l.box.width, 2 * 2});
        return l;
    };
    // The box and its frame may come in separate frames: look until both show.
    auto framed = [&](const Look& l) {
        return l.box.width > 150 * 2 && l.box.height > 40 * 2 && l.box.y >= 20 * 2 && l.share >= 0.7 &&
               l.barColour != l.desktop && l.barColour != face;
    };
    const harness::Polled<Look> seen = harness::PollUntil(Millis(30000), look, framed, Millis(200));
    const Look& l = seen.last;
    const std::string where = "the last screenshot shows the box at " + std::to_string(l.box.x) + "," +
                              std::to_string(l.box.y) + " " + std::to_string(l.box.width) + "x" +
                              std::to_string(l.box.height) + ", above it " + ToString(l.barColour) + " in " +
                              std::to_string(static_cast<int>(l.share * 100)) + " % of the strip, the desktop " +
                              ToString(l.desktop);
    ASSERT_GT(l.box.width, 150 * 2) << "no notice box on the output; " << where << "\n"
                                    << Tail(dir.Path() + "/program.log");
    ASSERT_GT(l.box.height, 40 * 2) << where;
    ASSERT_GE(l.box.y, 20 * 2) << "no room above the box for its frame; " << where;
    EXPECT_GE(l.share, 0.7) << "no uniform title bar above the box; " << where;
    EXPECT_NE(l.barColour, l.desktop) << "the desktop shows above the box: no frame; " << where;
    EXPECT_NE(l.barColour, face) << where;
    EXPECT_TRUE(program.Running()) << "the program ended with its notice up";
}

// With an X display too (an Xwayland beside the compositor, say), the
// program still takes the compositor: its windows are native Wayland ones
// and the X display gets none.
TEST(WaylandBeforeX, CompositorWinsOverDisplay)
{
    TempDir dir("quellspan-sway-x-");
    XvfbServer xvfb(1280, 1024, true, dir.Path() + "/xvfb.log");
    XClient x(xvfb.Display());
    SwaySession sway(2, dir.Path());
    SwayProgramDriver driver(sway, QS_PROGRAM, QS_PANGO_TEXT_LOGGER, dir.Path(), {{"DISPLAY", xvfb.Display()}});
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(driver, Dismissal::kEscape, &client));
    for (const SwayWindow& w : sway.Windows())
        EXPECT_EQ(w.shell, "xdg_shell");
    EXPECT_TRUE(x.FindByTitle(kWindowTitle).empty()) << "the main window went to the X display";
    ASSERT_TRUE(driver.TypeChar(27)) << "Esc could not be sent";
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(driver, 0));
}

INSTANTIATE_TEST_SUITE_P(Scales, SwayProgram, ::testing::Values(2.0, 1.0, 1.5),
                         [](const ::testing::TestParamInfo<double>& info) {
                             std::ostringstream name;
                             name << "Scale" << info.param;  // Scale2, Scale1, Scale1_5
                             std::string text = name.str();
                             std::replace(text.begin(), text.end(), '.', '_');
                             return text;
                         });

// Where the program is when the compositor goes away.
enum class LostWhile { kNotice, kErrorBox, kSpinning, kStill };

struct LostCase {
    const char* name;
    LostWhile state;
};

// Names the case in test listings.
void PrintTo(const LostCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompositorLost : public ::testing::TestWithParam<LostCase> {};

// The compositor killed under the program, whatever it shows: one line on
// stderr that says so, and exit code 1.
TEST_P(CompositorLost, OneLineAndExitOne)
{
    const LostWhile state = GetParam().state;
    TempDir dir("quellspan-sway-lost-");
    SwaySession sway(1, dir.Path());
    std::vector<EnvSetting> env;
    if (state == LostWhile::kErrorBox)  // no EGL vendor: the pixel-format error box
        env.push_back({"__EGL_VENDOR_LIBRARY_FILENAMES", dir.Path() + "/no-such-vendor.json"});
    SwayProgramDriver driver(sway, QS_PROGRAM, QS_PANGO_TEXT_LOGGER, dir.Path(), env);
    Rect client;
    switch (state) {
    case LostWhile::kNotice:
        ASSERT_TRUE(driver.WaitForBox(kNoticeCaption, kStartLimit)) << "no notice\n" << driver.Log();
        break;
    case LostWhile::kErrorBox:
        ASSERT_NO_FATAL_FAILURE(DismissNoticeOnly(driver, Dismissal::kEnter));
        ASSERT_TRUE(driver.WaitForBox(kErrorCaption, kStartLimit)) << "no error box\n" << driver.Log();
        break;
    case LostWhile::kSpinning:
        ASSERT_NO_FATAL_FAILURE(PassNotice(driver, Dismissal::kEnter, &client));
        ASSERT_NO_FATAL_FAILURE(ExpectSpinningOnDarkBackground(driver, client));
        break;
    case LostWhile::kStill:
        ASSERT_NO_FATAL_FAILURE(PassNotice(driver, Dismissal::kEnter, &client));
        ASSERT_NO_FATAL_FAILURE(StopSpinWithClick(driver, client));
        break;
    }
    ASSERT_TRUE(driver.Process().Running()) << driver.Log();
    const auto killed = std::chrono::steady_clock::now();
    sway.Kill();
    const std::optional<ExitStatus> status = driver.WaitForExit(kChangeLimit);
    ASSERT_TRUE(status) << "still running " << kChangeLimit.count() << " ms after the compositor was killed\n"
                        << driver.Log();
    std::printf(
        "ended %lld ms after the compositor\n",
        static_cast<long long>(std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - killed).count()));
    EXPECT_TRUE(status->exited) << "ended by a signal";
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(Tail(dir.Path() + "/program.log"), "quellspan: the Wayland connection was lost\n");
}

INSTANTIATE_TEST_SUITE_P(States, CompositorLost,
                         ::testing::Values(LostCase{"Notice", LostWhile::kNotice},
                                           LostCase{"ErrorBox", LostWhile::kErrorBox},
                                           LostCase{"Spinning", LostWhile::kSpinning},
                                           LostCase{"Still", LostWhile::kStill}),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

class NoWindowSystem : public ::testing::TestWithParam<bool> {};

// Neither a compositor nor an X server: one line that names both, and exit
// code 1; also where no runtime folder is set, which libwayland complains of.
TEST_P(NoWindowSystem, OneLineAndExitOne)
{
    TempDir dir("quellspan-nows-");
    std::vector<EnvSetting> env = {{"DISPLAY", std::nullopt},
                                   {"WAYLAND_DISPLAY", std::nullopt},
                                   {"WAYLAND_SOCKET", std::nullopt},
                                   {"XDG_RUNTIME_DIR", std::nullopt}};
    if (GetParam())
        env.back().value = dir.Path();  // an empty one
    RunResult r = harness::Run({QS_PROGRAM}, env, Millis(20000), dir.Path());
    ASSERT_TRUE(r.status && r.status->exited);
    EXPECT_EQ(r.status->code, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
    EXPECT_NE(r.err.find("Wayland"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("X display"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(RuntimeFolder, NoWindowSystem, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Empty" : "Unset");
                         });

}  // namespace

}  // namespace e2e
