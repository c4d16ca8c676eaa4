// Windows, messages, input and pixel formats of the X11 driver, on a real Xvfb.
// GoogleTest first: X11 defines None as a macro.
#include <unistd.h>
#include <gtest/gtest.h>

#include "tests/platform/support.h"

#include "platform/platform.h"
#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kTestClass = "QsLayerTest";
// In Latin-1, as the program's own text is; the UTF-8 name is kTestTitleUtf8.
const char* const kTestTitle = "Layer test window \xB7 caf\xE9";
const char* const kTestTitleUtf8 = "Layer test window \xC2\xB7 caf\xC3\xA9";
const int kWindowX = 50, kWindowY = 50, kWindowWidth = 300, kWindowHeight = 200;

// One message as the test window procedure saw it, with the nesting depth of
// the procedure at that moment (2 = sent from inside another message).
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int depth;
};

struct ProcRecord {
    std::vector<Seen> seen;
    int depth = 0;
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;
};
ProcRecord procRecord;

// Records every message, then runs the test's handler or default processing.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++procRecord.depth;
    procRecord.seen.push_back({message, wParam, lParam, procRecord.depth});
    LRESULT result = procRecord.handler ? procRecord.handler(hwnd, message, wParam, lParam)
                                        : DefWindowProcA(hwnd, message, wParam, lParam);
    --procRecord.depth;
    return result;
}

// The signed client coordinates packed in a mouse message's lParam.
int PointX(LPARAM lParam)
{
    return static_cast<short>(LOWORD(lParam));
}
int PointY(LPARAM lParam)
{
    return static_cast<short>(HIWORD(lParam));
}

// The request the program makes: double-buffered RGBA for windows and OpenGL,
// 8 colour bits, 16 depth bits.
PIXELFORMATDESCRIPTOR ProgramRequest()
{
    PIXELFORMATDESCRIPTOR want = {};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 8;
    want.cDepthBits = 16;
    return want;
}

class LayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc = {};
            wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
            wc.lpfnWndProc = RecordingProc;
            wc.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(101));
            wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
            wc.lpszClassName = kTestClass;
            ASSERT_NE(RegisterClassA(&wc), 0);
            registered = true;
        }
        procRecord = ProcRecord();
    }

    void TearDown() override
    {
        procRecord.handler = nullptr;
        ReleaseCapture();
        for (HWND w : created)
            DestroyWindow(w);
        if (qsCore.current)
            wglMakeCurrent(nullptr, nullptr);
        MSG msg;
        XSync(qsX11.display, False);
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == WM_PAINT)
                DefWindowProcA(msg.hwnd, WM_PAINT, 0, 0);
    }

    HWND Create()
    {
        HWND w = CreateWindowExA(0, kTestClass, kTestTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                 kWindowX, kWindowY, kWindowWidth, kWindowHeight, nullptr, nullptr, nullptr, nullptr);
        if (w)
            created.push_back(w);
        return w;
    }

    // A window, its device context, the program's format request and the
    // format chosen for it (0 if none, or no window).
    struct FormatChoice {
        HWND w = nullptr;
        HDC hdc = nullptr;
        PIXELFORMATDESCRIPTOR want = {};
        int format = 0;
    };
    FormatChoice CreateAndChooseFormat()
    {
        FormatChoice c;
        c.w = Create();
        if (c.w) {
            c.hdc = GetDC(c.w);
            c.want = ProgramRequest();
            c.format = ChoosePixelFormat(c.hdc, &c.want);
        }
        return c;
    }

    HWND CreateShown()
    {
        HWND w = Create();
        if (w) {
            ShowWindow(w, SW_SHOWNORMAL);
            UpdateWindow(w);
        }
        return w;
    }

    // Translates and dispatches messages until the predicate holds for one
    // that the procedure saw, or the time limit passes.
    bool PumpUntil(const std::function<bool(const Seen&)>& wanted, int timeLimitSeconds = 20)
    {
        size_t checked = procRecord.seen.size();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
        for (;;) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            for (; checked < procRecord.seen.size(); ++checked)
                if (wanted(procRecord.seen[checked]))
                    return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd p = {ConnectionNumber(qsX11.display), POLLIN, 0};
            poll(&p, 1, 50);
        }
    }

    // Types keys into the window as a user would: the window takes the
    // focus, then the keys go in through XTEST; false unless each key's
    // press was seen to arrive on the window.
    bool Type(HWND w, const std::vector<std::pair<KeySym, bool>>& keys)
    {
        if (!harness::Focus(Observer(), QsX11WindowOf(w)))
            return false;
        for (const auto& [keysym, shift] : keys) {
            std::vector<unsigned long> held;
            if (shift)
                held.push_back(XK_Shift_L);
            if (!harness::TapKeyInto(Observer(), QsX11WindowOf(w), keysym, held))
                return false;
        }
        return true;
    }

    // Types one key into the window with the held keys down around it: the
    // window takes the focus, then the keys go in through XTEST; false unless
    // the press was seen to arrive on the window.
    bool Press(HWND w, KeySym key, const std::vector<KeySym>& held)
    {
        return harness::Focus(Observer(), QsX11WindowOf(w)) &&
               harness::TapKeyInto(Observer(), QsX11WindowOf(w), key,
                                   std::vector<unsigned long>(held.begin(), held.end()));
    }

    // Moves the pointer through the points (root coordinates) with XTEST.
    bool MoveThrough(const std::vector<std::pair<int, int>>& points)
    {
        bool ok = true;
        for (const auto& [x, y] : points)
            ok = harness::MovePointer(Observer(), x, y) && ok;
        return ok;
    }

    std::vector<HWND> created;
};

