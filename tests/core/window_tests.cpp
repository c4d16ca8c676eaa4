// Windows over the core: the creation sequence, sizes with and without a
// frame, SetWindowPos re-entered from WM_SIZE, destruction from inside its
// own messages, painting, classes, metrics and the message box's arguments.
#include "tests/core/core_fixture.h"

namespace {

using WindowTest = CoreTest;

// Creation with no frame is the plain path: the procedure hears WM_CREATE first and WM_SIZE
// second, both before CreateWindowExA returns, so a program can build its state in the one and lay
// it out in the other.
TEST_F(WindowTest, CreateSendsCreateThenTheClientSizeBeforeReturning)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SeenMessages(), (std::vector<UINT>{WM_CREATE, WM_SIZE}));
    EXPECT_EQ(procRecord.seen[1].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(PointX(procRecord.seen[1].lParam), kWidth);
    EXPECT_EQ(PointY(procRecord.seen[1].lParam), kHeight);
    // Not shown: the style has no WS_VISIBLE.
    EXPECT_FALSE(NullCalled("ShowWindow"));
    // The whole call list is compared, so any extra driver call fails the test too. With no frame
    // the first size is already right and no PlaceWindow follows.
    EXPECT_EQ(nullScript.calls, (std::vector<std::string>{"CreateWindow Core test 50,60 300x200"}));
}

// Programs ask for outer sizes while the driver works in client sizes, so the core takes the frame
// off in between. The frame is known only once the driver has made its window, which is why a
// second driver call corrects the size.
TEST_F(WindowTest, TheSizeAskedForIncludesTheFrameTheDriverReports)
{
    // A window manager's frame: 5 at the sides and bottom, 25 on top.
    nullScript.frameLeft = nullScript.frameRight = nullScript.frameBottom = 5;
    nullScript.frameTop = 25;
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    // The client area is fixed before WM_CREATE, whose context takes its viewport.
    ASSERT_GE(nullScript.calls.size(), 2u);
    // 300 wide less 5 and 5 is 290; 200 high less 25 and 5 is 170. Index 1 is the call right after
    // CreateWindow.
    EXPECT_EQ(nullScript.calls[1], "PlaceWindow 1 50,60 290x170 size");
    std::vector<Seen> sizes = SeenOf(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(PointX(sizes[0].lParam), 290);
    EXPECT_EQ(PointY(sizes[0].lParam), 170);

    // SetWindowPos takes outer sizes too.
    nullScript.calls.clear();
    procRecord.seen.clear();
    // The same sum the other way round: 410x330 outer leaves 400x300 for the client. SWP_NOMOVE
    // makes the two zeros count for nothing, so the window stays at 50,60.
    EXPECT_EQ(SetWindowPos(w, HWND_TOP, 0, 0, 410, 330, SWP_NOMOVE | SWP_NOZORDER), TRUE);
    EXPECT_EQ(nullScript.calls, (std::vector<std::string>{"PlaceWindow 1 50,60 400x300 size"}));
    sizes = SeenOf(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(PointX(sizes[0].lParam), 400);
    EXPECT_EQ(PointY(sizes[0].lParam), 300);
}

// Two ways for a program to refuse its own window during WM_CREATE. Either way the caller gets
// null, the procedure hears one WM_DESTROY, and the creation stops before the size and the
// showing, even though WS_VISIBLE was asked for.
TEST_F(WindowTest, MinusOneFromCreateOrADestroyInsideItGivesNoWindow)
{
    for (bool destroyInside : {false, true}) {
        // Both passes share one fixture, so the record and the driver's calls are cleared by hand;
        // otherwise the second pass would count the first one's messages.
        procRecord = ProcRecord();
        nullScript.calls.clear();
        procRecord.handler = [destroyInside](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_CREATE) {
                if (destroyInside) {
                    DestroyWindow(hwnd);
                    return 0;
                }
                return -1;
            }
            return DefWindowProcA(hwnd, message, wParam, lParam);
        };
        EXPECT_EQ(Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE), nullptr) << destroyInside;
        // WM_DESTROY, and neither WM_SIZE nor a showing.
        EXPECT_EQ(SeenMessages(), (std::vector<UINT>{WM_CREATE, WM_DESTROY})) << destroyInside;
        // From inside the handling, or by CreateWindowExA after it returned.
        EXPECT_EQ(procRecord.seen[1].depth, destroyInside ? 2 : 1);
        // The driver's window exists before WM_CREATE is sent, so it has to be given back on both
        // paths, and once only: with destroyInside the core must notice that it has already gone.
        EXPECT_EQ(NullCountCalls("DestroyWindow"), 1) << destroyInside;
        EXPECT_FALSE(NullCalled("ShowWindow")) << destroyInside;
    }
}

