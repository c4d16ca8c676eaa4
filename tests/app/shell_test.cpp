// The application shell against a recording window system: start-up order,
// the message loop's idle hook, the dispatch of every message, the pixel
// format failures and the palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "app/view_state.h"
#include "tests/app/fake_win32.h"

namespace {

const ViewStateRecord kInitialState = ViewState;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFake();
        ViewState = kInitialState;
    }

    // Index of the first call starting with prefix, or -1.
    static int IndexOf(const std::string& prefix)
    {
        for (size_t i = 0; i < fake.calls.size(); ++i) {
            if (fake.calls[i].compare(0, prefix.size(), prefix) == 0)
                return (int)i;
        }
        return -1;
    }

    // A shell with a window and (optionally) a context and a palette, as after
    // the create handling.
    static HWND OpenWindowState(bool context, bool palette)
    {
        static int window, contextObject, paletteObject;
        fake.wndProc = MainWndProc;
        fake.window = reinterpret_cast<HWND>(&window);
        ViewState.hglrc = context ? reinterpret_cast<HGLRC>(&contextObject) : nullptr;
        ViewState.hpalette = palette ? reinterpret_cast<HPALETTE>(&paletteObject) : nullptr;
        ViewState.windowWidth = 972;
        ViewState.windowHeight = 972;
        return fake.window;
    }
};

TEST_F(ShellTest, StartUpRunsInOrderAndEscEndsWithExitCodeZero)
{
    fake.onFrame = [](int frame) {
        if (frame == 3)
            Post(fake.window, WM_CHAR, 27, 0);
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
                           "SetPixelFormat",
                           "wglCreateContext",
                           "wglMakeCurrent context",
                           "InitScene",
                           "SetInitialOrientation",
                           "CreateWindowExA returns",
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
        for (size_t i = (size_t)(last + 1); i < fake.calls.size(); ++i) {
            if (fake.calls[i].rfind(step, 0) == 0) {
                at = (int)i;
                break;
            }
        }
        ASSERT_GE(at, 0) << "missing or out of order: " << step;
        last = at;
    }
    EXPECT_EQ(CountCalls("GetSystemMetrics 1"), 2);
    EXPECT_EQ(fake.calls[(size_t)IndexOf("CreateWindowExA")],
              "CreateWindowExA ex=0 class=OpenGL title=VARNIS & OSTREL - Quellspan style=0x6cf0000 50,50 972x972");
    EXPECT_EQ(fake.calls[(size_t)IndexOf("ChoosePixelFormat")],
              "ChoosePixelFormat size=40 version=1 flags=0x25 type=0 color=8 depth=16");
    EXPECT_EQ(fake.lastBoxText, " mouse: touch the window image for movement----- ");
    EXPECT_EQ(fake.lastBoxCaption.rfind("soft by Ostrel - ", 0), 0u);
    EXPECT_EQ(fake.lastBoxCaption.back(), ' ');
    EXPECT_EQ(fake.lastBoxType, (UINT)MB_OK);
    EXPECT_EQ(fake.lastBoxOwner, nullptr);
    EXPECT_EQ(fake.wndClass.hbrBackground, nullptr);
    EXPECT_EQ(std::string(fake.wndClass.lpszClassName), "OpenGL");
    EXPECT_TRUE(Called("LoadIconA 101"));
    EXPECT_TRUE(Called("LoadCursorA null 32512"));

    // Frames follow one another while the queue is empty; the Esc posted in
    // frame 3 is handled before any further frame.
    EXPECT_EQ(fake.frames, 3);
    EXPECT_EQ(ViewState.idleFunc, nullptr);
    EXPECT_FALSE(Called("GetMessageA on empty queue"));
}

TEST_F(ShellTest, WindowSideIsNinetyPercentOfScreenHeightTruncated)
{
    const struct {
        int screen;
        int side;
    } cases[] = {{1080, 972}, {768, 691}, {1024, 921}, {1200, 1080}};
    for (const auto& c : cases) {
        ResetFake();
        ViewState = kInitialState;
        fake.screenHeight = c.screen;
        fake.onFrame = [](int) { Post(fake.window, WM_CHAR, 27, 0); };
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 1), 0);
        EXPECT_EQ(ViewState.windowWidth, c.side) << c.screen;
        EXPECT_EQ(ViewState.windowHeight, c.side) << c.screen;
    }
}

