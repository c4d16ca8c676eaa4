// MessageBoxA on a real X server: found by its caption, dismissed every way a
// user can, before any other window exists.
// GoogleTest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "tests/platform/support.h"
#include "tests/support/wait.h"

#include "platform/platform.h"
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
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

const char* const kBoxText = " first line\nsecond line, a little longer----- ";

// What the box showed, read from the server: its size, the rectangle of
// everything drawn in a colour other than the paper's (the commonest one),
// and how many pixels are clearly red.
struct Observed {
    bool found = false;
    bool drawn = false;
    bool actionDone = false;
    int width = 0;
    int height = 0;
    int inkLeft = 0, inkTop = 0, inkRight = -1, inkBottom = -1;
    int redPixels = 0;
};

// True when what was seen is the whole box as the test expects it: the mark
// (a red disc) for an error box and no red otherwise, and everything drawn
// inside the box, clear of its edges, spanning at least the longer line (34
// characters, over 150 pixels at 96 DPI) and two lines of text above a
// button.
bool LooksComplete(const Observed& seen, UINT type)
{
    const bool mark = (type & MB_ICONERROR) ? seen.redPixels > 100 : seen.redPixels == 0;
    return mark && seen.inkLeft >= 4 && seen.inkTop >= 4 && seen.inkRight <= seen.width - 5 &&
           seen.inkBottom <= seen.height - 5 && seen.inkRight - seen.inkLeft > 150 &&
           seen.inkBottom - seen.inkTop > 2 * 10 + 20;
}

// How long a box may take to show, to be drawn, and to go once dismissed, on
// a busy machine.
const int kBoxLimitSeconds = 20;

// Reads the whole box window into seen; false if it could not be read.
bool ReadBox(Display* dpy, Window box, Observed* seen)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, box, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(dpy, box, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    seen->width = attributes.width;
    seen->height = attributes.height;
    std::map<unsigned long, long> counts;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            ++counts[XGetPixel(image, x, y)];
    unsigned long paper = 0;
    long most = -1;
    for (const auto& [pixel, count] : counts) {
        if (count > most) {
            paper = pixel;
            most = count;
        }
    }
    seen->inkLeft = attributes.width;
    seen->inkTop = attributes.height;
    seen->inkRight = seen->inkBottom = -1;
    seen->redPixels = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            if (pixel == paper)
                continue;
            seen->inkLeft = std::min(seen->inkLeft, x);
            seen->inkTop = std::min(seen->inkTop, y);
            seen->inkRight = std::max(seen->inkRight, x);
            seen->inkBottom = std::max(seen->inkBottom, y);
            unsigned long r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (r > 150 && g < 100 && b < 100)
                ++seen->redPixels;
        }
    }
    XDestroyImage(image);
    return true;
}