using WindowTest = LayerTest;
using MessageTest = LayerTest;
using InputTest = LayerTest;
using PixelFormatTest = LayerTest;

// The program's create handling: device context, pixel format and a current
// rendering context, all inside WM_CREATE.
struct GlWindow {
    HDC hdc = nullptr;
    int format = 0;
    BOOL formatSet = FALSE;
    HGLRC context = nullptr;
    bool contextCurrentInCreate = false;
};

TEST_F(WindowTest, CreateSendsCreateThenSizeBeforeReturningAndTheContextDrawsIntoTheWindow)
{
    GlWindow gl;
    procRecord.handler = [&gl](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE) {
            gl.hdc = GetDC(hwnd);
            PIXELFORMATDESCRIPTOR want = ProgramRequest();
            gl.format = ChoosePixelFormat(gl.hdc, &want);
            gl.formatSet = SetPixelFormat(gl.hdc, gl.format, &want);
            gl.context = wglCreateContext(gl.hdc);
            gl.contextCurrentInCreate = wglMakeCurrent(gl.hdc, gl.context) && glXGetCurrentContext() != nullptr;
            return 0;
        }
        if (message == WM_DESTROY) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(gl.context);
            ReleaseDC(hwnd, gl.hdc);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    ASSERT_GE(procRecord.seen.size(), 2u);
    EXPECT_EQ(procRecord.seen[0].message, static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(procRecord.seen[1].message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(PointX(procRecord.seen[1].lParam), kWindowWidth);
    EXPECT_EQ(PointY(procRecord.seen[1].lParam), kWindowHeight);
    EXPECT_GT(gl.format, 0);
    EXPECT_EQ(gl.formatSet, TRUE);
    EXPECT_EQ(WindowFromDC(gl.hdc), w);
    EXPECT_EQ(GetPixelFormat(gl.hdc), gl.format);
    ASSERT_TRUE(gl.contextCurrentInCreate);

    // The X window now has the chosen format's visual, made before mapping.
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(Observer(), QsX11WindowOf(w), &attributes));
    EXPECT_EQ(XVisualIDFromVisual(attributes.visual), qsX11.formats[gl.format - 1].visual.visualid);
    EXPECT_EQ(attributes.map_state, IsUnmapped);

    ShowWindow(w, SW_SHOWNORMAL);
    ASSERT_TRUE(XGetWindowAttributes(Observer(), QsX11WindowOf(w), &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    glClearColor(0.1f, 0.05f, 0.05f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(kWindowWidth / 2, kWindowHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(SwapBuffers(gl.hdc), TRUE);
    EXPECT_EQ(pixel[0], 26);
    EXPECT_EQ(pixel[1], 13);
    EXPECT_EQ(pixel[2], 13);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWindowWidth);
    EXPECT_EQ(viewport[3], kWindowHeight);

    procRecord.seen.clear();
    EXPECT_EQ(DestroyWindow(w), TRUE);
    ASSERT_FALSE(procRecord.seen.empty());
    EXPECT_EQ(procRecord.seen[0].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(DestroyWindow(w), FALSE);
}

TEST_F(WindowTest, AResizeFromOutsideIsPutBackByTheSizeHandling)
{
    // The program's size handling: every WM_SIZE puts the window back. (The
    // re-entered SetWindowPos itself is the core's, tested there.)
    procRecord.handler = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_SIZE) {
            SetWindowPos(hwnd, HWND_TOP, 0, 0, kWindowWidth, kWindowHeight, SWP_NOMOVE);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);

    // A resize from outside, as a user dragging the frame would make.
    XResizeWindow(Observer(), QsX11WindowOf(w), 640, 480);
    XSync(Observer(), False);
    EXPECT_TRUE(PumpUntil([](const Seen& s) { return s.message == WM_SIZE && PointX(s.lParam) == 640; }));
    XSync(qsX11.display, False);
    Window root;
    int x, y;
    unsigned int width, height, border, depth;
    ASSERT_TRUE(XGetGeometry(Observer(), QsX11WindowOf(w), &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, static_cast<unsigned>(kWindowWidth));
    EXPECT_EQ(height, static_cast<unsigned>(kWindowHeight));
    EXPECT_EQ(x, kWindowX);
    EXPECT_EQ(y, kWindowY);
}

TEST_F(WindowTest, PropertiesTellTheWindowManagerTitlePlaceFixedSizeCloseBoxAndIcon)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    XSync(qsX11.display, False);
    Display* dpy = Observer();

    char* name = nullptr;
    ASSERT_TRUE(XFetchName(dpy, QsX11WindowOf(w), &name));
    EXPECT_STREQ(name, kTestTitle);  // WM_NAME is Latin-1
    XFree(name);
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* utf8 = nullptr;
        XGetWindowProperty(dpy, QsX11WindowOf(w), XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &items, &after, &utf8);
        ASSERT_NE(utf8, nullptr) << "no _NET_WM_NAME";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(utf8), items), kTestTitleUtf8);
        XFree(utf8);
    }

    XSizeHints hints = {};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy, QsX11WindowOf(w), &hints, &supplied));
    EXPECT_TRUE(hints.flags & USPosition);
    EXPECT_TRUE(hints.flags & PPosition);
    ASSERT_TRUE((hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize));
    EXPECT_EQ(hints.min_width, kWindowWidth);
    EXPECT_EQ(hints.max_width, kWindowWidth);
    EXPECT_EQ(hints.min_height, kWindowHeight);
    EXPECT_EQ(hints.max_height, kWindowHeight);

    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(dpy, QsX11WindowOf(w), &protocols, &count));
    bool deleteWindow = false;
    for (int i = 0; i < count; ++i)
        deleteWindow = deleteWindow || protocols[i] == XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XFree(protocols);
    EXPECT_TRUE(deleteWindow);

    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, QsX11WindowOf(w), XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 16, False, XA_CARDINAL,
                       &type, &format, &items, &after, &data);
    ASSERT_NE(data, nullptr);
    const long* icon = reinterpret_cast<const long*>(data);
    EXPECT_EQ(icon[0], 32);
    EXPECT_EQ(icon[1], 32);
    EXPECT_EQ(items, 2u + 32u * 32u);
    if (data)
        XFree(data);

    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
}

