// The application shell over the real Win32 core and the scripted null
// driver, its Win32 calls recorded on the way: start-up order, the message
// loop's idle hook, the dispatch of every message, the pixel format failures
// and the palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "app/app.h"
#include "app/view_state.h"
#include "tests/app/shell_log.h"

namespace {

const ViewStateRecord kInitialState = ViewState;

const DWORD kDoubleGl = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;

// The null driver's formats: a single-buffered one, then two that suit the
// program, the deeper one third.
std::vector<QsPixelFormat> DriverFormats()
{
    return {NullFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, 24, 24), NullFormat(kDoubleGl, 16, 16),
            NullFormat(kDoubleGl, 24, 24)};
}

// A window procedure that only does default processing, for windows whose
// messages MainWndProc is handed directly.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }

    void TearDown() override
    {
        // The windows left go with the core; their procedures see an empty state.
        ViewState = kInitialState;
        QsStopCore();
    }

    // A fresh core, driver, log and state.
    static void Reset()
    {
        ViewState = kInitialState;
        StartNullDriver();
        shellLog = ShellLog();
        nullScript.formats = DriverFormats();
    }

    // Index of the first call starting with prefix, or -1.
    static int IndexOf(const std::string& prefix)
    {
        for (size_t i = 0; i < shellLog.calls.size(); ++i) {
            if (shellLog.calls[i].compare(0, prefix.size(), prefix) == 0)
                return (int)i;
        }
        return -1;
    }

    // A window and (optionally) a current context and a palette, as after
    // the create handling, with a procedure of its own: the tests hand
    // MainWndProc its messages directly.
    static HWND OpenWindowState(bool context, bool palette)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "Plain";
        RegisterClassA(&wc);
        HWND hwnd = CreateWindowExA(0, "Plain", "", 0, 50, 50, 972, 972, nullptr, nullptr, nullptr, nullptr);
        ViewState.windowWidth = 972;
        ViewState.windowHeight = 972;
        ViewState.hdc = GetDC(hwnd);
        if (context) {
            PIXELFORMATDESCRIPTOR want = {};
            SetPixelFormat(ViewState.hdc, 3, &want);
            ViewState.hglrc = wglCreateContext(ViewState.hdc);
            wglMakeCurrent(ViewState.hdc, ViewState.hglrc);
        }
        if (palette) {
            LOGPALETTE record = {0x300, 1, {{0, 0, 0, 0}}};
            ViewState.hpalette = CreatePalette(&record);
        }
        shellLog.calls.clear();
        return hwnd;
    }
};

// Types Esc into the window the shell made.
void TypeEsc()
{
    TypeKey(shellLog.created, VK_ESCAPE, 27);
}

