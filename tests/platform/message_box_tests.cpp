// MessageBoxA on a real X server: found by its caption, dismissed every way a
// user can, before any other window exists.
// GoogleTest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "tests/platform/support.h"

#include "platform/platform.h"
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Dismiss { kKey, kClickOk, kCloseBox };

struct BoxCase {
    const char* name;
    Dismiss how;
    KeySym key;  // for Dismiss::kKey
    UINT type;
    std::vector<KeySym> held = {};  // modifier keys held down around the key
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

const char* const kBoxText = " first line\nsecond line, a little longer----- ";

// The margin around the box's parts at the default 96 DPI.
const int kMarginAt96 = 16;

// A point on the error mark's disc, clear of its white cross.
int MarkPointX(const QsBoxLayout& l)
{
    return l.markX + l.markSize / 2;
}
int MarkPointY(const QsBoxLayout& l)
{
    return l.markY + l.markSize / 8;
}

// What the driving thread saw of the box.
struct Observed {
    bool found = false;
    bool redMarkSeen = false;
    bool actionDone = false;
    int width = 0;
    int height = 0;
};

// Waits for the box, looks at it, then dismisses it as the case says.
void DriveBox(const BoxCase& c, const std::string& caption, const QsBoxLayout& layout, Observed* seen)
{
    const int markX = MarkPointX(layout), markY = MarkPointY(layout);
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
            if (attributes.map_state == IsViewable && (c.type & MB_ICONERROR) && IsRed(dpy, box, markX, markY))
                seen->redMarkSeen = true;
            if (attributes.map_state == IsViewable && (!(c.type & MB_ICONERROR) || seen->redMarkSeen))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        if (!(c.type & MB_ICONERROR))
            seen->redMarkSeen = IsRed(dpy, box, markX, markY);
        seen->width = attributes.width;
        seen->height = attributes.height;
        switch (c.how) {
        case Dismiss::kKey:
            // Through XTest, to whichever window has the focus: the box must
            // have taken it.
            seen->actionDone = harness::TapKeyHolding(dpy, c.key, c.held);
            break;
        case Dismiss::kClickOk: {
            // The middle of the OK button, in root coordinates.
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(dpy, box, DefaultRootWindow(dpy), layout.buttonX + layout.buttonWidth / 2,
                                  layout.buttonY + layout.buttonHeight / 2, &x, &y, &child);
            seen->actionDone =
                harness::MovePointer(dpy, x, y) && harness::Button(dpy, 1, true) && harness::Button(dpy, 1, false);
            break;
        }
        case Dismiss::kCloseBox: seen->actionDone = harness::SendDeleteRequest(dpy, box); break;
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
    QsBoxLayout layout = QsX11LayOutMessageBox(kBoxText, c.type);
    std::thread driver(DriveBox, c, caption, layout, &seen);
    int result = MessageBoxA(nullptr, kBoxText, caption.c_str(), c.type);
    driver.join();

    EXPECT_EQ(result, IDOK);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.actionDone);
    EXPECT_EQ(seen.redMarkSeen, (c.type & MB_ICONERROR) != 0);
    EXPECT_EQ(seen.width, layout.width);
    EXPECT_EQ(seen.height, layout.height);
    EXPECT_GE(seen.width, layout.buttonWidth + 2 * kMarginAt96);
    EXPECT_GE(seen.height, 2 * 10 + layout.buttonHeight + 3 * kMarginAt96);  // two lines of text
    EXPECT_EQ(FindWindowByName(Observer(), caption, 0), static_cast<Window>(None));
}

INSTANTIATE_TEST_SUITE_P(Dismissals, MessageBoxTest,
                         testing::Values(BoxCase{"Return", Dismiss::kKey, XK_Return, MB_OK},
                                         BoxCase{"KeypadEnter", Dismiss::kKey, XK_KP_Enter, MB_OK},
                                         BoxCase{"Space", Dismiss::kKey, XK_space, MB_OK},
                                         BoxCase{"Escape", Dismiss::kKey, XK_Escape, MB_OK | MB_ICONERROR},
                                         BoxCase{"AltF4", Dismiss::kKey, XK_F4, MB_OK | MB_ICONERROR, {XK_Alt_L}},
                                         BoxCase{"ClickOk", Dismiss::kClickOk, NoSymbol, MB_OK | MB_ICONERROR},
                                         BoxCase{"CloseBox", Dismiss::kCloseBox, NoSymbol, MB_OK}),
                         [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// Sets the desktop's Xft.dpi on the test server, or removes every resource
// when dpi is 0.
void SetXftDpi(int dpi)
{
    Display* dpy = Observer();
    Atom resources = XInternAtom(dpy, "RESOURCE_MANAGER", False);
    if (dpi == 0) {
        XDeleteProperty(dpy, DefaultRootWindow(dpy), resources);
    } else {
        std::string text = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(dpy, DefaultRootWindow(dpy), resources, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }
    XSync(dpy, False);
}

// What the text of one shown box looked like.
struct TextLook {
    bool found = false;
    int width = 0, height = 0;
    int inkLevels = 0;  // distinct grey levels in the text's rectangle
};

// Waits for the box, counts the grey levels its text is drawn with, and
// dismisses it with Return.
void LookAtText(const std::string& caption, const QsBoxLayout& layout, TextLook* look)
{
    Display* dpy = XOpenDisplay(TestServer().display.c_str());
    if (!dpy)
        return;
    Window box = FindWindowByName(dpy, caption, 10);
    look->found = box != None;
    if (look->found) {
        // The text is drawn once its rectangle holds more than the paper's colour.
        int top = layout.textY - layout.lineHeight;
        int height = 2 * layout.lineHeight;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            XWindowAttributes attributes;
            XGetWindowAttributes(dpy, box, &attributes);
            look->width = attributes.width;
            look->height = attributes.height;
            std::set<unsigned long> levels;
            if (attributes.map_state == IsViewable) {
                XImage* image =
                    XGetImage(dpy, box, layout.textX, top, static_cast<unsigned>(layout.width - layout.textX),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
                if (image) {
                    for (int y = 0; y < image->height; ++y)
                        for (int x = 0; x < image->width; ++x)
                            levels.insert(XGetPixel(image, x, y));
                    XDestroyImage(image);
                }
            }
            look->inkLevels = static_cast<int>(levels.size());
            if (look->inkLevels > 2)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        harness::TapKey(dpy, XK_Return, false);
    }
    XCloseDisplay(dpy);
}

TEST(MessageBoxTextTest, TextIsAntiAliasedAndTheBoxGrowsWithTheDesktopsXftDpi)
{
    TextLook looks[2];
    QsBoxLayout layouts[2];
    const int dpis[2] = {0, 192};
    for (int i = 0; i < 2; ++i) {
        SetXftDpi(dpis[i]);
        std::string caption = "Box at " + std::to_string(dpis[i]) + " dpi ";
        layouts[i] = QsX11LayOutMessageBox(kBoxText, MB_OK);
        std::thread driver(LookAtText, caption, layouts[i], &looks[i]);
        MessageBoxA(nullptr, kBoxText, caption.c_str(), MB_OK);
        driver.join();
    }
    SetXftDpi(0);

    EXPECT_DOUBLE_EQ(layouts[0].dpi, 96.0);  // no Xft.dpi: what desktops assume
    EXPECT_DOUBLE_EQ(layouts[1].dpi, 192.0);
    for (const TextLook& look : looks) {
        ASSERT_TRUE(look.found);
        // Core X text has two levels, ink and paper; anti-aliased edges add
        // many in between.
        EXPECT_GT(look.inkLevels, 8);
    }
    EXPECT_EQ(looks[0].width, layouts[0].width);
    EXPECT_EQ(looks[1].width, layouts[1].width);
    // Twice the DPI: text, margins and button all twice as large, give or
    // take the glyphs' rounding.
    double widthRatio = double(looks[1].width) / looks[0].width;
    double heightRatio = double(looks[1].height) / looks[0].height;
    EXPECT_GT(widthRatio, 1.8);
    EXPECT_LT(widthRatio, 2.2);
    EXPECT_GT(heightRatio, 1.8);
    EXPECT_LT(heightRatio, 2.2);
    EXPECT_GT(layouts[1].buttonHeight, layouts[0].buttonHeight * 18 / 10);
}

}  // namespace