TEST_F(ShellTest, RequestsBeforeTheQueueEmptiesGiveOneFrame)
{
    // After the first click frames come only on request. The paint from
    // UpdateWindow and the j and k already waiting are three requests made
    // before the queue first runs empty: one frame, then the loop waits. Input
    // that arrives while it waits (two requests, then Esc) gives one more.
    ViewState.redrawContinue = 0;
    static int window;
    HWND hwnd = reinterpret_cast<HWND>(&window);
    Post(hwnd, WM_CHAR, 'j');
    Post(hwnd, WM_CHAR, 'k');
    std::vector<int> framesAtBlock;
    fake.onBlock = [hwnd, &framesAtBlock](int block) {
        framesAtBlock.push_back(fake.frames);
        if (block == 1) {
            Post(hwnd, WM_CHAR, 'p');
            Post(hwnd, WM_PAINT);
        } else {
            Post(hwnd, WM_CHAR, 27);
        }
    };
    fake.onFrame = [hwnd](int frame) {
        if (frame == 5)
            Post(hwnd, WM_CHAR, 27);  // frames ran on by themselves
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 1), 0);
    EXPECT_EQ(fake.frames, 2);
    EXPECT_EQ(framesAtBlock, (std::vector<int>{1, 2}));
    EXPECT_FALSE(Called("GetMessageA on empty queue"));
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
    EXPECT_EQ(fake.frames, 2);
}

// Every row: message, wParam, lParam, context?, palette?, the calls expected
// (in order; "Def" marks default processing) and the result.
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
    const LRESULT kDefault = 777;
    const LPARAM negative = MAKELPARAM((WORD)(short)-100, (WORD)(short)-7);
    static int otherWindow;
    const WPARAM other = (WPARAM)&otherWindow;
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
        ResetFake();
        ViewState = kInitialState;
        HWND hwnd = OpenWindowState(c.context, c.palette);
        LRESULT result = MainWndProc(hwnd, c.message, c.wParam, c.lParam);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(fake.calls, c.calls) << c.name;
    }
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
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(ViewState.idleFunc, nullptr);
    ASSERT_EQ(fake.queue.size(), 1u);
    EXPECT_EQ(fake.queue.front().message, (UINT)WM_QUIT);
}

TEST_F(ShellTest, DestroyWithoutContextOnlyReleasesTheDeviceContext)
{
    HWND hwnd = OpenWindowState(false, false);
    MainWndProc(hwnd, WM_DESTROY, 0, 0);
    const std::vector<std::string> expected = {"ReleaseDC", "PostQuitMessage 0"};
    EXPECT_EQ(fake.calls, expected);
}

TEST_F(ShellTest, PixelFormatFailuresShowTheErrorBoxAndExitWithOne)
{
    const struct {
        int choose;
        BOOL set;
        const char* text;
    } cases[] = {
        {0, TRUE, "ChoosePixelFormat failed\n"},
        {4, FALSE, "SetPixelFormat failed"},
        {4, 2, "SetPixelFormat failed"},  // only exactly TRUE counts as success
    };
    for (const auto& c : cases) {
        ResetFake();
        ViewState = kInitialState;
        fake.chooseResult = c.choose;
        fake.setResult = c.set;
        unsigned code = 0;
        try {
            WinMain(nullptr, nullptr, nullptr, 1);
            ADD_FAILURE() << "WinMain returned after " << c.text;
        } catch (const ProcessExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 1u);
        EXPECT_EQ(fake.lastBoxText, c.text);
        EXPECT_EQ(fake.lastBoxCaption, "Error");
        EXPECT_EQ(fake.lastBoxType, (UINT)(MB_OK | MB_ICONERROR));
        EXPECT_EQ(fake.lastBoxOwner, fake.window);
        EXPECT_FALSE(Called("wglCreateContext"));
        EXPECT_FALSE(Called("InitScene"));
    }
}

// Runs WinMain until the process ends through ExitProcess or WinMain returns;
// gives the exit code either way.
static unsigned RunToExit()
{
    try {
        return (unsigned)WinMain(nullptr, nullptr, nullptr, 1);
    } catch (const ProcessExit& e) {
        return e.code;
    }
}

TEST_F(ShellTest, ContextFailuresShowTheErrorBoxAndExitWithOne)
{
    // Without a current context no frame could show anything: the failure is
    // reported like a missing pixel format, inside window creation, and the
    // window is never shown.
    const struct {
        bool createFails;
        bool makeCurrentFails;
        const char* text;
    } cases[] = {
        {true, false, "wglCreateContext failed"},
        {false, true, "wglMakeCurrent failed"},
    };
    for (const auto& c : cases) {
        ResetFake();
        ViewState = kInitialState;
        fake.contextFails = c.createFails;
        fake.makeCurrentFails = c.makeCurrentFails;
        fake.onFrame = [](int) { ADD_FAILURE() << "a frame was drawn without a context"; };
        bool returned = true;
        unsigned code = 0;
        try {
            WinMain(nullptr, nullptr, nullptr, 1);
        } catch (const ProcessExit& e) {
            returned = false;
            code = e.code;
        }
        EXPECT_FALSE(returned) << c.text << ": WinMain returned";
        EXPECT_EQ(code, 1u) << c.text;
        EXPECT_EQ(fake.lastBoxText, c.text);
        EXPECT_EQ(fake.lastBoxCaption, "Error");
        EXPECT_EQ(fake.lastBoxType, (UINT)(MB_OK | MB_ICONERROR));
        EXPECT_EQ(fake.lastBoxOwner, fake.window) << c.text;
        EXPECT_EQ(fake.frames, 0) << c.text;
        for (const char* never : {"InitScene", "wglGetProcAddress", "CreateWindowExA returns", "ShowWindow"}) {
            EXPECT_FALSE(Called(never)) << c.text << ": " << never;
        }
    }
}

