// The layer on desktops like the ones people use: several monitors (Xephyr
// with two screens and Xinerama, RandR monitors on Xvfb), a window manager
// that draws frames (openbox), and Alt+F4. Each case runs the probe program
// on servers of its own and looks at its window from outside.
// GoogleTest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include "tests/platform/support.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kProbe = PLATFORM_PROBE;
const char* const kProbeTitle = "Probe desktop";

// Who manages the windows.
enum class Manager {
    kBare,  // no window manager
    kOpenbox,
    kSilent,  // claims the EWMH and frame requests, but never answers
};

// How the probe's window is closed at the end.
enum class Close {
    kAltF4,         // typed through XTEST into the focused window
    kDeleteWindow,  // the window manager's close request, sent by the test
};

struct Rect {
    int x, y, width, height;
};

struct DesktopCase {
    const char* name;
    std::vector<std::string> xvfb;      // extra Xvfb arguments
    std::vector<std::string> xephyr;    // Xephyr's arguments; empty: no Xephyr
    std::vector<std::string> monitors;  // xrandr --setmonitor arguments, one case each
    Manager manager;
    Close close;
    Rect primary;  // the monitor Windows would call primary
};

// Finds a window by its exact WM_NAME anywhere in the tree under a window.
Window FindNamed(Display* dpy, Window under, const std::string& name)
{
    char* windowName = nullptr;
    if (XFetchName(dpy, under, &windowName) && windowName) {
        bool same = name == windowName;
        XFree(windowName);
        if (same)
            return under;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(dpy, under, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == None; ++i)
            found = FindNamed(dpy, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}

// The window's top-level ancestor: the frame under a reparenting window
// manager, the window itself without one.
Window TopLevel(Display* dpy, Window w)
{
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        if (parent == root)
            return w;
        w = parent;
    }
}

// A window's rectangle in root coordinates, border included.
Rect RootRect(Display* dpy, Window w)
{
    Window root, child;
    int x, y, rootX, rootY;
    unsigned int width, height, border, depth;
    XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(dpy, w, root, 0, 0, &rootX, &rootY, &child);
    int b = static_cast<int>(border);
    return {rootX - b, rootY - b, static_cast<int>(width) + 2 * b, static_cast<int>(height) + 2 * b};
}

// Plays a window manager that announces the EWMH and frame requests, and
// then never answers one.
void PretendSilentWindowManager(Display* dpy)
{
    Window root = DefaultRootWindow(dpy);
    Window check = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
    Atom checkAtom = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {root, check})
        XChangeProperty(dpy, w, checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
    Atom supported[] = {XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False),
                        XInternAtom(dpy, "_NET_FRAME_EXTENTS", False)};
    XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 2);
    XSync(dpy, False);
}

// Reads the four numbers of _NET_FRAME_EXTENTS (left, right, top, bottom).
std::vector<long> FrameExtents(Display* dpy, Window w)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> extents;
    XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type, &format,
                       &count, &after, &data);
    if (data && count == 4)
        extents.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
    if (data)
        XFree(data);
    return extents;
}

// Waits until a window manager answers requests: it has set the frame
// extents of a window of ours that asked for them, as the probe asks for its
// own. (openbox sets the root's properties before it reads its first
// request, and a request sent before it listens is lost: so ask again.)
bool WaitForWindowManager(Display* dpy, int timeLimitSeconds)
{
    Window root = DefaultRootWindow(dpy);
    Window asker = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
    XEvent request = {};
    request.xclient.type = ClientMessage;
    request.xclient.window = asker;
    request.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    bool answered = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    do {
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answered = FrameExtents(dpy, asker).size() == 4;
    } while (!answered && std::chrono::steady_clock::now() < deadline);
    XDestroyWindow(dpy, asker);
    XSync(dpy, False);
    return answered;
}

class DesktopTest : public testing::TestWithParam<DesktopCase> {
protected:
    void TearDown() override
    {
        if (manager.pid > 0) {
            kill(manager.pid, SIGTERM);
            RunResult ignored;
            WaitChild(&manager, 5, &ignored);
        }
        if (dpy)
            XCloseDisplay(dpy);
        StopXvfb(&nested);
        StopXvfb(&host);
    }

    XvfbServer host, nested;
    Display* dpy = nullptr;
    Child manager;
};

