// The harness's own promises, on a private Xvfb: pixels read right at every
// depth, focus reported as it is, and input confirmed only when it arrived.
// The end-to-end and reliability tests build on these.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>

#include "tests/support/child_process.h"
#include "tests/support/wait.h"
#include "tests/support/x_display.h"

namespace harness {

// Colours print as (r, g, b) in failure messages.
void PrintTo(const Rgb& c, std::ostream* os)
{
    *os << ToString(c);
}

namespace {

class HarnessTest : public ::testing::Test {
protected:
    void Start(int depth)
    {
        server_ = std::make_unique<XvfbServer>(XvfbScreen{640, 480, depth}, false, dir_.Path() + "/xvfb.log");
        x_ = std::make_unique<XClient>(server_->Display());
    }

    void TearDown() override
    {
        x_.reset();
        server_.reset();
    }

    // A window of the client's own that is not mapped.
    XWindow Unmapped()
    {
        _XDisplay* dpy = x_->Connection();
        XWindow w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 50, 50, 0, 0, 0);
        XSync(dpy, False);
        return w;
    }

    TempDir dir_{"quellspan-harness-"};
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> x_;
};

class PixelReading : public HarnessTest, public ::testing::WithParamInterface<int> {};

// Colours whose channels are 0 or 255 survive 5- and 6-bit channels unchanged,
// so the reading must give them back exactly at depth 16 as at 24.
TEST_P(PixelReading, GivesEightBitChannelsAtTheScreensDepth)
{
    Start(GetParam());
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}};
    int x = 0;
    for (const Rgb& c : colours) {
        SCOPED_TRACE(ToString(c));
        const Rect r{x, 20, 40, 40};
        x += 50;
        XWindow cover = x_->Cover(r, c);
        ASSERT_NE(cover, 0u);
        Picture p = x_->Grab(r);
        ASSERT_EQ(p.width, r.width);
        EXPECT_EQ(p.At(20, 20), c);
        EXPECT_EQ(DominantColour(p), c);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PixelReading, ::testing::Values(24, 16),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

// Focus is true only where the focus then is; WaitForFocus waits for it
// without taking it.
TEST_F(HarnessTest, FocusIsReportedAsItIs)
{
    Start(24);
    XWindow a = x_->Cover(Rect{0, 0, 100, 100}, Rgb{255, 0, 0});
    XWindow b = x_->Cover(Rect{200, 0, 100, 100}, Rgb{0, 255, 0});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(x_->Focus(a));
    EXPECT_TRUE(HasFocus(x_->Connection(), a));
    EXPECT_FALSE(x_->WaitForFocus(b, Millis(200))) << "b never had the focus";
    EXPECT_FALSE(x_->Focus(Unmapped())) << "an unmapped window cannot take the focus";
    EXPECT_TRUE(HasFocus(x_->Connection(), a));
    x_->Uncover(b);
    EXPECT_FALSE(x_->Focus(b)) << "a destroyed window cannot take the focus";
    EXPECT_TRUE(x_->Focus(a));
}

// A key is confirmed only on the window that has the focus, with Shift in
// its state when Shift was held.
TEST_F(HarnessTest, KeyIsConfirmedOnlyWhereItArrives)
{
    Start(24);
    XWindow a = x_->Cover(Rect{0, 0, 100, 100}, Rgb{255, 0, 0});
    XWindow b = x_->Cover(Rect{200, 0, 100, 100}, Rgb{0, 255, 0});
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(x_->Focus(a));
    EXPECT_TRUE(x_->TypeKeyInto(a, XK_f, false));
    EXPECT_TRUE(x_->TypeKeyInto(a, XK_f, true));
    EXPECT_FALSE(TapKeyInto(x_->Connection(), b, XK_f, {}, Millis(300))) << "the key went to a, not b";
    EXPECT_FALSE(TapKeyInto(x_->Connection(), a, XK_F24 + 1000, {}, Millis(300))) << "no key gives that keysym";
}

// A press is confirmed only over the window and when someone takes it.
TEST_F(HarnessTest, PressIsConfirmedOnlyWhenTheWindowTakesIt)
{
    Start(24);
    XWindow a = x_->Cover(Rect{0, 0, 100, 100}, Rgb{255, 0, 0});
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(x_->MovePointerTo(50, 50));
    EXPECT_FALSE(x_->PressInto(a, 1)) << "nobody selected the press on a";
    EXPECT_TRUE(x_->ReleaseButton(1));

    // Another client takes presses on a, as a program does on its window.
    _XDisplay* owner = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(owner, nullptr);
    XSelectInput(owner, a, ButtonPressMask | ButtonReleaseMask);
    XSync(owner, False);
    EXPECT_TRUE(x_->PressInto(a, 1));
    EXPECT_TRUE(x_->MovePointerTo(300, 300)) << "the pointer moves on while the button is held";
    EXPECT_TRUE(x_->ReleaseButton(1));
    EXPECT_FALSE(x_->PressInto(a, 1)) << "the pointer is not over a";
    EXPECT_TRUE(x_->ReleaseButton(1));
    XCloseDisplay(owner);
}

// A wait ends with the first look that shows what it waits for, and keeps
// that look.
TEST(PollUntil, EndsWithTheFirstLookWanted)
{
    int looks = 0;
    const Polled<int> seen = PollUntil(Millis(20000), [&] { return ++looks; }, [](int n) { return n == 3; }, Millis(1));
    EXPECT_TRUE(seen.held);
    EXPECT_EQ(seen.last, 3);
    EXPECT_EQ(looks, 3);
}

// A wait that is never satisfied ends at its deadline, not before, with a
// last look taken at the deadline for the failure message.
TEST(PollUntil, GivesUpAtTheDeadlineWithTheLastLook)
{
    int looks = 0;
    const auto start = std::chrono::steady_clock::now();
    const Polled<int> seen = PollUntil(Millis(200), [&] { return ++looks; }, [](int) { return false; }, Millis(20));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(seen.held);
    EXPECT_GE(waited, Millis(200));
    EXPECT_EQ(seen.last, looks) << "the result is not the last look";
    EXPECT_GE(looks, 2);
    EXPECT_FALSE(WaitUntil(Millis(0), [] { return false; }));
    EXPECT_TRUE(WaitUntil(Millis(0), [] { return true; }));
}

}  // namespace
}  // namespace harness