TEST_F(WindowTest, UpdateWindowPaintsAtOnceAndPaintMessagesLastUntilValidated)
{
    bool validate = true;
    procRecord.handler = [&validate](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_PAINT && !validate)
            return 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOWNORMAL);
    procRecord.seen.clear();
    UpdateWindow(w);
    ASSERT_EQ(procRecord.seen.size(), 1u);
    EXPECT_EQ(procRecord.seen[0].message, static_cast<UINT>(WM_PAINT));

    // The map's Expose makes the window need painting again.
    validate = false;
    XSync(qsX11.display, False);
    MSG msg;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
        EXPECT_EQ(msg.hwnd, w);
    }
    PAINTSTRUCT paint;
    EXPECT_NE(BeginPaint(w, &paint), nullptr);
    EXPECT_EQ(paint.rcPaint.right, kWindowWidth);
    EndPaint(w, &paint);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, CloseRequestOfTheWindowManagerDestroysTheWindowThroughDefaultProcessing)
{
    procRecord.handler = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_DESTROY) {
            PostQuitMessage(5);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);
    Window xwin = QsX11WindowOf(w);

    ASSERT_TRUE(harness::SendDeleteRequest(Observer(), xwin));

    MSG msg;
    bool closed = false;
    {
        Watchdog watchdog(harness::Millis(30000),
                          "GetMessageA did not return WM_QUIT within 30 s of the close request");
        while (GetMessageA(&msg, nullptr, 0, 0) == TRUE) {
            closed = closed || msg.message == WM_CLOSE;
            DispatchMessageA(&msg);
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(DestroyWindow(w), FALSE);

    XWindowAttributes attributes;
    XSync(qsX11.display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_FALSE(XGetWindowAttributes(Observer(), xwin, &attributes));
    XSetErrorHandler(previous);
}

TEST_F(WindowTest, ProtocolErrorsAreReportedOnStderrUnlessTrappedAroundTheRequest)
{
    // A window that existed: requests naming it now fail with BadWindow.
    Display* dpy = qsX11.display;
    Window gone = XCreateSimpleWindow(dpy, qsX11.root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    XSync(dpy, False);

    testing::internal::CaptureStderr();
    QsX11TrapErrors();
    XMapWindow(dpy, gone);
    int trapped = QsX11ReleaseErrors();
    std::string whileTrapped = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trapped, BadWindow);
    EXPECT_EQ(whileTrapped, "");

    // Nothing failed: nothing collected.
    Window kept = XCreateSimpleWindow(dpy, qsX11.root, 0, 0, 10, 10, 0, 0, 0);
    QsX11TrapErrors();
    XMapWindow(dpy, kept);
    EXPECT_EQ(QsX11ReleaseErrors(), Success);
    XDestroyWindow(dpy, kept);

    // Outside a trap the error is reported, in one line, and the layer goes on.
    testing::internal::CaptureStderr();
    XMapWindow(dpy, gone);
    XSync(dpy, False);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find("X error"), std::string::npos) << report;
    EXPECT_NE(report.find("BadWindow"), std::string::npos) << report;
    EXPECT_NE(report.find("X_MapWindow"), std::string::npos) << report;
    HWND w = CreateShown();
    EXPECT_NE(w, nullptr);
}

TEST_F(MessageTest, GetMessageSleepsUntilTheServerSendsSomething)
{
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);
    XSync(qsX11.display, False);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);

    // Another client sends the close request a moment later.
    std::string display = TestServer().display;
    Window xwin = QsX11WindowOf(w);
    std::thread sender([display, xwin] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Display* dpy = XOpenDisplay(display.c_str());
        harness::SendDeleteRequest(dpy, xwin);
        XCloseDisplay(dpy);
    });
    rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
    auto start = std::chrono::steady_clock::now();
    BOOL got = FALSE;
    {
        Watchdog watchdog(harness::Millis(30000), "GetMessageA did not return within 30 s of the close request");
        got = GetMessageA(&msg, nullptr, 0, 0);
    }
    auto waited = std::chrono::steady_clock::now() - start;
    getrusage(RUSAGE_THREAD, &after);
    sender.join();

    EXPECT_EQ(got, TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
    // Waiting costs (next to) no processor time: a spinning loop would use
    // about as much as the time waited.
    double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                 1e-6 * ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                         (after.ru_stime.tv_usec - before.ru_stime.tv_usec));
    double wall = std::chrono::duration<double>(waited).count();
    EXPECT_GT(wall, 0.2);
    EXPECT_LT(cpu, wall / 4);
}

