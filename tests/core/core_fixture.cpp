/*
 * Drives the core over the null driver with one window class whose procedure logs to the global
 * procRecord. SetUp starts the driver and clears that log before registering the class; Create
 * makes the windows, Pump delivers their queued messages, and the query functions filter the log.
 */
#include "tests/core/core_fixture.h"

ProcRecord procRecord;

namespace {

const char* const kClass = "CoreTest";

// Records every message, then runs the test's handler or default processing.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++procRecord.depth;
    // Logged before the handler runs, so a message precedes those sent from inside it; the
    // outermost has depth 1.
    procRecord.seen.push_back({hwnd, message, wParam, lParam, procRecord.depth});
    LRESULT result = procRecord.handler ? procRecord.handler(hwnd, message, wParam, lParam)
                                        : DefWindowProcA(hwnd, message, wParam, lParam);
    --procRecord.depth;
    return result;
}

}  // namespace

std::vector<Seen> SeenOf(UINT message)
{
    std::vector<Seen> out;
    for (const Seen& s : procRecord.seen)
        if (s.message == message)
            out.push_back(s);
    return out;
}

std::vector<UINT> SeenMessages()
{
    std::vector<UINT> out;
    for (const Seen& s : procRecord.seen)
        out.push_back(s.message);
    return out;
}

int PointX(LPARAM lParam)
{
    // The cast to short keeps the sign: a low word of 0xFFD8 gives -40, not 65496.
    return static_cast<short>(LOWORD(lParam));
}

int PointY(LPARAM lParam)
{
    return static_cast<short>(HIWORD(lParam));
}

void CoreTest::SetUp()
{
    StartNullDriver();
    procRecord = ProcRecord();
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassA(&wc), 0);
}

void CoreTest::TearDown()
{
    // A handler may hold references to the test body's locals, which are gone by now.
    procRecord.handler = nullptr;
    QsStopCore();
}

HWND CoreTest::Create(DWORD style)
{
    return CreateWindowExA(0, kClass, "Core test", style, kX, kY, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
}

void CoreTest::Pump()
{
    MSG msg;
    // Ends when the queue is empty instead of blocking; characters that TranslateMessage queues
    // are taken in the same loop.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void ValidateForTest(HWND hwnd)
{
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    EndPaint(hwnd, &paint);
}
