// A touch screen through the driver's wl_touch listener, fed recorded touch
// sequences as the compositor sends them, with the core over the null
// driver beneath: the first finger is the left button, as on the page.
// (Neither headless sway nor weston offers a touch device to drive.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wayland/wayland_platform.h"
#include "tests/core/core_fixture.h"

namespace {

// One touch event as the compositor sends it; x and y in logical pixels of
// the surface.
struct TouchEvent {
    enum Kind { kDown, kMotion, kUp, kFrame, kCancel } kind;
    int32_t id = 0;
    double x = 0, y = 0;
    bool otherSurface = false;  // down on a surface that is not the window's
};

// A mouse message the window should get.
struct Mouse {
    UINT message;
    int x, y;
    WPARAM held;
};

struct TouchCase {
    const char* name;
    std::vector<TouchEvent> events;
    std::vector<Mouse> wanted;
};

void PrintTo(const TouchCase& c, std::ostream* out)
{
    *out << c.name;
}

using E = TouchEvent;

const TouchCase kCases[] = {
    {"PressDragRelease",
     {{E::kDown, 3, 40.5, 30.25}, {E::kFrame}, {E::kMotion, 3, 60, 50}, {E::kFrame}, {E::kUp, 3}, {E::kFrame}},
     {{WM_LBUTTONDOWN, 40, 30, MK_LBUTTON}, {WM_MOUSEMOVE, 60, 50, MK_LBUTTON}, {WM_LBUTTONUP, 60, 50, 0}}},
    // The drag goes on outside the window, as a held button's does.
    {"DragLeavesTheWindow",
     {{E::kDown, 1, 10, 10}, {E::kMotion, 1, -20.5, -7}, {E::kUp, 1}},
     {{WM_LBUTTONDOWN, 10, 10, MK_LBUTTON}, {WM_MOUSEMOVE, -21, -7, MK_LBUTTON}, {WM_LBUTTONUP, -21, -7, 0}}},
    // The compositor takes the sequence (a gesture): released where the
    // finger last was, nothing pressed elsewhere; a later up is no click.
    {"CancelReleasesWhereTheFingerWas",
     {{E::kDown, 2, 100, 80}, {E::kMotion, 2, 120, 90}, {E::kCancel}, {E::kUp, 2}, {E::kMotion, 2, 5, 5}},
     {{WM_LBUTTONDOWN, 100, 80, MK_LBUTTON}, {WM_MOUSEMOVE, 120, 90, MK_LBUTTON}, {WM_LBUTTONUP, 120, 90, 0}}},
    // A second finger while the first is down is not another button, nor a
    // move of the first; the first one's lifting ends the drag.
    {"SecondFingerIgnored",
     {{E::kDown, 5, 20, 20},
      {E::kDown, 6, 200, 150},
      {E::kMotion, 6, 210, 160},
      {E::kUp, 6},
      {E::kMotion, 5, 30, 25},
      {E::kUp, 5}},
     {{WM_LBUTTONDOWN, 20, 20, MK_LBUTTON}, {WM_MOUSEMOVE, 30, 25, MK_LBUTTON}, {WM_LBUTTONUP, 30, 25, 0}}},
    // After the first finger is up, the next one presses again.
    {"NextFingerAfterTheFirst",
     {{E::kDown, 1, 5, 6}, {E::kUp, 1}, {E::kDown, 2, 7, 8}, {E::kUp, 2}},
     {{WM_LBUTTONDOWN, 5, 6, MK_LBUTTON},
      {WM_LBUTTONUP, 5, 6, 0},
      {WM_LBUTTONDOWN, 7, 8, MK_LBUTTON},
      {WM_LBUTTONUP, 7, 8, 0}}},
    // A finger on a surface that is not one of the program's windows (a
    // frame libdecor draws) moves nothing in them.
    {"OtherSurface", {{E::kDown, 1, 5, 5, true}, {E::kMotion, 1, 9, 9}, {E::kUp, 1}}, {}},
};

class WaylandTouch : public CoreTest, public testing::WithParamInterface<TouchCase> {
protected:
    void TearDown() override
    {
        qsWayland.windows.clear();
        qsWayland.touchFocus = nullptr;
        CoreTest::TearDown();
    }
};

TEST_P(WaylandTouch, FirstFingerIsTheLeftButton)
{
    HWND hwnd = Create();
    ASSERT_NE(hwnd, nullptr);
    Pump();
    procRecord.seen.clear();
    // The window's Wayland side: only its surface is compared, never used.
    int surfaceMark = 0, otherMark = 0;
    QsWlWindow window;
    window.owner = hwnd;
    window.surface = reinterpret_cast<wl_surface*>(&surfaceMark);
    qsWayland.windows.push_back(&window);

    const wl_touch_listener* listener = QsWlTouchListener();
    uint32_t time = 1000;
    for (const TouchEvent& e : GetParam().events) {
        time += 16;
        wl_surface* surface = e.otherSurface ? reinterpret_cast<wl_surface*>(&otherMark) : window.surface;
        const wl_fixed_t x = wl_fixed_from_double(e.x), y = wl_fixed_from_double(e.y);
        switch (e.kind) {
        case E::kDown: listener->down(nullptr, nullptr, 1, time, surface, e.id, x, y); break;
        case E::kMotion: listener->motion(nullptr, nullptr, time, e.id, x, y); break;
        case E::kUp: listener->up(nullptr, nullptr, 2, time, e.id); break;
        case E::kFrame: listener->frame(nullptr, nullptr); break;
        case E::kCancel: listener->cancel(nullptr, nullptr); break;
        }
        // Each event is handed over before the next comes, as the
        // compositor's batches are dispatched.
        Pump();
    }

    std::vector<Seen> mouse;
    for (const Seen& s : procRecord.seen)
        if (s.message == WM_MOUSEMOVE || s.message == WM_LBUTTONDOWN || s.message == WM_LBUTTONUP)
            mouse.push_back(s);
    const std::vector<Mouse>& wanted = GetParam().wanted;
    ASSERT_EQ(mouse.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        EXPECT_EQ(mouse[i].message, wanted[i].message);
        EXPECT_EQ(PointX(mouse[i].lParam), wanted[i].x);
        EXPECT_EQ(PointY(mouse[i].lParam), wanted[i].y);
        EXPECT_EQ(mouse[i].wParam, wanted[i].held);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, WaylandTouch, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TouchCase>& info) { return std::string(info.param.name); });

}  // namespace