// Keys typed into the window and the characters TranslateMessage makes.
struct KeyCase {
    KeySym key;
    std::vector<KeySym> held;  // modifier keys held down around it
    WPARAM virtualKey;         // WM_KEYDOWN's wParam
    WPARAM character;          // WM_CHAR's wParam
    // With Alt the key and its character are system ones, as on Windows.
    UINT keyMessage = WM_KEYDOWN;
    UINT charMessage = WM_CHAR;
    const char* layout = "us";  // the keyboard layout, as setxkbmap names it
    const char* options = "";   // and its options
};

// The scan code Windows reports for the key that types the symbol on a PC
// keyboard (set 1), in the layouts used here; 0 for a symbol not listed.
unsigned PcScanCode(KeySym key)
{
    const struct {
        KeySym key;
        unsigned scan;
    } codes[] = {{XK_Escape, 0x01}, {XK_2, 0x03}, {XK_e, 0x12},    {XK_Return, 0x1C},
                 {XK_f, 0x21},      {XK_j, 0x24}, {XK_space, 0x39}};
    for (const auto& c : codes)
        if (c.key == key)
            return c.scan;
    return 0;
}

// Sets the test server's keyboard layout and options.
bool SetKeyboardLayout(const char* layout, const char* options)
{
    RunResult r = RunProgram(
        {"/usr/bin/setxkbmap", "-display", TestServer().display, "-layout", layout, "-option", "", "-option", options},
        nullptr, 10);
    return r.exited && r.exitCode == 0;
}