TEST_F(ShellTest, StartUpRunsInOrderAndEscEndsWithExitCodeZero)
{
    shellLog.onFrame = [](int frame) {
        if (frame == 3)
            TypeEsc();
    };
    int code = WinMain(nullptr, nullptr, const_cast<char*>("ignored --args"), 5);
    EXPECT_EQ(code, 0);

    // The class, the notice before any window, then the window whose creation
    // builds the context and the scene before it returns.
    const char* order[] = {"RegisterClassA OpenGL style=0x23",
                           "MessageBoxA",
                           "GetSystemMetrics 1",
                           "CreateWindowExA",
                           "GetDC",
                           "ChoosePixelFormat",
                           "SetPixelFormat 3",
                           "wglCreateContext",
                           "wglMakeCurrent context",
                           "InitScene",
                           "SetInitialOrientation",
                           "CreateWindowExA returns a window",
                           "ShowWindow 5",
                           "UpdateWindow",
                           "BeginPaint",
                           "EndPaint",
                           "DrawFrame",
                           "DestroyWindow",
                           "wglMakeCurrent none",
                           "wglDeleteContext",
                           "ReleaseDC",
                           "PostQuitMessage 0"};
    int last = -1;
    for (const char* step : order) {
        int at = -1;
        for (size_t i = (size_t)(last + 1); i < shellLog.calls.size(); ++i) {
            if (shellLog.calls[i].rfind(step, 0) == 0) {
                at = (int)i;
                break;
            }
        }
        ASSERT_GE(at, 0) << "missing or out of order: " << step;
        last = at;
    }
    EXPECT_EQ(CountCalls("GetSystemMetrics 1"), 2);
    EXPECT_EQ(shellLog.calls[(size_t)IndexOf("CreateWindowExA")],
              "CreateWindowExA ex=0 class=OpenGL title=VARNIS & OSTREL - Quellspan style=0x6cf0000 50,50 972x972");
    EXPECT_EQ(shellLog.calls[(size_t)IndexOf("ChoosePixelFormat")],
              "ChoosePixelFormat size=40 version=1 flags=0x25 type=0 color=8 depth=16");
    EXPECT_EQ(nullScript.lastBoxText, " mouse: touch the window image for movement----- ");
    EXPECT_EQ(nullScript.lastBoxCaption.rfind("soft by Ostrel - ", 0), 0u);
    EXPECT_EQ(nullScript.lastBoxCaption.back(), ' ');
    EXPECT_EQ(nullScript.lastBoxType, (UINT)MB_OK);
    EXPECT_EQ(nullScript.lastBoxOwner, nullptr);
    ASSERT_EQ(qsCore.classes.size(), 1u);
    EXPECT_EQ(qsCore.classes[0].wc.hbrBackground, nullptr);
    EXPECT_EQ(qsCore.classes[0].name, "OpenGL");
    EXPECT_EQ(qsCore.classes[0].wc.lpfnWndProc, &MainWndProc);
    EXPECT_NE(qsCore.classes[0].wc.hIcon, nullptr);
    EXPECT_TRUE(Called("LoadIconA 101"));
    EXPECT_TRUE(Called("LoadCursorA null 32512"));

    // Frames follow one another while the queue is empty; the Esc typed in
    // frame 3 is handled before any further frame, and the loop never had
    // to wait.
    EXPECT_EQ(shellLog.frames, 3);
    EXPECT_EQ(ViewState.idleFunc, nullptr);
    EXPECT_EQ(nullScript.waits, 0);
    EXPECT_FALSE(QsIsWindow(shellLog.created));
}

TEST_F(ShellTest, WindowSideIsNinetyPercentOfScreenHeightTruncated)
{
    const struct {
        int screen;
        int side;
    } cases[] = {{1080, 972}, {768, 691}, {1024, 921}, {1200, 1080}};
    for (const auto& c : cases) {
        Reset();
        nullScript.screen.height = c.screen;
        shellLog.onFrame = [](int) { TypeEsc(); };
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 1), 0);
        EXPECT_EQ(ViewState.windowWidth, c.side) << c.screen;
        EXPECT_EQ(ViewState.windowHeight, c.side) << c.screen;
        EXPECT_TRUE(NullCalled("CreateWindow VARNIS & OSTREL - Quellspan 50,50 " + std::to_string(c.side) + "x" +
                               std::to_string(c.side)))
            << c.screen;
    }
}

TEST_F(ShellTest, RequestsBeforeTheQueueEmptiesGiveOneFrame)
{
    // After the first click frames come only on request. The paint from
    // UpdateWindow and the j and k typed before the loop first peeks are
    // three requests made before the queue first runs empty: one frame, then
    // the loop waits. Input that arrives while it waits (two requests, then
    // Esc) gives one more.
    ViewState.redrawContinue = 0;
    nullScript.events.push_back([] {
        TypeKey(shellLog.created, 'J', 'j');
        TypeKey(shellLog.created, 'K', 'k');
    });
    std::vector<int> framesAtWait;
    nullScript.onWait = [&framesAtWait](int wait) {
        framesAtWait.push_back(shellLog.frames);
        HWND hwnd = shellLog.created;
        if (wait == 1) {
            nullScript.events.push_back([hwnd] {
                TypeKey(hwnd, 'P', 'p');
                QsInputExpose(hwnd);
            });
        } else {
            nullScript.events.push_back([hwnd] { TypeKey(hwnd, VK_ESCAPE, 27); });
        }
    };
    shellLog.onFrame = [](int frame) {
        if (frame == 5)
            TypeEsc();  // frames ran on by themselves
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 1), 0);
    EXPECT_EQ(shellLog.frames, 2);
    EXPECT_EQ(framesAtWait, (std::vector<int>{1, 2}));
    EXPECT_EQ(CountCalls("BeginPaint"), 2) << "the paint of UpdateWindow and the exposure's";
}