// Waits for the box, looks at it, then dismisses it as the case says, each
// input confirmed. If the case's way fails, the box is closed through the
// close request, so that MessageBoxA returns and the test can report it.
void DriveBox(const BoxCase& c, const std::string& caption, const QsBoxLayout& layout, Observed* seen)
{
    Display* dpy = XOpenDisplay(TestServer().display.c_str());
    if (!dpy)
        return;
    Window box = FindWindowByName(dpy, caption, kBoxLimitSeconds);
    seen->found = box != None;
    if (seen->found) {
        // Wait until it is mapped and drawn: the button's frame and the text
        // (and the mark) as the test expects them, and the picture no longer
        // changing. What was seen last is what the test reports.
        Observed previous;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoxLimitSeconds);
        do {
            if (ReadBox(dpy, box, seen) && seen->inkRight >= 0 && seen->inkLeft == previous.inkLeft &&
                seen->inkRight == previous.inkRight && seen->inkBottom == previous.inkBottom &&
                seen->redPixels == previous.redPixels && LooksComplete(*seen, c.type)) {
                seen->drawn = true;
                break;
            }
            previous = *seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        switch (c.how) {
        case Dismiss::kKey:
            // The box takes the focus itself once mapped; a key sent before
            // that goes elsewhere. The press must then be seen on the box.
            seen->actionDone =
                harness::WaitForFocus(dpy, box, harness::kInputEcho) && harness::TapKeyInto(dpy, box, c.key, c.held);
            break;
        case Dismiss::kClickOk: {
            // The middle of the OK button, in root coordinates.
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(dpy, box, DefaultRootWindow(dpy), layout.buttonX + layout.buttonWidth / 2,
                                  layout.buttonY + layout.buttonHeight / 2, &x, &y, &child);
            seen->actionDone =
                harness::MovePointerTo(dpy, x, y) && harness::PressInto(dpy, box, 1) && harness::ReleaseButton(dpy, 1);
            break;
        }
        case Dismiss::kCloseBox: seen->actionDone = harness::SendDeleteRequest(dpy, box); break;
        }
        XSync(dpy, False);
        // Not gone within the limit after its dismissal, or never dismissed:
        // the test fails, and the close request lets MessageBoxA return to
        // report it.
        auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(kBoxLimitSeconds);
        while (FindWindowByName(dpy, caption, 0) != None && std::chrono::steady_clock::now() < gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (FindWindowByName(dpy, caption, 0) != None) {
            seen->actionDone = false;
            harness::SendDeleteRequest(dpy, box);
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
    // Where the button is, to aim the click; nothing is expected of it.
    QsBoxLayout layout = QsLayOutMessageBox(kBoxText, c.type);
    std::thread driver(DriveBox, c, caption, layout, &seen);
    int result = 0;
    {
        Watchdog watchdog(harness::Millis(90000), "MessageBoxA did not return within 90 s: " + caption);
        result = MessageBoxA(nullptr, kBoxText, caption.c_str(), c.type);
    }
    driver.join();

    EXPECT_EQ(result, IDOK);
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.actionDone) << "the box was not dismissed that way";
    ASSERT_TRUE(seen.drawn) << "the box was not drawn whole and steady within " << kBoxLimitSeconds
                            << " s; last seen: " << seen.width << " x " << seen.height << ", drawn from "
                            << seen.inkLeft << "," << seen.inkTop << " to " << seen.inkRight << "," << seen.inkBottom
                            << ", " << seen.redPixels << " red pixels";
    // The error mark is a red disc; other boxes have no red at all.
    if (c.type & MB_ICONERROR)
        EXPECT_GT(seen.redPixels, 100);
    else
        EXPECT_EQ(seen.redPixels, 0);
    // Everything drawn lies inside the box, clear of its edges, and spans
    // at least the longer line (34 characters, over 150 pixels at 96 DPI)
    // and two lines of text above a button.
    EXPECT_GE(seen.inkLeft, 4);
    EXPECT_GE(seen.inkTop, 4);
    EXPECT_LE(seen.inkRight, seen.width - 5);
    EXPECT_LE(seen.inkBottom, seen.height - 5);
    EXPECT_GT(seen.inkRight - seen.inkLeft, 150);
    EXPECT_GT(seen.inkBottom - seen.inkTop, 2 * 10 + 20);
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

// How a key comes to be held down when a box comes up.
enum class HeldSince { kBeforeTheStart, kInTheOwner };

struct HeldKeyCase {
    const char* name;
    HeldSince since;
};

// What was seen of a box that came up while Return was held down.
struct HeldKeyLook {
    bool found = false;
    bool focused = false;
    int repeats = 0;             // Return's presses seen on the box while it was held
    bool goneWhileHeld = false;  // the box went while Return was held
    bool pressedLook = false;    // Space, pressed after Return came up, showed on the button
    bool dismissed = false;      // and its release ended the box
};

// How many of Return's repeats must reach the box.
const int kHeldRepeats = 4;

// The colour of the box's window at a point, as 0xRRGGBB (a 24-bit TrueColor screen).
unsigned long BoxPixelAt(Display* dpy, Window box, int x, int y)
{
    XImage* image = XGetImage(dpy, box, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return ~0ul;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Takes the events this connection selected on the box; true once the box
// has been unmapped or destroyed.
bool CountBoxEvents(Display* dpy, KeyCode held, HeldKeyLook* look)
{
    bool gone = false;
    while (XPending(dpy)) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == KeyPress && event.xkey.keycode == held)
            ++look->repeats;
        else if (event.type == UnmapNotify || event.type == DestroyNotify)
            gone = true;
    }
    return gone;
}

// Watches the box while Return, held since before it came up, repeats on
// it; then lets go of Return and presses Space, which must show on the
// button (so the box took every repeat before it and stayed up), and
// releases Space, which ends the box. The box is closed anyway at the end
// so that MessageBoxA returns.
void HoldReturnThroughBox(const std::string& caption, const QsBoxLayout& layout, HeldKeyLook* look)
{
    Display* dpy = XOpenDisplay(TestServer().display.c_str());
    if (!dpy)
        return;
    const KeyCode held = XKeysymToKeycode(dpy, XK_Return);
    Window box = FindWindowByName(dpy, caption, kBoxLimitSeconds);
    look->found = box != None;
    if (look->found) {
        XSelectInput(dpy, box, KeyPressMask | StructureNotifyMask);
        look->focused = harness::WaitForFocus(dpy, box, harness::Millis(kBoxLimitSeconds * 1000));
        XSync(dpy, False);
        look->goneWhileHeld = CountBoxEvents(dpy, held, look);
        look->repeats = 0;  // counted from the focus on
        harness::WaitUntil(harness::Millis(kBoxLimitSeconds * 1000), [&] {
            look->goneWhileHeld = look->goneWhileHeld || CountBoxEvents(dpy, held, look);
            return look->goneWhileHeld || look->repeats >= kHeldRepeats;
        });
    }
    harness::Key(dpy, XK_Return, false);
    if (look->found && !look->goneWhileHeld) {
        // A point of the button's face, clear of its border and label.
        const int x = layout.buttonX + layout.buttonHeight / 3, y = layout.buttonY + layout.buttonHeight / 2;
        const unsigned long kPressedFace = 0xCCE4F7;
        harness::Key(dpy, XK_space, true);
        look->pressedLook =
            harness::WaitUntil(harness::Millis(kBoxLimitSeconds * 1000),
                               [&] {
                                   look->goneWhileHeld = look->goneWhileHeld || CountBoxEvents(dpy, held, look);
                                   return look->goneWhileHeld || BoxPixelAt(dpy, box, x, y) == kPressedFace;
                               }) &&
            !look->goneWhileHeld;
        harness::Key(dpy, XK_space, false);
        look->dismissed = look->pressedLook && harness::WaitUntil(harness::Millis(kBoxLimitSeconds * 1000),
                                                                  [&] { return CountBoxEvents(dpy, held, look); });
    }
    if (look->found && FindWindowByName(dpy, caption, 0) != None)
        harness::SendDeleteRequest(dpy, box);
    XCloseDisplay(dpy);
}

// The owner's procedure: notes Return going down on it.
bool ownerSawReturn = false;
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && wParam == VK_RETURN)
        ownerSawReturn = true;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void PrintTo(const HeldKeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeldKeyMessageBoxTest : public testing::TestWithParam<HeldKeyCase> {};

// Return held down through the box's appearance repeats on it, and its
// repeats do not end it, as on Windows, where a repeat carries the key's
// state before: held since before the program's start (its connection to
// the server), or held in the owner when the box comes up over it.
TEST_P(HeldKeyMessageBoxTest, RepeatsOfAKeyHeldThroughTheBoxsAppearanceDoNotEndIt)
{
    const HeldKeyCase& c = GetParam();
    Display* dpy = Observer();
    HWND owner = nullptr;
    if (c.since == HeldSince::kInTheOwner) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = "HeldKeyOwner";
        RegisterClassA(&wc);  // once per process: a second time fails harmlessly
        owner = CreateWindowExA(0, "HeldKeyOwner", "Held key owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        ASSERT_TRUE(harness::WaitForFocus(dpy, QsX11WindowOf(owner), harness::kInputEcho))
            << "the owner did not take the focus";
    }
    ASSERT_TRUE(harness::Key(dpy, XK_Return, true));
    // Let go of whatever happens below.
    struct Release {
        Display* dpy;
        ~Release() { harness::Key(dpy, XK_Return, false); }
    } release{dpy};
    if (owner) {
        // The owner has taken Return's press before the box comes up.
        ownerSawReturn = false;
        ASSERT_TRUE(harness::WaitUntil(harness::kInputEcho, [] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            return ownerSawReturn;
        })) << "Return did not reach the owner";
    } else {
        // The program starts with the key down.
        QsX11CloseDisplay();
        ASSERT_TRUE(QsX11OpenDisplay(TestServer().display.c_str()));
    }

    const std::string caption = std::string("Held Return ") + c.name + " ";
    const QsBoxLayout layout = QsLayOutMessageBox(kBoxText, MB_OK | MB_ICONERROR);
    HeldKeyLook look;
    std::thread driver(HoldReturnThroughBox, caption, layout, &look);
    {
        Watchdog watchdog(harness::Millis(90000), "MessageBoxA did not return within 90 s: " + caption);
        MessageBoxA(owner, kBoxText, caption.c_str(), MB_OK | MB_ICONERROR);
    }
    driver.join();
    if (owner)
        DestroyWindow(owner);

    ASSERT_TRUE(look.found);
    ASSERT_TRUE(look.focused) << "the box did not take the focus";
    ASSERT_FALSE(look.goneWhileHeld) << "a repeat of Return, held since before the box, ended it (" << look.repeats
                                     << " repeats seen on it)";
    EXPECT_GE(look.repeats, kHeldRepeats) << "Return did not repeat on the box";
    EXPECT_TRUE(look.pressedLook) << "Space, after Return's repeats, did not press the button";
    EXPECT_TRUE(look.dismissed) << "Space's release did not end the box";
}

INSTANTIATE_TEST_SUITE_P(Held, HeldKeyMessageBoxTest,
                         testing::Values(HeldKeyCase{"BeforeTheStart", HeldSince::kBeforeTheStart},
                                         HeldKeyCase{"InTheOwner", HeldSince::kInTheOwner}),
                         [](const testing::TestParamInfo<HeldKeyCase>& info) { return std::string(info.param.name); });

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

// Fewer grey levels than this in a line of text: not anti-aliased.
const int kAntiAliasedLevels = 8;

// What the text of one shown box looked like.
struct TextLook {
    bool found = false;
    int width = 0, height = 0;
    int inkLevels = 0;       // distinct grey levels in the text's rectangle
    int textHeight = 0;      // from the top of the text's ink to its bottom, above the button
    bool dismissed = false;  // Return was seen to reach the box
};

// How tall the text stands in the box: the rows above the button with
// near-black pixels in them, from the first to the last; 0 when none.
int TextInkHeight(Display* dpy, Window box, const QsBoxLayout& layout)
{
    XImage* image = XGetImage(dpy, box, 0, 0, static_cast<unsigned>(layout.width),
                              static_cast<unsigned>(layout.buttonY), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    int top = -1, bottom = -1;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            if (((pixel >> 16) & 0xff) < 80 && ((pixel >> 8) & 0xff) < 80 && (pixel & 0xff) < 80) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    XDestroyImage(image);
    return top < 0 ? 0 : bottom - top + 1;
}

// Waits for the box, counts the grey levels its text is drawn with, and
// dismisses it with Return.
void LookAtText(const std::string& caption, const QsBoxLayout& layout, TextLook* look)
{
    Display* dpy = XOpenDisplay(TestServer().display.c_str());
    if (!dpy)
        return;
    Window box = FindWindowByName(dpy, caption, kBoxLimitSeconds);
    look->found = box != None;
    if (look->found) {
        // Looked at until its text's rectangle holds as many grey levels as
        // anti-aliased text gives (the test's condition), or the limit passes:
        // the last look is what the test reports.
        int top = layout.textY - layout.lineHeight;
        int height = 2 * layout.lineHeight;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoxLimitSeconds);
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
            look->textHeight = TextInkHeight(dpy, box, layout);
            if (look->inkLevels > kAntiAliasedLevels && look->textHeight > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        look->dismissed =
            harness::WaitForFocus(dpy, box, harness::kInputEcho) && harness::TapKeyInto(dpy, box, XK_Return, {});
        if (!look->dismissed)
            harness::SendDeleteRequest(dpy, box);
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
        layouts[i] = QsLayOutMessageBox(kBoxText, MB_OK);
        std::thread driver(LookAtText, caption, layouts[i], &looks[i]);
        {
            Watchdog watchdog(harness::Millis(90000), "MessageBoxA did not return within 90 s: " + caption);
            MessageBoxA(nullptr, kBoxText, caption.c_str(), MB_OK);
        }
        driver.join();
    }
    SetXftDpi(0);

    EXPECT_DOUBLE_EQ(layouts[0].scale, 1.0);  // no Xft.dpi: 96, what desktops assume
    EXPECT_DOUBLE_EQ(layouts[1].scale, 2.0);
    for (const TextLook& look : looks) {
        ASSERT_TRUE(look.found);
        EXPECT_TRUE(look.dismissed) << "Return did not reach the box";
        // Core X text has two levels, ink and paper; anti-aliased edges add
        // many in between.
        EXPECT_GT(look.inkLevels, kAntiAliasedLevels)
            << "grey levels in the text's rectangle, last seen after up to " << kBoxLimitSeconds << " s";
    }
    // Twice the DPI: text, margins and button all twice as large, give or
    // take the glyphs' rounding.
    double widthRatio = double(looks[1].width) / looks[0].width;
    double heightRatio = double(looks[1].height) / looks[0].height;
    EXPECT_GT(widthRatio, 1.8);
    EXPECT_LT(widthRatio, 2.2);
    EXPECT_GT(heightRatio, 1.8);
    EXPECT_LT(heightRatio, 2.2);
    EXPECT_GT(layouts[1].buttonHeight, layouts[0].buttonHeight * 18 / 10);
    // And the text is twice as tall, as drawn: its two lines from the top of
    // the first one's ink to the bottom of the second's.
    ASSERT_GT(looks[0].textHeight, 0) << "no text drawn at 96 dpi";
    double textRatio = double(looks[1].textHeight) / looks[0].textHeight;
    EXPECT_GT(textRatio, 1.8) << looks[0].textHeight << " then " << looks[1].textHeight << " pixels";
    EXPECT_LT(textRatio, 2.2) << looks[0].textHeight << " then " << looks[1].textHeight << " pixels";
}

}  // namespace