// ShowWindow returns whether the window was visible before the call, not whether the call worked,
// and the driver hears of real changes only.
TEST_F(WindowTest, VisibleStyleShowsAtCreationAndShowWindowGivesThePreviousState)
{
    HWND w = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(NullCountCalls("ShowWindow 1 show"), 1);
    EXPECT_EQ(ShowWindow(w, SW_SHOWNORMAL), TRUE);
    EXPECT_EQ(ShowWindow(w, SW_HIDE), TRUE);
    EXPECT_EQ(ShowWindow(w, SW_HIDE), FALSE);
    EXPECT_EQ(ShowWindow(w, SW_SHOW), FALSE);
    // One show at creation and one from the last call; SW_SHOWNORMAL on a visible window adds
    // none. Likewise the second SW_HIDE does not reach the driver.
    EXPECT_EQ(NullCountCalls("ShowWindow 1 show"), 2);
    EXPECT_EQ(NullCountCalls("ShowWindow 1 hide"), 1);
}

// WM_SIZE is sent from inside SetWindowPos, so a handler that resizes the window is re-entered.
// What ends the recursion is that a size equal to the current one sends nothing.
TEST_F(WindowTest, SizeHandlingThatCallsSetWindowPosIsReenteredOnceAndKeepsTheSize)
{
    // The program's size handling: every WM_SIZE puts the window back.
    procRecord.handler = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_SIZE) {
            // Traced for 500x400: WM_SIZE at depth 1 asks for 300x200, which sends WM_SIZE at
            // depth 2, which asks for 300x200 again and gets no message.
            SetWindowPos(hwnd, HWND_TOP, 0, 0, kWidth, kHeight, SWP_NOMOVE);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    procRecord.seen.clear();
    SetWindowPos(w, HWND_TOP, 0, 0, 500, 400, SWP_NOMOVE);
    std::vector<Seen> sizes = SeenOf(WM_SIZE);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(PointX(sizes[0].lParam), 500);
    EXPECT_EQ(PointY(sizes[0].lParam), 400);
    EXPECT_EQ(sizes[0].depth, 1);
    EXPECT_EQ(PointX(sizes[1].lParam), kWidth);
    EXPECT_EQ(PointY(sizes[1].lParam), kHeight);
    EXPECT_EQ(sizes[1].depth, 2);

    // A resize from outside (the driver reports it from inside the pump):
    // the same handling puts it back, nested inside PeekMessageA.
    procRecord.seen.clear();
    nullScript.events.push_back([w] { QsInputSized(w, 640, 480); });
    MSG msg;
    // The result is ignored because the resize leaves nothing in the queue: its WM_SIZE goes
    // straight to the procedure while the driver's events are being run.
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    sizes = SeenOf(WM_SIZE);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(PointX(sizes[0].lParam), 640);
    EXPECT_EQ(PointX(sizes[1].lParam), kWidth);
    // The handler's flags leave out SWP_NOZORDER, hence the raise beside the size.
    EXPECT_TRUE(NullCalled("PlaceWindow 1 50,60 300x200 size raise"));
    // The same size reported back is no change: no WM_SIZE.
    procRecord.seen.clear();
    QsInputSized(w, kWidth, kHeight);
    EXPECT_TRUE(SeenOf(WM_SIZE).empty());
}

// Each flag takes one part out of the driver call, and with every part gone there is no call,
// though SetWindowPos still returns TRUE.
TEST_F(WindowTest, SetWindowPosMovesRaisesAndActivatesAsItsFlagsSay)
{
    HWND w = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    // The order of the rows matters: the second row has SWP_NOMOVE and shows 7,8 only because the
    // first row moved the window there. The zero sizes passed below are ignored under SWP_NOSIZE,
    // so 300x200 stays.
    const struct {
        UINT flags;
        const char* placed;  // null: the driver is not called
    } cases[] = {
        {SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, "PlaceWindow 1 7,8 300x200 move"},
        {SWP_NOSIZE | SWP_NOMOVE, "PlaceWindow 1 7,8 300x200 raise activate"},
        {SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE, nullptr},
    };
    for (const auto& c : cases) {
        nullScript.calls.clear();
        EXPECT_EQ(SetWindowPos(w, HWND_TOP, 7, 8, 0, 0, c.flags), TRUE);
        if (c.placed)
            EXPECT_EQ(nullScript.calls, (std::vector<std::string>{c.placed})) << c.flags;
        else
            EXPECT_TRUE(nullScript.calls.empty()) << c.flags;
    }
    EXPECT_TRUE(SeenOf(WM_SIZE).size() == 1u) << "only the one after WM_CREATE";
}