TEST_F(ShellTest, IdleHookStaysWhileFramesContinueAndLeavesOtherwise)
{
    ViewState.redrawContinue = 1;
    RequestRedraw();
    ASSERT_EQ(ViewState.idleFunc, &RedrawIdle);
    ViewState.idleFunc();
    EXPECT_EQ(ViewState.idleFunc, &RedrawIdle);

    ViewState.redrawContinue = 0;
    ViewState.idleFunc();
    EXPECT_EQ(ViewState.idleFunc, nullptr);
    EXPECT_EQ(shellLog.frames, 2);
}

// Every row: message, wParam, lParam, context?, palette?, the calls expected
// (in order; "DefWindowProcA" marks default processing) and the result.
struct DispatchCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool context;
    bool palette;
    std::vector<std::string> calls;
    LRESULT result;
};

TEST_F(ShellTest, DispatchTable)
{
    // Default processing of these messages does nothing and gives 0.
    const LRESULT kDefault = 0;
    const LPARAM negative = MAKELPARAM((WORD)(short)-100, (WORD)(short)-7);
    const WPARAM other = 12345;  // another window's handle
    const std::vector<DispatchCase> cases = {
        {"size with context",
         WM_SIZE,
         0,
         MAKELPARAM(500, 400),
         true,
         false,
         {"SetWindowPos after=(nil) 972x972 flags=0x2"},
         0},
        {"size without context", WM_SIZE, 0, 0, false, false, {"DefWindowProcA 0x5"}, kDefault},
        {"paint with context", WM_PAINT, 0, 0, true, false, {"BeginPaint", "EndPaint"}, 0},
        {"paint without context", WM_PAINT, 0, 0, false, false, {"DefWindowProcA 0xf"}, kDefault},
        {"f", WM_CHAR, 'f', 0, true, false, {}, 0},
        {"F is not f", WM_CHAR, 'F', 0, true, false, {"DefWindowProcA 0x102"}, kDefault},
        {"j", WM_CHAR, 'j', 0, true, false, {}, 0},
        {"x", WM_CHAR, 'x', 0, true, false, {"DefWindowProcA 0x102"}, kDefault},
        {"move", WM_MOUSEMOVE, 0, negative, true, false, {"TrackballMove -100 -7", "DefWindowProcA 0x200"}, kDefault},
        {"move without context", WM_MOUSEMOVE, 0, 0, false, false, {"DefWindowProcA 0x200"}, kDefault},
        {"press",
         WM_LBUTTONDOWN,
         MK_LBUTTON,
         MAKELPARAM(10, 20),
         true,
         false,
         {"SetCapture", "TrackballStart 10 20"},
         0},
        {"press without context", WM_LBUTTONDOWN, 0, 0, false, false, {"DefWindowProcA 0x201"}, kDefault},
        {"release", WM_LBUTTONUP, 0, 0, true, false, {"ReleaseCapture", "TrackballStop"}, 0},
        {"release without context", WM_LBUTTONUP, 0, 0, false, false, {"DefWindowProcA 0x202"}, kDefault},
        {"query palette",
         WM_QUERYNEWPALETTE,
         0,
         0,
         false,
         true,
         {"UnrealizeObject", "SelectPalette background=0", "RealizePalette"},
         1},
        {"query without palette", WM_QUERYNEWPALETTE, 0, 0, true, false, {"DefWindowProcA 0x30f"}, kDefault},
        {"palette changed by another window",
         WM_PALETTECHANGED,
         other,
         0,
         true,
         true,
         {"UnrealizeObject", "SelectPalette background=0", "RealizePalette"},
         0},
        {"palette changed without palette",
         WM_PALETTECHANGED,
         other,
         0,
         true,
         false,
         {"DefWindowProcA 0x311"},
         kDefault},
        {"unknown message", 0x0123, 0, 0, true, false, {"DefWindowProcA 0x123"}, kDefault},
    };
    for (const DispatchCase& c : cases) {
        Reset();
        HWND hwnd = OpenWindowState(c.context, c.palette);
        LRESULT result = MainWndProc(hwnd, c.message, c.wParam, c.lParam);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(shellLog.calls, c.calls) << c.name;
    }
}

