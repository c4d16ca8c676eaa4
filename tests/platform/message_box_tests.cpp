// MessageBoxA on a real X server: found by its caption, dismissed every way a
// user can, before any other window exists.
// GoogleTest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "tests/platform/support.h"

#include "platform/platform.h"
#include "platform/x11/x11_platform.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

enum class Dismiss { kKey, kClickOk, kCloseBox };

struct BoxCase {
    const char* name;
    Dismiss how;
    KeySym key;  // for Dismiss::kKey
    UINT type;
};

// True when the pixel of the window at (x, y) is clearly red.
bool IsRed(Display* dpy, Window window, int x, int y)
{
    XImage* image = XGetImage(dpy, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    unsigned long r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return r > 150 && g < 100 && b < 100;
}

// A point on the error mark's disc, clear of its white cross.
const int kMarkX = 2 * qsBoxMargin + 16;
const int kMarkY = qsBoxMargin + 4;

// What the driving thread saw of the box.
struct Observed {
    bool found = false;
    bool redMarkSeen = false;
    bool actionDone = false;
    int width = 0;
    int height = 0;
};

// Waits for the box, looks at it, then dismisses it as the case says.
void DriveBox(const BoxCase& c, const std::string& caption, Observed* seen)
{
    Display* dpy = XOpenDisplay(TestServer().display.c_str());
    if (!dpy)
        return;
    Window box = FindWindowByName(dpy, caption, 10);
    seen->found = box != None;
    if (seen->found) {
        XWindowAttributes attributes;
        // Wait until it is mapped and drawn (the button face shows up).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            XGetWindowAttributes(dpy, box, &attributes);
            if (attributes.map_state == IsViewable && (c.type & MB_ICONERROR) &&
                IsRed(dpy, box, kMarkX, kMarkY))
                seen->redMarkSeen = true;
            if (attributes.map_state == IsViewable && (!(c.type & MB_ICONERROR) || seen->redMarkSeen))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        if (!(c.type & MB_ICONERROR))
            seen->redMarkSeen = IsRed(dpy, box, kMarkX, kMarkY);
        seen->width = attributes.width;
        seen->height = attributes.height;
        switch (c.how) {
        case Dismiss::kKey:
            // Through XTest, to whichever window has the focus: the box must
            // have taken it.
            seen->actionDone = harness::TapKey(dpy, c.key, false);
            break;
        case Dismiss::kClickOk: {
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(dpy, box, DefaultRootWindow(dpy), attributes.width / 2,
                                  attributes.height - qsBoxMargin - qsBoxButtonHeight / 2, &x, &y, &child);
            seen->actionDone = harness::MovePointer(dpy, x, y) && harness::Button(dpy, 1, true) &&
                               harness::Button(dpy, 1, false);
            break;
        }
        case Dismiss::kCloseBox:
            seen->actionDone = harness::SendDeleteRequest(dpy, box);
            break;
        }
    }
    XCloseDisplay(dpy);
}

class MessageBoxTest : public testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, BoxShowsCaptionAndMarkAndIsDismissed)
{
    const BoxCase& c = GetParam();
    std::string caption = std::string("Box ") + c.name + " ";
    Observed seen;
    std::thread driver(DriveBox, c, caption, &seen);
    int result = MessageBoxA(nullptr, " first line\nsecond line, a little longer----- ", caption.c_str(), c.type);
    driver.join();

    EXPECT_EQ(result, IDOK);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.actionDone);
    EXPECT_EQ(seen.redMarkSeen, (c.type & MB_ICONERROR) != 0);
    EXPECT_GE(seen.width, qsBoxButtonWidth + 2 * qsBoxMargin);
    EXPECT_GE(seen.height, 2 * 10 + qsBoxButtonHeight + 3 * qsBoxMargin);  // two lines of text
    EXPECT_EQ(FindWindowByName(Observer(), caption, 0), static_cast<Window>(None));
}

INSTANTIATE_TEST_SUITE_P(Dismissals, MessageBoxTest,
                         testing::Values(BoxCase{"Return", Dismiss::kKey, XK_Return, MB_OK},
                                         BoxCase{"KeypadEnter", Dismiss::kKey, XK_KP_Enter, MB_OK},
                                         BoxCase{"Space", Dismiss::kKey, XK_space, MB_OK},
                                         BoxCase{"Escape", Dismiss::kKey, XK_Escape, MB_OK | MB_ICONERROR},
                                         BoxCase{"ClickOk", Dismiss::kClickOk, NoSymbol, MB_OK | MB_ICONERROR},
                                         BoxCase{"CloseBox", Dismiss::kCloseBox, NoSymbol, MB_OK}),
                         [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

}  // namespace