TEST_P(DesktopTest, ScreenIsThePrimaryMonitorAndTheOuterWindowSitsAt50x50WithNinetyPercentOfItsHeight)
{
    const DesktopCase& c = GetParam();
    ASSERT_TRUE(StartXvfb(&host, c.xvfb));
    std::string display = host.display;
    if (!c.xephyr.empty()) {
        ASSERT_TRUE(StartXephyr(&nested, host.display, c.xephyr));
        display = nested.display;
    }
    // This connection stays open throughout: when its last client leaves, an
    // X server resets and forgets the monitors set below.
    dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr);
    for (const std::string& monitor : c.monitors) {
        std::vector<std::string> argv = {"/usr/bin/xrandr", "--setmonitor"};
        char* rest = strdup(monitor.c_str());
        for (char* word = strtok(rest, " "); word; word = strtok(nullptr, " "))
            argv.push_back(word);
        free(rest);
        RunResult r = RunProgram(argv, display.c_str(), 10);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
    }
    if (c.manager == Manager::kOpenbox) {
        manager = SpawnProgram({"/usr/bin/openbox", "--sm-disable"}, display.c_str());
        ASSERT_GT(manager.pid, 0);
        ASSERT_TRUE(WaitForWindowManager(dpy, 20)) << "openbox did not start";
    } else if (c.manager == Manager::kSilent) {
        PretendSilentWindowManager(dpy);
    }

    Child probe = SpawnProgram({kProbe, "desktop"}, display.c_str());
    ASSERT_GT(probe.pid, 0);
    std::string metrics = ReadLine(probe, 20);
    std::string ready = ReadLine(probe, 20);
    EXPECT_EQ(ready, "ready\n");
    int screenWidth = 0, screenHeight = 0, viewportWidth = 0, viewportHeight = 0;
    EXPECT_EQ(std::sscanf(metrics.c_str(), "%d %d %d %d", &screenWidth, &screenHeight, &viewportWidth, &viewportHeight),
              4)
        << metrics;
    EXPECT_EQ(screenWidth, c.primary.width);
    EXPECT_EQ(screenHeight, c.primary.height);

    // The outer rectangle, frame included, as on Windows: looked at until
    // the window is viewable where and as large as the test expects it (with
    // openbox: framed, its frame's extents set), or the limit passes.
    const int side = static_cast<int>(c.primary.height * 0.9);
    Window client = None;
    XWindowAttributes attributes = {};
    Rect outer = {};
    auto placed = [&] {
        return std::abs(outer.x - (c.primary.x + 50)) <= 1 && std::abs(outer.y - (c.primary.y + 50)) <= 1 &&
               std::abs(outer.width - side) <= 1 && std::abs(outer.height - side) <= 1 &&
               (c.manager != Manager::kOpenbox || FrameExtents(dpy, client).size() == 4);
    };
    const int kShowLimitSeconds = 20;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kShowLimitSeconds);
    do {
        client = FindNamed(dpy, DefaultRootWindow(dpy), kProbeTitle);
        if (client != None && XGetWindowAttributes(dpy, client, &attributes) && attributes.map_state == IsViewable) {
            outer = RootRect(dpy, TopLevel(dpy, client));
            if (placed())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_NE(client, static_cast<Window>(None))
        << "no window \"" << kProbeTitle << "\" within " << kShowLimitSeconds << " s";
    ASSERT_EQ(attributes.map_state, IsViewable) << "the window was not viewable within " << kShowLimitSeconds << " s";

    EXPECT_NEAR(outer.x, c.primary.x + 50, 1);
    EXPECT_NEAR(outer.y, c.primary.y + 50, 1);
    EXPECT_NEAR(outer.width, side, 1);
    EXPECT_NEAR(outer.height, side, 1);

    // The client area is what the frame leaves, and held at that size.
    Rect inner = RootRect(dpy, client);
    std::vector<long> frame = FrameExtents(dpy, client);
    if (c.manager == Manager::kOpenbox) {
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_GT(frame[2], 10) << "no title bar";
        EXPECT_EQ(inner.width, side - frame[0] - frame[1]);
        EXPECT_EQ(inner.height, side - frame[2] - frame[3]);
    } else {
        EXPECT_EQ(inner.width, side);
        EXPECT_EQ(inner.height, side);
    }
    // The context made inside WM_CREATE took the client area as viewport.
    EXPECT_EQ(viewportWidth, inner.width);
    EXPECT_EQ(viewportHeight, inner.height);
    XSizeHints hints = {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy, client, &hints, &supplied));
    EXPECT_EQ(hints.min_width, inner.width);
    EXPECT_EQ(hints.max_height, inner.height);

    if (c.close == Close::kAltF4) {
        // openbox gives the window the focus a moment after it is viewable;
        // keys typed before that go elsewhere. (openbox may take Alt+F4 for
        // itself and send the close request: either way the window closes,
        // which is the echo checked below.)
        if (c.manager == Manager::kOpenbox) {
            EXPECT_TRUE(harness::WaitForFocus(dpy, client, harness::kInputEcho))
                << "openbox did not give the window the focus";
        }
        EXPECT_TRUE(harness::TapKeyHolding(dpy, XK_F4, {XK_Alt_L}));
    } else {
        EXPECT_TRUE(harness::SendDeleteRequest(dpy, client));
    }
    RunResult r;
    EXPECT_TRUE(WaitChild(&probe, 20, &r)) << "the window did not close within 20 s";
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    // No X error reached the report on the way.
    EXPECT_EQ(r.err, "");
}