TEST_F(ShellTest, SizeHandlingHoldsTheWindowAtItsSize)
{
    // The window's own procedure is MainWndProc here (as after subclassing):
    // the WM_SIZE that SetWindowPos sends back comes to it again, and the
    // SetWindowPos it makes then changes nothing more.
    HWND hwnd = OpenWindowState(true, false);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 500, 400, SWP_NOMOVE);
    hwnd->proc = MainWndProc;
    shellLog.calls.clear();
    MainWndProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(500, 400));
    EXPECT_EQ(shellLog.calls, (std::vector<std::string>{"SetWindowPos after=(nil) 972x972 flags=0x2",
                                                        "SetWindowPos after=(nil) 972x972 flags=0x2"}));
    EXPECT_EQ(hwnd->width, 972);
    EXPECT_EQ(hwnd->height, 972);
}

TEST_F(ShellTest, RedrawRequestsAndFogFromTheDispatch)
{
    // Which messages ask for a frame, and what f does to the fog flag.
    HWND hwnd = OpenWindowState(true, true);
    ViewState.redrawContinue = 0;
    const struct {
        UINT message;
        WPARAM wParam;
        bool requests;
        int fogAfter;
    } cases[] = {
        {WM_CHAR, 'f', true, 1},          {WM_CHAR, 'f', true, 0},
        {WM_CHAR, 'F', false, 0},         {WM_CHAR, 'j', true, 0},
        {WM_CHAR, 'k', true, 0},          {WM_CHAR, 'p', true, 0},
        {WM_CHAR, 'J', false, 0},         {WM_PAINT, 0, true, 0},
        {WM_QUERYNEWPALETTE, 0, true, 0}, {WM_PALETTECHANGED, (WPARAM)hwnd, false, 0},
        {WM_SIZE, 0, false, 0},           {WM_MOUSEMOVE, 0, false, 0},
    };
    for (const auto& c : cases) {
        ViewState.idleFunc = nullptr;
        MainWndProc(hwnd, c.message, c.wParam, 0);
        EXPECT_EQ(ViewState.idleFunc != nullptr, c.requests) << std::hex << c.message << " " << c.wParam;
        EXPECT_EQ(ViewState.fogOn, c.fogAfter) << std::hex << c.message << " " << c.wParam;
    }
}

TEST_F(ShellTest, DestroyReleasesContextRemovesHookAndQuits)
{
    HWND hwnd = OpenWindowState(true, true);
    ViewState.idleFunc = RedrawIdle;
    EXPECT_EQ(MainWndProc(hwnd, WM_DESTROY, 0, 0), 0);
    const std::vector<std::string> expected = {"wglMakeCurrent none", "wglDeleteContext", "ReleaseDC",
                                               "PostQuitMessage 0"};
    EXPECT_EQ(shellLog.calls, expected);
    EXPECT_EQ(ViewState.idleFunc, nullptr);
    EXPECT_EQ(qsCore.current, nullptr);
    EXPECT_TRUE(NullCalled("DeleteContext"));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
    ViewState.hglrc = nullptr;  // deleted
}

TEST_F(ShellTest, DestroyWithoutContextOnlyReleasesTheDeviceContext)
{
    HWND hwnd = OpenWindowState(false, false);
    MainWndProc(hwnd, WM_DESTROY, 0, 0);
    const std::vector<std::string> expected = {"ReleaseDC", "PostQuitMessage 0"};
    EXPECT_EQ(shellLog.calls, expected);
}

// Runs WinMain until the process ends through ExitProcess or WinMain returns;
// gives the exit code either way, and whether WinMain returned.
static unsigned RunToExit(bool* returned = nullptr)
{
    try {
        unsigned code = (unsigned)WinMain(nullptr, nullptr, nullptr, 1);
        if (returned)
            *returned = true;
        return code;
    } catch (const NullProcessExit& e) {
        if (returned)
            *returned = false;
        return e.code;
    }
}

// One failure injected, either by the driver refusing (the whole way up
// through the core) or by the wrapped Win32 call returning a failing value.
struct InjectedFailure {
    const char* name;
    std::function<void()> inject;
    const char* text;                // the error box's text
    bool inCreate;                   // inside window creation: the box is owned by the
                                     // window and the process ends there
    std::vector<const char*> never;  // calls that must not follow
};

// Sets the wrappers to make call return value.
std::function<void()> Fail(const char* call, long value)
{
    return [call, value] {
        shellLog.failCall = call;
        shellLog.failValue = value;
    };
}

