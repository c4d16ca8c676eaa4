// The native viewer on a private Xvfb, driven as a user drives it: the notice,
// the window's place and size, the spinning figure, fog, the trackball,
// idleness, repainting, a 16-bit screen, closing, and the failures a user
// can meet. (Losing the X server is in tests/reliability.)
#include <gtest/gtest.h>

// After GoogleTest: X11 defines None as a macro.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/e2e/scenario.h"
#include "tests/e2e/x11_driver.h"
#include "tests/support/wait.h"

namespace e2e {

// Parameters print as their names in test listings.
void PrintTo(Dismissal how, std::ostream* os)
{
    *os << ToString(how);
}

namespace {

class X11Program : public ::testing::Test {
protected:
    // A screen of the given size (and depth), with or without GLX, and the
    // program on it.
    void Start(int width, int height, bool glx, int depth = 24)
    {
        server_ = std::make_unique<XvfbServer>(XvfbScreen{width, height, depth}, glx, dir_.Path() + "/xvfb.log");
        x_ = std::make_unique<XClient>(server_->Display());
        driver_ = std::make_unique<X11Driver>(*x_, QS_PROGRAM, server_->Display(), QS_TEXT_LOGGER, dir_.Path());
    }

    void TearDown() override
    {
        driver_.reset();  // kills the program if it still runs
        x_.reset();
        server_.reset();
    }

    // Waits for the window to come back to the size and place after a change.
    WindowInfo WaitForGeometry(XWindow w, const Rect& wanted)
    {
        const Polled<std::optional<WindowInfo>> seen = PollUntil(
            kChangeLimit, [&] { return x_->Info(w); },
            [&](const std::optional<WindowInfo>& info) {
                return info && info->rect.x == wanted.x && info->rect.y == wanted.y &&
                       info->rect.width == wanted.width && info->rect.height == wanted.height;
            });
        return seen.last.value_or(WindowInfo{});
    }

    TempDir dir_{"quellspan-e2e-"};
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> x_;
    std::unique_ptr<X11Driver> driver_;
};

void ExpectRect(const Rect& r, int x, int y, int w, int h)
{
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

// One session on a 1080-high screen: everything a user sees and does, from the
// notice to Esc.
TEST_F(X11Program, SessionOnFullHdScreen)
{
    Start(1920, 1080, true);
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kEnter, &client));
    XWindow w = driver_->MainWindow();

    // 90 % of the screen height on both sides, at (50, 50), and held there.
    ExpectRect(client, 50, 50, 972, 972);
    std::optional<SizeHints> hints = x_->NormalHints(w);
    ASSERT_TRUE(hints) << "no size hints";
    EXPECT_TRUE(hints->hasMin && hints->hasMax);
    EXPECT_EQ(hints->minWidth, 972);
    EXPECT_EQ(hints->maxWidth, 972);
    EXPECT_EQ(hints->minHeight, 972);
    EXPECT_EQ(hints->maxHeight, 972);
    x_->RequestResize(w, 500, 400);
    ExpectRect(WaitForGeometry(w, client).rect, 50, 50, 972, 972);

    ASSERT_NO_FATAL_FAILURE(ExpectSpinningOnDarkBackground(*driver_, client));
    ASSERT_NO_FATAL_FAILURE(ExpectFogToggles(*driver_, client));
    // A held key repeats at the server's rate, slowed here to once a second
    // so that pictures catch each state.
    ASSERT_TRUE(x_->SetKeyRepeat(Millis(1000), Millis(1000))) << "the server's key repeat could not be set";
    ASSERT_NO_FATAL_FAILURE(ExpectHeldFRepeats(*driver_, client, Millis(1500)));
    ASSERT_NO_FATAL_FAILURE(StopSpinWithClick(*driver_, client));
    ASSERT_NO_FATAL_FAILURE(ExpectDragTurnsThenStill(*driver_, client));

    // Still, the program waits for messages without using the processor.
    pid_t pid = driver_->Process().Pid();
    std::optional<long> before = CpuTicks(pid);
    std::this_thread::sleep_for(Millis(1000));
    std::optional<long> after = CpuTicks(pid);
    ASSERT_TRUE(before && after);
    EXPECT_LE(*after - *before, 5) << "clock ticks used in one second while nothing happens";