// A window being destroyed still has a valid handle while WM_DESTROY runs, so a nested
// DestroyWindow must be turned away or the message and the driver call would come twice.
TEST_F(WindowTest, DestroyWindowInsideWmDestroyIsRefusedAndTheWindowGoesOnce)
{
    // Starts as TRUE so that the FALSE checked below can only come from the nested call.
    BOOL inner = TRUE;
    procRecord.handler = [&inner](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_DESTROY) {
            inner = DestroyWindow(hwnd);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    // Input waiting for it goes with it.
    QsInputClose(w);
    EXPECT_EQ(DestroyWindow(w), TRUE);
    EXPECT_EQ(inner, FALSE);
    EXPECT_EQ(SeenOf(WM_DESTROY).size(), 1u);
    EXPECT_EQ(NullCountCalls("DestroyWindow 1"), 1);
    // From here on the handle is stale: calls on it fail quietly and do not reach the procedure or
    // the driver.
    EXPECT_EQ(DestroyWindow(w), FALSE);
    EXPECT_EQ(ShowWindow(w, SW_SHOW), FALSE);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // Late input for the dead window is dropped.
    QsInputClose(w);
    QsInputExpose(w);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// Handles in driver events may outlive their window, so each event has to look its window up again
// when it runs, not when it was queued.
TEST_F(WindowTest, AWindowDestroyedFromInsideThePumpIsNotTouchedAgain)
{
    // WM_SIZE sent from inside PeekMessageA destroys the window; the events
    // behind it in the same pump still name it.
    procRecord.handler = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Only the size from the pump matches; the WM_SIZE each window gets at creation is 300
        // wide and goes to the default processing.
        if (message == WM_SIZE && PointX(lParam) == 640) {
            DestroyWindow(hwnd);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = Create();
    HWND other = Create();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(other, nullptr);
    nullScript.events.push_back([w] { QsInputSized(w, 640, 480); });
    nullScript.events.push_back([w] { QsInputSized(w, 700, 500); });
    nullScript.events.push_back([w] { QsInputMotion(w, 1, 2, 0, 10, POINT{51, 62}); });
    nullScript.events.push_back([w] { QsInputExpose(w); });
    // An event for a living window at the end shows that the pump carries on past the dead one's
    // events.
    nullScript.events.push_back([other] { QsInputClose(other); });
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, other);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(SeenOf(WM_DESTROY).size(), 1u);
    // The 700x500 event adds none, since its window was destroyed by the 640x480 one before it.
    EXPECT_EQ(SeenOf(WM_SIZE).size(), 3u) << "two at creation, one from the pump";
}

// UpdateWindow sends WM_PAINT straight to the procedure, without the queue, and only if the window
// is shown and needs painting. A queued WM_PAINT is a state rather than an entry: it comes back
// until something validates the window.
TEST_F(WindowTest, UpdateWindowPaintsAtOnceAndPaintMessagesLastUntilValidated)
{
    bool validate = true;
    procRecord.handler = [&validate](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // Returning without BeginPaint or DefWindowProcA leaves the window needing its paint.
        if (message == WM_PAINT && !validate)
            return 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    procRecord.seen.clear();
    UpdateWindow(w);
    EXPECT_TRUE(procRecord.seen.empty()) << "nothing to paint before it is shown";
    ShowWindow(w, SW_SHOWNORMAL);
    UpdateWindow(w);
    ASSERT_EQ(SeenMessages(), (std::vector<UINT>{WM_PAINT}));
    UpdateWindow(w);
    EXPECT_EQ(procRecord.seen.size(), 1u) << "default processing validated it";

    // Exposed again: the paint message comes until the window is validated,
    // taken out or not.
    validate = false;
    QsInputExpose(w);
    MSG msg;
    // Neither PM_REMOVE nor the dispatch ends the need to paint, so each round finds the message
    // again.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
        EXPECT_EQ(msg.hwnd, w);
        DispatchMessageA(&msg);
    }
    PAINTSTRUCT paint;
    // BeginPaint also works outside WM_PAINT handling. It gives the window's own DC, the handle
    // GetDC returns, with the whole client area as the rectangle to paint, and after the pair the
    // paint messages stop.
    EXPECT_EQ(BeginPaint(w, &paint), GetDC(w));
    EXPECT_EQ(paint.hdc, GetDC(w));
    EXPECT_EQ(paint.rcPaint.right, kWidth);
    EXPECT_EQ(paint.rcPaint.bottom, kHeight);
    EXPECT_EQ(EndPaint(w, &paint), TRUE);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// Registration and lookup both compare class names without case, so names differing only in case
// are one class.
TEST_F(WindowTest, ClassesAreFoundWithoutCaseAndRegisteredOnce)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "coretest";
    EXPECT_EQ(RegisterClassA(&wc), 0) << "the fixture's CoreTest, in other case";
    wc.lpszClassName = "Second";
    EXPECT_EQ(RegisterClassA(&wc), 0xC001);
    // A fresh name goes with the null procedure, so that the refusal cannot be put down to a
    // duplicate.
    wc.lpfnWndProc = nullptr;
    wc.lpszClassName = "Third";
    EXPECT_EQ(RegisterClassA(&wc), 0) << "no procedure";
    EXPECT_EQ(CreateWindowExA(0, "Unknown", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(CreateWindowExA(0, "SECOND", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(NullCalled("CreateWindow Core"));
}

// The driver is asked before WM_CREATE is sent, so a refusal leaves nothing to undo: unlike a -1
// from WM_CREATE, it brings no WM_DESTROY.
TEST_F(WindowTest, AWindowTheDriverRefusesIsNoWindowAndHearsNothing)
{
    nullScript.refuseWindows = true;
    EXPECT_EQ(Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE), nullptr);
    EXPECT_TRUE(procRecord.seen.empty());
}

TEST_F(WindowTest, ScreenMetricsAreTheDriversPrimaryMonitor)
{
    // The monitor does not start at zero, so a right edge (1280 + 1024 = 2304) given in place of
    // the width would show.
    nullScript.screen = {1280, 0, 1024, 768};
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(GetSystemMetrics(42), 0);
}

// A null caption becomes "Error" while an empty one stays empty, a null text becomes empty, and an
// owner that is no longer a window is handed on as none. The type goes through unchanged.
TEST_F(WindowTest, MessageBoxArgumentsAreHandedOnAsWindowsReadsThem)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    HWND dead = Create();
    DestroyWindow(dead);
    const struct {
        HWND owner;
        const char* text;
        const char* caption;
        UINT type;
        HWND ownerSeen;
        const char* textSeen;
        const char* captionSeen;
    } cases[] = {
        {nullptr, "Text", "Caption", MB_OK, nullptr, "Text", "Caption"},
        {w, "Text", nullptr, MB_OK | MB_ICONERROR, w, "Text", "Error"},
        {dead, nullptr, "", MB_OK, nullptr, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageBoxA(c.owner, c.text, c.caption, c.type), IDOK);
        EXPECT_EQ(nullScript.lastBoxOwner, c.ownerSeen);
        EXPECT_EQ(nullScript.lastBoxText, c.textSeen);
        EXPECT_EQ(nullScript.lastBoxCaption, c.captionSeen);
        EXPECT_EQ(nullScript.lastBoxType, c.type);
    }
}

// Loading the same icon twice gives the same handle. An id the table lacks, or a name instead of
// an id, gives null.
TEST_F(WindowTest, IconsComeFromTheResourceTableAndTheArrowIsTheOnlyCursor)
{
    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(101));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(101)), icon);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(102)), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, "named"), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)), nullptr);
}

// The null driver throws instead of ending the process, so the test run survives and can read the
// exit code; coming back from ExitProcess is the failure.
TEST_F(WindowTest, ExitProcessEndsThroughTheDriver)
{
    try {
        ExitProcess(3);
        ADD_FAILURE() << "ExitProcess returned";
    } catch (const NullProcessExit& e) {
        EXPECT_EQ(e.code, 3u);
    }
}

}  // namespace