TEST_F(ShellTest, FailuresShowTheErrorBoxAndExitWithOne)
{
    // Without a pixel format or a current context no frame could show
    // anything: the failure is reported inside window creation, and the
    // window is never shown. A window that cannot be made would leave the
    // process waiting for messages that never come.
    const std::vector<const char*> afterFormat = {"wglCreateContext", "InitScene", "CreateWindowExA returns",
                                                  "ShowWindow"};
    const std::vector<const char*> afterContext = {"InitScene", "wglGetProcAddress", "CreateWindowExA returns",
                                                   "ShowWindow"};
    const InjectedFailure cases[] = {
        {"driver has no suitable format",
         [] { nullScript.formats = {NullFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, 24, 24)}; },
         "ChoosePixelFormat failed\n", true, afterFormat},
        {"ChoosePixelFormat returns 0", Fail("ChoosePixelFormat", 0), "ChoosePixelFormat failed\n", true, afterFormat},
        {"driver refuses the format", [] { nullScript.refuseFormat = true; }, "SetPixelFormat failed", true,
         afterFormat},
        {"SetPixelFormat returns FALSE", Fail("SetPixelFormat", FALSE), "SetPixelFormat failed", true, afterFormat},
        // Only TRUE is success: any other non-zero value counts as a failure.
        {"SetPixelFormat returns 2", Fail("SetPixelFormat", 2), "SetPixelFormat failed", true, afterFormat},
        {"driver refuses a context", [] { nullScript.refuseContext = true; }, "wglCreateContext failed", true,
         afterContext},
        {"wglCreateContext returns null", Fail("wglCreateContext", 0), "wglCreateContext failed", true, afterContext},
        {"driver refuses to make it current", [] { nullScript.refuseMakeCurrent = true; }, "wglMakeCurrent failed",
         true, afterContext},
        {"wglMakeCurrent returns FALSE", Fail("wglMakeCurrent", FALSE), "wglMakeCurrent failed", true, afterContext},
        {"driver refuses the window",
         [] { nullScript.refuseWindows = true; },
         "CreateWindowExA failed",
         false,
         {"ShowWindow", "UpdateWindow", "GetMessageA", "DrawFrame"}},
        {"CreateWindowExA returns null",
         Fail("CreateWindowExA", 0),
         "CreateWindowExA failed",
         false,
         {"ShowWindow", "UpdateWindow", "GetMessageA", "DrawFrame"}},
    };
    for (const InjectedFailure& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.inject();
        shellLog.onFrame = [](int) { ADD_FAILURE() << "a frame was drawn"; };
        bool returned = !c.inCreate;
        EXPECT_EQ(RunToExit(&returned), 1u);
        EXPECT_EQ(nullScript.lastBoxText, c.text);
        EXPECT_EQ(nullScript.lastBoxCaption, "Error");
        EXPECT_EQ(nullScript.lastBoxType, (UINT)(MB_OK | MB_ICONERROR));
        EXPECT_EQ(CountCalls("MessageBoxA"), 2);  // the notice, then the error
        EXPECT_EQ(shellLog.frames, 0);
        if (c.inCreate) {
            // Ended through ExitProcess inside creation; the box is owned by
            // the window being created, the one the core holds.
            EXPECT_FALSE(returned) << "WinMain returned";
            ASSERT_EQ(qsCore.windows.size(), 1u);
            EXPECT_EQ(nullScript.lastBoxOwner, qsCore.windows[0]);
        } else {
            EXPECT_TRUE(returned) << "WinMain did not return";
            EXPECT_EQ(nullScript.lastBoxOwner, nullptr);
        }
        for (const char* never : c.never) {
            EXPECT_FALSE(Called(never)) << never;
        }
    }
}