class KeyInputTest : public InputTest, public testing::WithParamInterface<KeyCase> {
protected:
    void TearDown() override
    {
        if (std::string(GetParam().layout) != "us") {
            EXPECT_TRUE(SetKeyboardLayout("us", ""));
        }
        InputTest::TearDown();
    }
};

TEST_P(KeyInputTest, KeyPressBecomesKeyDownAndTranslatesToTheCharacter)
{
    const KeyCase& c = GetParam();
    if (std::string(c.layout) != "us") {
        ASSERT_TRUE(SetKeyboardLayout(c.layout, c.options));
    }
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);
    procRecord.seen.clear();
    ASSERT_TRUE(Press(w, c.key, c.held));
    // The key-up comes after the character: wait for it, so that a character
    // of the wrong kind would have been seen too.
    WPARAM vk = c.virtualKey;
    ASSERT_TRUE(PumpUntil(
        [vk](const Seen& s) { return (s.message == WM_KEYUP || s.message == WM_SYSKEYUP) && s.wParam == vk; }));
    const Seen* keyDown = nullptr;
    const Seen* character = nullptr;
    int otherCharacters = 0;
    for (const Seen& s : procRecord.seen) {
        if (s.message == c.keyMessage && s.wParam == c.virtualKey)
            keyDown = &s;
        if (s.message == c.charMessage && !character)
            character = &s;
        if ((s.message == WM_CHAR || s.message == WM_SYSCHAR) && s.message != c.charMessage)
            ++otherCharacters;
    }
    ASSERT_NE(keyDown, nullptr);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->wParam, c.character);
    EXPECT_EQ(otherCharacters, 0);
    // The context code says whether Alt was down.
    EXPECT_EQ((keyDown->lParam & kKeyContextCode) != 0, c.keyMessage == WM_SYSKEYDOWN);
    // The scan code is the key's place on a PC keyboard, as Windows gives it.
    EXPECT_EQ((keyDown->lParam >> kKeyScanCodeShift) & 0xFF, PcScanCode(c.key)) << std::hex << keyDown->lParam;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyInputTest,
    testing::Values(KeyCase{XK_Escape, {}, VK_ESCAPE, 27}, KeyCase{XK_f, {}, 'F', 102},
                    KeyCase{XK_f, {XK_Shift_L}, 'F', 70}, KeyCase{XK_j, {}, 'J', 106},
                    KeyCase{XK_Return, {}, VK_RETURN, 13}, KeyCase{XK_space, {}, VK_SPACE, 32},
                    // Alt: system keys and characters, which the program leaves to default processing.
                    KeyCase{XK_f, {XK_Alt_L}, 'F', 'f', WM_SYSKEYDOWN, WM_SYSCHAR},
                    KeyCase{XK_j, {XK_Alt_L}, 'J', 'j', WM_SYSKEYDOWN, WM_SYSCHAR},
                    KeyCase{XK_Escape, {XK_Alt_L}, VK_ESCAPE, 27, WM_SYSKEYDOWN, WM_SYSCHAR},
                    KeyCase{XK_f, {XK_Alt_L, XK_Shift_L}, 'F', 'F', WM_SYSKEYDOWN, WM_SYSCHAR},
                    // AltGr types characters, which stay plain ones.
                    KeyCase{XK_e, {XK_ISO_Level3_Shift}, 'E', 0xE9, WM_KEYDOWN, WM_CHAR, "us(altgr-intl)"},
                    KeyCase{XK_j, {XK_ISO_Level3_Shift}, 'J', 0xEF, WM_KEYDOWN, WM_CHAR, "us(altgr-intl)"},
                    // AltGr as Mode_switch: the French group's 2 key is é.
                    KeyCase{XK_2, {XK_Mode_switch}, '2', 0xE9, WM_KEYDOWN, WM_CHAR, "us,fr", "grp:switch"}));

// A whole keystroke's messages in order, as Windows sends them.
enum class Stroke { kDown, kUp, kTap };
struct KeyStroke {
    const char* name;
    std::vector<std::pair<Stroke, KeySym>> steps;  // what happens to which key
    std::vector<std::pair<UINT, WPARAM>> messages;
};

class KeyStrokeTest : public InputTest, public testing::WithParamInterface<KeyStroke> {};

