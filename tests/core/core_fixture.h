// What the core's tests share: a window class whose procedure records every
// message with its nesting depth, and windows made from it over the null
// driver.
#ifndef QUELLSPAN_TESTS_CORE_CORE_FIXTURE_H
#define QUELLSPAN_TESTS_CORE_CORE_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/core/null_driver.h"

// One message as the procedure saw it, with the depth of the procedure at
// that moment (2: sent from inside another message).
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int depth;
};

struct ProcRecord {
    std::vector<Seen> seen;
    int depth = 0;
    // Runs in place of default processing when set.
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;
};
extern ProcRecord procRecord;

// The messages of one kind the procedure saw, in order.
std::vector<Seen> SeenOf(UINT message);
// Validates a window as BeginPaint and EndPaint do.
void ValidateForTest(HWND hwnd);
// Just the message numbers the procedure saw, in order.
std::vector<UINT> SeenMessages();

// The signed client coordinates packed in a mouse message's lParam.
int PointX(LPARAM lParam);
int PointY(LPARAM lParam);

class CoreTest : public testing::Test {
protected:
    static constexpr int kX = 50, kY = 60, kWidth = 300, kHeight = 200;

    void SetUp() override;
    void TearDown() override;
    // A window of the recording class at (kX, kY), kWidth x kHeight outside.
    HWND Create(DWORD style = WS_OVERLAPPEDWINDOW);
    // Takes every waiting message out, translating and dispatching each.
    void Pump();
};

#endif