TEST_F(ShellTest, AsksForSwapIntervalOneWhereTheDriverOffersIt)
{
    // The interval is asked for once the context is current, before the scene
    // is set up; a driver without wglSwapIntervalEXT leaves frames unsynced
    // and the program draws as before.
    for (bool offered : {true, false}) {
        Reset();
        nullScript.swapControl = offered;
        // The driver's own lines join the log, so that the call of the
        // function it hands out shows in order.
        nullScript.echo = [](const std::string& line) {
            if (line.rfind("wglSwapIntervalEXT", 0) == 0)
                shellLog.calls.push_back(line);
        };
        shellLog.onFrame = [](int frame) {
            if (frame == 3)
                TypeEsc();
        };
        EXPECT_EQ(RunToExit(), 0u) << offered;
        EXPECT_EQ(shellLog.frames, 3) << offered;
        EXPECT_EQ(CountCalls("wglGetProcAddress"), 1) << offered;
        int current = IndexOf("wglMakeCurrent context");
        int asked = IndexOf("wglGetProcAddress wglSwapIntervalEXT");
        int set = IndexOf("wglSwapIntervalEXT");
        int scene = IndexOf("InitScene");
        ASSERT_GE(current, 0);
        EXPECT_GT(asked, current) << offered;
        EXPECT_GT(scene, asked) << offered;
        if (offered) {
            EXPECT_EQ(CountCalls("wglSwapIntervalEXT"), 1);
            EXPECT_EQ(shellLog.calls[(size_t)set], "wglSwapIntervalEXT 1");
            EXPECT_GT(set, asked);
            EXPECT_LT(set, scene);
        } else {
            EXPECT_EQ(set, -1);
        }
    }
}

// Sets up the palette on a window whose one format the driver describes so.
static void SetupPaletteFor(const PIXELFORMATDESCRIPTOR& described)
{
    QsPixelFormat format = {};
    format.descriptor = described;
    nullScript.formats = {format};
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "Plain";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "Plain", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HDC hdc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR want = {};
    ASSERT_EQ(SetPixelFormat(hdc, 1, &want), TRUE);
    shellLog.calls.clear();
    SetupPalette(hdc);
}

// The entries of the palette the shell made and selected, or none.
static std::vector<PALETTEENTRY> SelectedPalette()
{
    HPALETTE palette = ViewState.hpalette;
    return palette ? palette->entries : std::vector<PALETTEENTRY>();
}

TEST_F(ShellTest, TrueColourFormatsGetNoPalette)
{
    PIXELFORMATDESCRIPTOR described = {};
    described.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    described.iPixelType = PFD_TYPE_RGBA;
    described.cColorBits = 24;
    SetupPaletteFor(described);
    EXPECT_EQ(ViewState.hpalette, nullptr);
    EXPECT_FALSE(Called("CreatePalette"));
}

TEST_F(ShellTest, ThreeThreeTwoFormatGetsAnEvenRamp)
{
    PIXELFORMATDESCRIPTOR described = {};
    described.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_NEED_PALETTE;
    described.iPixelType = PFD_TYPE_RGBA;
    described.cColorBits = 8;
    described.cRedBits = 3;
    described.cRedShift = 0;
    described.cGreenBits = 3;
    described.cGreenShift = 3;
    described.cBlueBits = 2;
    described.cBlueShift = 6;
    SetupPaletteFor(described);

    ASSERT_NE(ViewState.hpalette, nullptr);
    EXPECT_TRUE(Called("CreatePalette version=0x300 entries=256"));
    EXPECT_GT(IndexOf("SelectPalette background=0"), IndexOf("CreatePalette"));
    EXPECT_GT(IndexOf("RealizePalette"), IndexOf("SelectPalette"));
    EXPECT_TRUE(NullCalled("RealizePalette 1 256")) << "the driver is handed the whole palette";
    std::vector<PALETTEENTRY> entries = SelectedPalette();
    ASSERT_EQ(entries.size(), 256u);

    const int redGreenLevels[] = {0, 36, 72, 109, 145, 182, 218, 255};
    const int blueLevels[] = {0, 85, 170, 255};
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY& e = entries[(size_t)i];
        EXPECT_EQ(e.peRed, redGreenLevels[i & 7]) << i;
        EXPECT_EQ(e.peGreen, redGreenLevels[(i >> 3) & 7]) << i;
        EXPECT_EQ(e.peBlue, blueLevels[(i >> 6) & 3]) << i;
        EXPECT_EQ(e.peFlags, 0) << i;
    }
}

TEST_F(ShellTest, ColourIndexFormatWithoutChannelBitsStaysBlack)
{
    PIXELFORMATDESCRIPTOR described = {};
    described.iPixelType = PFD_TYPE_COLORINDEX;
    described.cColorBits = 4;
    SetupPaletteFor(described);
    std::vector<PALETTEENTRY> entries = SelectedPalette();
    ASSERT_EQ(entries.size(), 16u);
    for (const PALETTEENTRY& e : entries) {
        EXPECT_EQ(e.peRed + e.peGreen + e.peBlue, 0);
    }
}

}  // namespace