TEST_P(KeyStrokeTest, KeyMessagesComeInWindowsOrder)
{
    const KeyStroke& k = GetParam();
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);
    procRecord.seen.clear();
    ASSERT_TRUE(harness::Focus(Observer(), QsX11WindowOf(w))) << "the shown window could not take the focus";
    for (const auto& [stroke, key] : k.steps) {
        if (stroke == Stroke::kTap)
            ASSERT_TRUE(harness::TapKey(Observer(), key, false));
        else
            ASSERT_TRUE(harness::Key(Observer(), key, stroke == Stroke::kDown));
    }
    UINT last = k.messages.back().first;
    WPARAM lastKey = k.messages.back().second;
    ASSERT_TRUE(PumpUntil([last, lastKey](const Seen& s) { return s.message == last && s.wParam == lastKey; }));
    std::vector<std::pair<UINT, WPARAM>> keyMessages;
    for (const Seen& s : procRecord.seen)
        if (s.message >= WM_KEYDOWN && s.message <= WM_SYSCHAR)
            keyMessages.emplace_back(s.message, s.wParam);
    EXPECT_EQ(keyMessages, k.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyStrokeTest,
    testing::Values(
        KeyStroke{"Plain", {{Stroke::kTap, XK_f}}, {{WM_KEYDOWN, 'F'}, {WM_CHAR, 'f'}, {WM_KEYUP, 'F'}}},
        // Alt alone goes up as a system key (it would open the menu).
        KeyStroke{"AltAlone", {{Stroke::kTap, XK_Alt_L}}, {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}}},
        // Alt after another key goes up as a plain key.
        KeyStroke{"AltF",
                  {{Stroke::kDown, XK_Alt_L}, {Stroke::kTap, XK_f}, {Stroke::kUp, XK_Alt_L}},
                  {{WM_SYSKEYDOWN, VK_MENU},
                   {WM_SYSKEYDOWN, 'F'},
                   {WM_SYSCHAR, 'f'},
                   {WM_SYSKEYUP, 'F'},
                   {WM_KEYUP, VK_MENU}}},
        // A key let go after Alt is a plain key-up.
        KeyStroke{
            "AltLetGoFirst",
            {{Stroke::kDown, XK_Alt_L}, {Stroke::kDown, XK_f}, {Stroke::kUp, XK_Alt_L}, {Stroke::kUp, XK_f}},
            {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'F'}, {WM_SYSCHAR, 'f'}, {WM_KEYUP, VK_MENU}, {WM_KEYUP, 'F'}}},
        // F10 is a system key of its own.
        KeyStroke{"F10", {{Stroke::kTap, XK_F10}}, {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}}}),
    [](const testing::TestParamInfo<KeyStroke>& info) { return std::string(info.param.name); });