    ASSERT_NO_FATAL_FAILURE(TypeEsc(*driver_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

// Enter held down since before the start, as by a user who starts the
// program from a terminal and holds the key a moment too long: its repeats
// reach the notice but do not close it (on Windows a repeat carries the
// key's state before); the notice waits for a fresh key.
TEST_F(X11Program, EnterHeldThroughTheStartLeavesTheNoticeUp)
{
    server_ = std::make_unique<XvfbServer>(XvfbScreen{1280, 1024, 24}, true, dir_.Path() + "/xvfb.log");
    // A client stays connected while the key is held: Xvfb lets go of keys
    // held through XTEST when its last client leaves.
    x_ = std::make_unique<XClient>(server_->Display());
    ASSERT_TRUE(x_->Key(XK_Return, true));
    struct Release {
        XClient* x;
        ~Release() { (void)x->Key(XK_Return, false); }
    } release{x_.get()};
    driver_ = std::make_unique<X11Driver>(*x_, QS_PROGRAM, server_->Display(), QS_TEXT_LOGGER, dir_.Path());
    const std::optional<WindowInfo> notice = x_->WaitViewable(kNoticeCaption, kStartLimit);
    ASSERT_TRUE(notice) << "no notice came\n" << driver_->Log();
    ASSERT_TRUE(x_->WaitForFocus(notice->id, kChangeLimit)) << "the notice did not take the focus";

    // Enter's repeats on the notice, and whether it went meanwhile, seen on
    // a connection of the test's own.
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(server_->Display().c_str()), XCloseDisplay);
    ASSERT_TRUE(dpy);
    XSelectInput(dpy.get(), notice->id, KeyPressMask | StructureNotifyMask);
    XSync(dpy.get(), False);
    const KeyCode enter = XKeysymToKeycode(dpy.get(), XK_Return);
    const int kRepeats = 4;
    int repeats = 0;
    bool gone = false;
    WaitUntil(kChangeLimit, [&] {
        while (XPending(dpy.get())) {
            XEvent event;
            XNextEvent(dpy.get(), &event);
            if (event.type == KeyPress && event.xkey.keycode == enter)
                ++repeats;
            else if (event.type == UnmapNotify || event.type == DestroyNotify)
                gone = true;
        }
        return gone || repeats >= kRepeats;
    });
    ASSERT_TRUE(x_->Key(XK_Return, false));
    ASSERT_FALSE(gone) << "a repeat of Enter, held since before the start, closed the notice (" << repeats
                       << " repeats seen on it)\n"
                       << driver_->Log();
    ASSERT_GE(repeats, kRepeats) << "Enter did not repeat on the notice";

    // Space pressed after them shows on the button (light blue), so the
    // notice took every repeat before it and stayed; its release closes the
    // notice, and the window comes.
    ASSERT_TRUE(x_->Key(XK_space, true));
    const Rgb pressed{204, 228, 247};
    const bool looksPressed = WaitUntil(kChangeLimit, [&] {
        const Picture p = x_->Grab(notice->rect);
        return std::find(p.pixels.begin(), p.pixels.end(), pressed) != p.pixels.end();
    });
    ASSERT_TRUE(x_->Key(XK_space, false));
    ASSERT_TRUE(looksPressed) << "Space, after Enter's repeats, did not press the notice's button\n" << driver_->Log();
    ASSERT_TRUE(x_->WaitUntilGone(notice->id, kChangeLimit)) << "Space's release did not close the notice";
    ASSERT_TRUE(driver_->WaitForWindow(kWindowTitle, kStartLimit)) << "no window after the notice\n" << driver_->Log();
    ASSERT_NO_FATAL_FAILURE(TypeEsc(*driver_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

// A 768-high screen gives 691 x 691 (truncated); the window carries its icon;
// the window manager's close request ends the program like Esc.
TEST_F(X11Program, SmallScreenAndCloseBox)
{
    Start(1024, 768, true);
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kCloseBox, &client));
    ExpectRect(client, 50, 50, 691, 691);
    // The class icon travels as one 32 x 32 ARGB image.
    std::vector<long> icon = x_->CardinalProperty(driver_->MainWindow(), "_NET_WM_ICON");
    ASSERT_EQ(icon.size(), 2u + 32 * 32) << "no 32 x 32 window icon";
    EXPECT_EQ(icon[0], 32);
    EXPECT_EQ(icon[1], 32);
    std::vector<std::string> protocols = x_->Protocols(driver_->MainWindow());
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end())
        << "the window does not take the close request";
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(*driver_, client, kDarkBackground));
    ASSERT_TRUE(driver_->RequestClose()) << "cannot send the close request";
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

class NoticeDismissal : public X11Program, public ::testing::WithParamInterface<Dismissal> {};

// Every way of closing the notice goes on to the window; Esc then ends.
TEST_P(NoticeDismissal, ContinuesToWindow)
{
    Start(1280, 1024, true);
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, GetParam(), &client));
    ExpectRect(client, 50, 50, 921, 921);
    ASSERT_NO_FATAL_FAILURE(TypeEsc(*driver_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

INSTANTIATE_TEST_SUITE_P(Ways, NoticeDismissal,
                         ::testing::Values(Dismissal::kOkButton, Dismissal::kSpace, Dismissal::kEscape),
                         [](const auto& info) {
                             std::string name = ToString(info.param);
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

// Still, the program draws only when asked: another window laid over the
// figure and taken away again leaves a hole that only the program's own
// repaint fills, with the same picture as before.
TEST_F(X11Program, StillWindowRepaintsWhenUncovered)
{
    Start(1920, 1080, true);
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kEnter, &client));
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(*driver_, client, kDarkBackground));
    ASSERT_NO_FATAL_FAILURE(StopSpinWithClick(*driver_, client));
    const Picture still = WaitUntilStill(*driver_, client);
    const Rgb green{0, 255, 0};
    const Rect middle{client.x + client.width / 4, client.y + client.height / 4, client.width / 2, client.height / 2};
    const XWindow cover = x_->Cover(middle, green);
    ASSERT_NE(cover, 0u) << "cannot lay a window over the viewer's";
    ASSERT_EQ(DominantColour(x_->Grab(middle)), green) << "the cover is not on the screen";
    x_->Uncover(cover);
    const Polled<long> differing = PollUntil(
        kChangeLimit, [&] { return DifferingPixels(still, x_->Grab(client)); }, [](long n) { return n == 0; },
        Millis(100));
    EXPECT_EQ(differing.last, 0) << "the uncovered part was not painted again within " << kChangeLimit.count()
                                 << " ms\n"
                                 << driver_->Log();
}

// A 16-bit screen, as VNC servers often run: the notice, the window, the
// figure spinning on the dark background, Esc. The clear colour (0.1, 0.05,
// 0.05) lands in 5, 6 and 5 bits as round(0.1 * 31) = 3, round(0.05 * 63) =
// 3 and round(0.05 * 31) = 2, which read back in 8 bits as 3 * 255 / 31,
// 3 * 255 / 63 and 2 * 255 / 31, rounded: (25, 12, 16).
TEST_F(X11Program, SixteenBitScreen)
{
    Start(1280, 1024, true, 16);
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kEnter, &client));
    ExpectRect(client, 50, 50, 921, 921);
    ASSERT_NO_FATAL_FAILURE(ExpectBackground(*driver_, client, Rgb{25, 12, 16}));
    const Picture first = x_->Grab(client);
    const Polled<long> changed = PollUntil(
        kChangeLimit, [&] { return DifferingPixels(first, x_->Grab(client)); }, [](long n) { return n > 0; },
        Millis(200));
    EXPECT_GT(changed.last, 0) << "the figure does not spin: no change in " << kChangeLimit.count() << " ms\n"
                               << driver_->Log();
    ASSERT_NO_FATAL_FAILURE(TypeEsc(*driver_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

// A display without GLX has no pixel format: the error box, then exit code 1.
TEST_F(X11Program, NoGlxShowsErrorBox)
{
    Start(1920, 1080, false);
    ASSERT_NO_FATAL_FAILURE(ExpectPixelFormatFailure(*driver_, Dismissal::kEnter));
}

struct NoDisplayCase {
    const char* name;
    std::optional<std::string> display;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// Without a reachable display: one line on standard error naming it, exit 1.
TEST_P(NoDisplay, ReportsAndExitsWithOne)
{
    if (GetParam().display) {
        ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X" + GetParam().display->substr(1)));
    }
    TempDir dir("quellspan-e2e-");
    const std::string log = dir.Path() + "/program.log";
    ChildProcess program({QS_PROGRAM}, {{"DISPLAY", GetParam().display}}, log);
    std::optional<ExitStatus> status = program.Wait(kChangeLimit);
    ASSERT_TRUE(status) << "did not end without a display";
    EXPECT_TRUE(status->exited && status->code == 1) << Describe(*status);
    std::string output = Tail(log);
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "more than one line: " << output;
    if (GetParam().display) {
        EXPECT_NE(output.find(*GetParam().display), std::string::npos) << output;
    }
}

// Test servers take the lowest free display numbers; 4999 has none.
INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay,
                         ::testing::Values(NoDisplayCase{"Unset", std::nullopt},
                                           NoDisplayCase{"Unreachable", std::string(":4999")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