TEST_F(ShellTest, WindowCreationFailureShowsTheErrorBoxAndExitsWithOne)
{
    // A window that cannot be made would leave the process waiting for
    // messages that never come.
    fake.windowFails = true;
    EXPECT_EQ(RunToExit(), 1u);
    EXPECT_EQ(fake.lastBoxText, "CreateWindowExA failed");
    EXPECT_EQ(fake.lastBoxCaption, "Error");
    EXPECT_EQ(fake.lastBoxType, (UINT)(MB_OK | MB_ICONERROR));
    EXPECT_EQ(fake.lastBoxOwner, nullptr);
    EXPECT_EQ(CountCalls("MessageBoxA"), 2);  // the notice, then the error
    for (const char* never : {"ShowWindow", "UpdateWindow", "GetMessageA", "DrawFrame"}) {
        EXPECT_FALSE(Called(never)) << never;
    }
}

TEST_F(ShellTest, AsksForSwapIntervalOneWhereTheDriverOffersIt)
{
    // The interval is asked for once the context is current, before the scene
    // is set up; a driver without wglSwapIntervalEXT leaves frames unsynced
    // and the program draws as before.
    for (bool offered : {true, false}) {
        ResetFake();
        ViewState = kInitialState;
        fake.swapControl = offered;
        fake.onFrame = [](int frame) {
            if (frame == 3)
                Post(fake.window, WM_CHAR, 27, 0);
        };
        EXPECT_EQ(RunToExit(), 0u) << offered;
        EXPECT_EQ(fake.frames, 3) << offered;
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
            EXPECT_EQ(fake.calls[(size_t)set], "wglSwapIntervalEXT 1");
            EXPECT_GT(set, asked);
            EXPECT_LT(set, scene);
        } else {
            EXPECT_EQ(set, -1);
        }
    }
}

TEST_F(ShellTest, TrueColourFormatsGetNoPalette)
{
    fake.described.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    fake.described.iPixelType = PFD_TYPE_RGBA;
    fake.described.cColorBits = 24;
    SetupPalette(nullptr);
    EXPECT_EQ(ViewState.hpalette, nullptr);
    EXPECT_FALSE(Called("CreatePalette"));
}

TEST_F(ShellTest, ThreeThreeTwoFormatGetsAnEvenRamp)
{
    fake.described.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_NEED_PALETTE;
    fake.described.iPixelType = PFD_TYPE_RGBA;
    fake.described.cColorBits = 8;
    fake.described.cRedBits = 3;
    fake.described.cRedShift = 0;
    fake.described.cGreenBits = 3;
    fake.described.cGreenShift = 3;
    fake.described.cBlueBits = 2;
    fake.described.cBlueShift = 6;
    SetupPalette(nullptr);

    ASSERT_NE(ViewState.hpalette, nullptr);
    EXPECT_TRUE(Called("CreatePalette version=0x300 entries=256"));
    EXPECT_GT(IndexOf("SelectPalette background=0"), IndexOf("CreatePalette"));
    EXPECT_GT(IndexOf("RealizePalette"), IndexOf("SelectPalette"));
    ASSERT_EQ(fake.lastPalette.size(), 256u);

    const int redGreenLevels[] = {0, 36, 72, 109, 145, 182, 218, 255};
    const int blueLevels[] = {0, 85, 170, 255};
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY& e = fake.lastPalette[(size_t)i];
        EXPECT_EQ(e.peRed, redGreenLevels[i & 7]) << i;
        EXPECT_EQ(e.peGreen, redGreenLevels[(i >> 3) & 7]) << i;
        EXPECT_EQ(e.peBlue, blueLevels[(i >> 6) & 3]) << i;
        EXPECT_EQ(e.peFlags, 0) << i;
    }
    const struct {
        int index, r, g, b;
    } corners[] = {{0, 0, 0, 0}, {7, 255, 0, 0}, {56, 0, 255, 0}, {192, 0, 0, 255}, {255, 255, 255, 255}};
    for (const auto& c : corners) {
        const PALETTEENTRY& e = fake.lastPalette[(size_t)c.index];
        EXPECT_EQ((int)e.peRed, c.r);
        EXPECT_EQ((int)e.peGreen, c.g);
        EXPECT_EQ((int)e.peBlue, c.b);
    }
}

TEST_F(ShellTest, ColourIndexFormatWithoutChannelBitsStaysBlack)
{
    fake.described.iPixelType = PFD_TYPE_COLORINDEX;
    fake.described.cColorBits = 4;
    SetupPalette(nullptr);
    ASSERT_EQ(fake.lastPalette.size(), 16u);
    for (const PALETTEENTRY& e : fake.lastPalette) {
        EXPECT_EQ(e.peRed + e.peGreen + e.peBlue, 0);
    }
}

}  // namespace