TEST_F(InputTest, AltF4ClosesTheWindowThroughDefaultProcessingWithoutAWindowManager)
{
    procRecord.handler = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);
    procRecord.seen.clear();
    ASSERT_TRUE(Press(w, XK_F4, {XK_Alt_L}));
    ASSERT_TRUE(PumpUntil([](const Seen& s) { return s.message == WM_DESTROY; }));

    // Each step is sent from inside the default processing of the one before.
    std::vector<Seen> chain;
    for (const Seen& s : procRecord.seen)
        if (s.message == WM_SYSKEYDOWN || s.message == WM_SYSCOMMAND || s.message == WM_CLOSE ||
            s.message == WM_DESTROY)
            chain.push_back(s);
    ASSERT_EQ(chain.size(), 5u);  // Alt, F4, then the close
    EXPECT_EQ(chain[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(chain[1].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(chain[1].wParam, static_cast<WPARAM>(VK_F4));
    EXPECT_NE(chain[1].lParam & kKeyContextCode, 0);
    EXPECT_EQ(chain[2].message, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(chain[2].wParam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_EQ(chain[3].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(chain[4].message, static_cast<UINT>(WM_DESTROY));
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(chain[i].depth, i);
    EXPECT_EQ(DestroyWindow(w), FALSE);
}

TEST_F(InputTest, KeysWaitingTogetherEachTranslateToTheirOwnCharacter)
{
    // While the program draws, typed keys queue up before any is translated:
    // Shift+f then f must still give F then f, not f twice.
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);
    procRecord.seen.clear();
    ASSERT_TRUE(Type(w, {{XK_f, true}, {XK_f, false}, {XK_j, false}}));
    // Every key has reached the server (Type saw each press arrive); the
    // round trip brings the layer's copies in. Collect the key-downs, none
    // translated yet, until the last key's is there.
    XSync(qsX11.display, False);
    std::vector<WPARAM> characters;
    MSG msg;
    std::vector<MSG> keyDowns;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto lastKeyIn = [&keyDowns] {
        return std::any_of(keyDowns.begin(), keyDowns.end(), [](const MSG& m) { return m.wParam == 'J'; });
    };
    while (!lastKeyIn() && std::chrono::steady_clock::now() < deadline) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_KEYDOWN)
                keyDowns.push_back(msg);  // all read from X before any translation
            else
                DispatchMessageA(&msg);
        }
        if (!lastKeyIn()) {
            pollfd p = {ConnectionNumber(qsX11.display), POLLIN, 0};
            poll(&p, 1, 50);
        }
    }
    ASSERT_TRUE(lastKeyIn()) << "the key-down of j did not come within 20 s; " << keyDowns.size() << " key-downs came";
    ASSERT_GE(keyDowns.size(), 3u);  // Shift goes down too
    for (const MSG& m : keyDowns) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    ASSERT_TRUE(PumpUntil([](const Seen& s) { return s.message == WM_CHAR && s.wParam == 'j'; }));
    for (const Seen& s : procRecord.seen)
        if (s.message == WM_CHAR)
            characters.push_back(s.wParam);
    EXPECT_EQ(characters, (std::vector<WPARAM>{'F', 'f', 'j'}));
}

TEST_F(InputTest, CaptureKeepsMotionComingOutsideTheWindowWithNegativeCoordinates)
{
    procRecord.handler = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_LBUTTONDOWN) {
            SetCapture(hwnd);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);
    auto at = [](UINT message, int x, int y) {
        return [=](const Seen& s) { return s.message == message && PointX(s.lParam) == x && PointY(s.lParam) == y; };
    };

    ASSERT_TRUE(MoveThrough({{150, 150}}) && harness::Button(Observer(), 1, true));
    ASSERT_TRUE(PumpUntil(at(WM_LBUTTONDOWN, 100, 100)));
    EXPECT_EQ(procRecord.seen.back().wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));

    ASSERT_TRUE(MoveThrough({{10, 20}}));
    ASSERT_TRUE(PumpUntil(at(WM_MOUSEMOVE, -40, -30)));
    ASSERT_TRUE(harness::Button(Observer(), 1, false));
    ASSERT_TRUE(PumpUntil(at(WM_LBUTTONUP, -40, -30)));

    // The button is up: only the capture still brings motion outside.
    ASSERT_TRUE(MoveThrough({{20, 5}}));
    ASSERT_TRUE(PumpUntil(at(WM_MOUSEMOVE, -30, -45)));

    ReleaseCapture();
    procRecord.seen.clear();
    ASSERT_TRUE(MoveThrough({{5, 5}, {150, 160}}));
    ASSERT_TRUE(PumpUntil(at(WM_MOUSEMOVE, 100, 110)));
    for (const Seen& s : procRecord.seen) {
        if (s.message == WM_MOUSEMOVE) {
            EXPECT_GE(PointX(s.lParam), 0);
        }
    }
}

TEST_F(InputTest, MouseMovesWaitingTogetherArriveAsOneWithTheLatestPosition)
{
    HWND w = CreateShown();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(MoveThrough({{100, 100}}));
    ASSERT_TRUE(PumpUntil([](const Seen& s) { return s.message == WM_MOUSEMOVE; }));
    procRecord.seen.clear();
    ASSERT_TRUE(MoveThrough({{120, 110}, {140, 130}, {160, 150}}));
    XSync(qsX11.display, False);
    MSG msg;
    std::vector<MSG> moves;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_MOUSEMOVE)
            moves.push_back(msg);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(PointX(moves[0].lParam), 110);
    EXPECT_EQ(PointY(moves[0].lParam), 100);
}