// Two monitors: 1024x768 and 1280x1024 (Xephyr places its screens with
// -origin; its first screen is Xinerama's head 0, the primary).
const std::vector<std::string> kSideBySide = {"-screen", "1024x768", "-screen", "1280x1024", "+xinerama"};
const std::vector<std::string> kPrimaryBelow = {"-origin", "0,1024",  "-screen",   "1024x768", "-origin",
                                                "0,0",     "-screen", "1280x1024", "+xinerama"};
// RandR monitors on one 2560x1600 Xvfb screen: a large one on top and a
// smaller primary one below it, not at the origin.
const std::vector<std::string> kLargeScreen = {"-screen", "0", "2560x1600x24"};
const std::vector<std::string> kRandrPrimaryBelow = {"top 2560/677x1000/265+0+0 screen",
                                                     "*bottom 1280/339x600/159+100+1000 none"};
const std::vector<std::string> kRandrNoPrimary = {"left 1280/339x1600/423+0+0 screen",
                                                  "right 1280/339x900/238+1280+0 none"};

INSTANTIATE_TEST_SUITE_P(
    Layouts, DesktopTest,
    testing::Values(
        DesktopCase{"OneMonitor", {}, {}, {}, Manager::kBare, Close::kAltF4, {0, 0, 1280, 1024}},
        DesktopCase{"OneMonitorOpenbox", {}, {}, {}, Manager::kOpenbox, Close::kAltF4, {0, 0, 1280, 1024}},
        DesktopCase{"OneMonitorSilentManager", {}, {}, {}, Manager::kSilent, Close::kDeleteWindow, {0, 0, 1280, 1024}},
        DesktopCase{"XineramaOneHead",
                    {},
                    {"-screen", "1280x1024", "+xinerama"},
                    {},
                    Manager::kBare,
                    Close::kAltF4,
                    {0, 0, 1280, 1024}},
        DesktopCase{"XineramaSmallerPrimary", {}, kSideBySide, {}, Manager::kBare, Close::kAltF4, {0, 0, 1024, 768}},
        DesktopCase{"XineramaPrimaryBelow", {}, kPrimaryBelow, {}, Manager::kBare, Close::kAltF4, {0, 1024, 1024, 768}},
        DesktopCase{"XineramaPrimaryBelowOpenbox",
                    {},
                    kPrimaryBelow,
                    {},
                    Manager::kOpenbox,
                    Close::kAltF4,
                    {0, 1024, 1024, 768}},
        DesktopCase{"RandrSmallerPrimaryBelow",
                    kLargeScreen,
                    {},
                    kRandrPrimaryBelow,
                    Manager::kBare,
                    Close::kAltF4,
                    {100, 1000, 1280, 600}},
        DesktopCase{"RandrSmallerPrimaryBelowOpenbox",
                    kLargeScreen,
                    {},
                    kRandrPrimaryBelow,
                    Manager::kOpenbox,
                    Close::kAltF4,
                    {100, 1000, 1280, 600}},
        DesktopCase{"RandrNoPrimaryTakesTheFirst",
                    kLargeScreen,
                    {},
                    kRandrNoPrimary,
                    Manager::kBare,
                    Close::kAltF4,
                    {0, 0, 1280, 1600}}),
    [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

}  // namespace
