// The queue: Windows' order (posted, input, WM_QUIT, WM_PAINT last), the
// window and range filters, PM_NOREMOVE, waiting through the driver, and the
// merging of waiting mouse moves.
#include "tests/core/core_fixture.h"

namespace {

using QueueTest = CoreTest;

const POINT kScreen = {0, 0};

// A key that types 'a' going down on the window, at the time given.
void TypeA(HWND w, DWORD time)
{
    QsInputKey(w, true, false, 'A', 38, 0, 'a', time, kScreen);
}

// Takes every message out without dispatching; gives (window, message) pairs.
std::vector<std::pair<HWND, UINT>> Drain(HWND hwnd = nullptr, UINT filterMin = 0, UINT filterMax = 0)
{
    std::vector<std::pair<HWND, UINT>> out;
    MSG msg;
    while (PeekMessageA(&msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
        out.emplace_back(msg.hwnd, msg.message);
        if (msg.message == WM_PAINT)
            ValidateForTest(msg.hwnd);
    }
    return out;
}

TEST_F(QueueTest, PostedComeBeforeInputThenQuitThenPaintLast)
{
    HWND w = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(w, nullptr);  // shown: it needs painting
    PostQuitMessage(4);
    TypeA(w, 1);
    MSG keyDown;
    ASSERT_TRUE(PeekMessageA(&keyDown, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(keyDown.message, static_cast<UINT>(WM_KEYDOWN));
    QsInputButton(w, 0, true, 5, 5, 0, 2, kScreen);
    QsInputClose(w);
    // The character is posted after the input arrived, and still comes first.
    EXPECT_EQ(TranslateMessage(&keyDown), TRUE);
    MSG msg;
    const UINT order[] = {WM_CHAR, WM_LBUTTONDOWN, WM_CLOSE, WM_QUIT, WM_PAINT, WM_PAINT};
    for (UINT expected : order) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << expected;
        EXPECT_EQ(msg.message, expected);
        if (expected == WM_QUIT) {
            EXPECT_EQ(msg.hwnd, nullptr);
            EXPECT_EQ(msg.wParam, 4u);
        } else {
            EXPECT_EQ(msg.hwnd, w);
        }
    }
    ValidateForTest(w);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, FiltersPickByWindowAndRangeAndQuitIgnoresThem)
{
    HWND a = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND b = Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    QsInputMotion(a, 1, 1, 0, 1, kScreen);
    QsInputClose(b);
    TypeA(a, 2);
    QsInputButton(b, 0, true, 1, 1, 0, 3, kScreen);
    PostQuitMessage(0);

    // Window b's messages only: its input, the quit message, its paint.
    using Got = std::vector<std::pair<HWND, UINT>>;
    EXPECT_EQ(Drain(b), (Got{{b, WM_CLOSE}, {b, WM_LBUTTONDOWN}, {nullptr, WM_QUIT}, {b, WM_PAINT}}));
    // The mouse range of what is left: the quit message is gone already.
    EXPECT_EQ(Drain(nullptr, WM_MOUSEMOVE, WM_LBUTTONUP), (Got{{a, WM_MOUSEMOVE}}));
    PostQuitMessage(0);
    EXPECT_EQ(Drain(nullptr, WM_KEYDOWN, WM_KEYDOWN), (Got{{a, WM_KEYDOWN}, {nullptr, WM_QUIT}}));
    EXPECT_EQ(Drain(), (Got{{a, WM_PAINT}}));
}

TEST_F(QueueTest, PeekWithoutRemovingLeavesTheMessageAndGetReturnsZeroForQuit)
{
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    PostQuitMessage(3);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    }
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));

    HWND w = Create();
    ASSERT_NE(w, nullptr);
    QsInputClose(w);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(nullScript.waits, 0);
}

TEST_F(QueueTest, GetMessageWaitsThroughTheDriverUntilSomethingArrives)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    nullScript.onWait = [w](int wait) {
        // The first wake-up brings nothing the program sees (a stray event).
        if (wait == 1)
            nullScript.events.push_back([] {});
        else
            nullScript.events.push_back([w] { QsInputClose(w); });
    };
    MSG msg;
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(nullScript.waits, 2);
}

TEST_F(QueueTest, WaitingMouseMovesMergeIntoTheLatestOfTheirRun)
{
    HWND a = Create();
    HWND b = Create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    QsInputMotion(a, 10, 10, 0, 1, POINT{60, 70});
    QsInputMotion(a, 20, 15, MK_LBUTTON, 2, POINT{70, 75});
    QsInputMotion(a, -30, 25, MK_LBUTTON, 3, POINT{20, 85});  // captured, left of the window
    QsInputButton(a, 0, false, -30, 25, MK_LBUTTON, 4, POINT{20, 85});
    QsInputMotion(a, 1, 2, 0, 5, kScreen);
    QsInputMotion(b, 3, 4, 0, 6, kScreen);
    QsInputMotion(a, 5, 6, 0, 7, kScreen);
    std::vector<MSG> got;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        got.push_back(msg);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(PointX(got[0].lParam), -30);
    EXPECT_EQ(PointY(got[0].lParam), 25);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(got[0].time, 3u);
    EXPECT_EQ(got[0].pt.x, 20);
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(got[1].wParam, 0u);
    // Moves of another window in between keep each run apart.
    EXPECT_EQ(got[2].hwnd, a);
    EXPECT_EQ(PointX(got[2].lParam), 1);
    EXPECT_EQ(got[3].hwnd, b);
    EXPECT_EQ(got[4].hwnd, a);
    EXPECT_EQ(PointX(got[4].lParam), 5);
}

TEST_F(QueueTest, DispatchGoesToTheLiveWindowsProcedureOnly)
{
    HWND w = Create();
    ASSERT_NE(w, nullptr);
    procRecord.handler = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 77; };
    MSG msg = {};
    msg.hwnd = w;
    msg.message = WM_CHAR;
    msg.wParam = 'x';
    EXPECT_EQ(DispatchMessageA(&msg), 77);
    procRecord.handler = nullptr;
    DestroyWindow(w);
    procRecord.seen.clear();
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_TRUE(procRecord.seen.empty());
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
}

}  // namespace