TEST_F(PixelFormatTest, TheChosenFormatDescribesTheRealTrueColorVisual)
{
    auto [w, hdc, want, format] = CreateAndChooseFormat();
    ASSERT_NE(w, nullptr);
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR d = {};
    int count = DescribePixelFormat(hdc, format, sizeof d, &d);
    EXPECT_GE(count, format);
    EXPECT_EQ(d.nSize, 40);
    EXPECT_EQ(d.nVersion, 1);
    EXPECT_EQ(d.iPixelType, PFD_TYPE_RGBA);
    DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    EXPECT_EQ(d.dwFlags & needed, needed);
    EXPECT_EQ(d.dwFlags & PFD_NEED_PALETTE, 0u);
    EXPECT_EQ(d.cColorBits, 24);
    EXPECT_EQ(d.cRedBits, 8);
    EXPECT_EQ(d.cGreenBits, 8);
    EXPECT_EQ(d.cBlueBits, 8);
    // The shifts come from the visual's masks: 0xff0000, 0xff00, 0xff on Xvfb.
    const XVisualInfo& visual = qsX11.formats[format - 1].visual;
    EXPECT_EQ(visual.red_mask, 0xff0000ul << 0);
    EXPECT_EQ(d.cRedShift, 16);
    EXPECT_EQ(d.cGreenShift, 8);
    EXPECT_EQ(d.cBlueShift, 0);
    EXPECT_GE(d.cDepthBits, 16);
    EXPECT_EQ(d.iLayerType, PFD_MAIN_PLANE);
    EXPECT_EQ(visual.depth, 24);

    // Out-of-range numbers describe nothing; a null record asks for the count.
    EXPECT_EQ(DescribePixelFormat(hdc, 0, sizeof d, &d), 0);
    EXPECT_EQ(DescribePixelFormat(hdc, count + 1, sizeof d, &d), 0);
    EXPECT_EQ(DescribePixelFormat(hdc, 1, sizeof d, nullptr), count);
}

TEST_F(PixelFormatTest, SwapIntervalIsOfferedExactlyWhereTheScreensGlxCanSetOne)
{
    // The answer belongs to the current context: nothing before one is
    // current, nothing for names the layer does not offer, and
    // wglSwapIntervalEXT exactly when the screen's GLX lists a swap-control
    // extension (Mesa's llvmpipe on Xvfb lists none).
    EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr);
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    HDC hdc = GetDC(w);
    PIXELFORMATDESCRIPTOR want = ProgramRequest();
    ASSERT_EQ(SetPixelFormat(hdc, ChoosePixelFormat(hdc, &want), &want), TRUE);
    HGLRC context = wglCreateContext(hdc);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr) << "offered with no context current";
    ASSERT_EQ(wglMakeCurrent(hdc, context), TRUE);

    std::string extensions = std::string(" ") + glXQueryExtensionsString(qsX11.display, qsX11.screen) + " ";
    bool glxOffers = extensions.find(" GLX_EXT_swap_control ") != std::string::npos ||
                     extensions.find(" GLX_MESA_swap_control ") != std::string::npos;
    PROC swapInterval = wglGetProcAddress("wglSwapIntervalEXT");
    EXPECT_EQ(swapInterval != nullptr, glxOffers) << "GLX extensions:" << extensions;
    if (swapInterval) {
        typedef BOOL (*SwapIntervalFunction)(int);
        SwapIntervalFunction set =
            reinterpret_cast<SwapIntervalFunction>(reinterpret_cast<void (*)(void)>(swapInterval));
        EXPECT_EQ(set(1), TRUE);
        EXPECT_EQ(set(-1), FALSE);
    }
    for (const char* other : {"wglSwapIntervalEXT ", "wglGetSwapIntervalEXT", "glXSwapIntervalEXT", ""})
        EXPECT_EQ(wglGetProcAddress(other), nullptr) << other;

    wglMakeCurrent(nullptr, nullptr);
    EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr) << "offered after the context was released";
    wglDeleteContext(context);
}

TEST_F(PixelFormatTest, PaletteCallsKeepTheRecordAndRealizeNothingOnTrueColor)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    HDC hdc = GetDC(w);
    PIXELFORMATDESCRIPTOR want = ProgramRequest();
    ASSERT_EQ(SetPixelFormat(hdc, ChoosePixelFormat(hdc, &want), &want), TRUE);

    std::vector<unsigned char> storage(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
    LOGPALETTE* record = reinterpret_cast<LOGPALETTE*>(storage.data());
    record->palVersion = 0x300;
    record->palNumEntries = 4;
    for (int i = 0; i < 4; ++i)
        record->palPalEntry[i] = {static_cast<BYTE>(i * 85), 0, 0, 0};
    HPALETTE palette = CreatePalette(record);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->entries.size(), 4u);
    EXPECT_EQ(palette->entries[3].peRed, 255);
    EXPECT_EQ(SelectPalette(hdc, palette, FALSE), nullptr);
    EXPECT_EQ(SelectPalette(hdc, palette, FALSE), palette);
    EXPECT_EQ(RealizePalette(hdc), 0u);
    EXPECT_EQ(UnrealizeObject(palette), TRUE);

    record->palNumEntries = 0;
    EXPECT_EQ(CreatePalette(record), nullptr);
}

}  // namespace
