// The trackball's map from window points to the hemisphere, and its states
// with the frames each mouse event asks for.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include "app/view_state.h"
#include "render/render.h"
#include "tests/render/stream_fixture.h"

namespace {

TEST(TrackballMapPointTest, MapsWindowPointsOntoTheUnitHemisphere)
{
    struct Case {
        const char* what;
        int x, y, width, height;
        float expected[3];
        double tolerance;
    } cases[] = {
        {"centre of a square window", 486, 486, 972, 972, {0, 0, 1}, 0},
        {"top left corner", 0, 0, 972, 972, {-0.707106769f, 0.707106769f, -3.09086197e-08f}, 1e-7},
        {"bottom right corner", 972, 972, 972, 972, {0.707106769f, -0.707106769f, -3.09086197e-08f}, 1e-7},
        {"right edge, mid-height", 972, 486, 972, 972, {1, 0, -4.37113883e-08f}, 1e-7},
        {"left of the window while captured", -100, 486, 972, 972, {-1, 0, -3.62521071e-08f}, 1e-7},
        {"far outside, above right", 2000, -3000, 972, 972, {0.398360461f, 0.917228937f, -5.58960656e-09f}, 1e-7},
        {"inside, above the centre", 486, 300, 972, 972, {0, 0.420958579f, 0.907079875f}, 1e-7},
        {"inside a wide window", 600, 150, 800, 600, {0.598834574f, 0.598834574f, 0.531784058f}, 1e-7},
        {"inside a wide window, below left", 500, 400, 800, 600, {0.278982311f, -0.371976405f, 0.885326147f}, 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float p[3] = {NAN, NAN, NAN};
        TrackballMapPoint(c.x, c.y, c.width, c.height, p);
        for (int k = 0; k < 3; ++k) {
            if (c.tolerance == 0) {
                EXPECT_EQ(p[k], c.expected[k]) << k;
            } else {
                // z at the rim is a tiny number: compare it relative to itself.
                const double scale = fabs(c.expected[k]) < 1e-6 ? fabs(c.expected[k]) * 1e5 : 1.0;
                EXPECT_NEAR(p[k], c.expected[k], c.tolerance * scale) << k;
            }
        }
        EXPECT_NEAR(sqrt((double)p[0] * p[0] + (double)p[1] * p[1] + (double)p[2] * p[2]), 1.0, 1.2e-7);
    }
}

// A window of zero width or height divides by zero; such points go to the
// rim, never to a point with no value.
TEST(TrackballMapPointTest, ZeroSizedWindowMapsToTheRim)
{
    struct Case {
        int x, y, width, height;
    } cases[] = {{0, 0, 0, 0}, {0, 10, 0, 600}, {5, 300, 0, 600}, {-5, 300, 0, 600}, {400, 0, 800, 0}, {7, 9, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " in " << c.width << " x " << c.height);
        float p[3];
        TrackballMapPoint(c.x, c.y, c.width, c.height, p);
        for (float v : p)
            EXPECT_TRUE(isfinite(v));
        EXPECT_NEAR(hypot(p[0], p[1]), 1.0, 1e-7);
        EXPECT_LE(p[2], 0.0f);
        EXPECT_GT(p[2], -1e-7f);
    }
    // Points right of a zero-width window keep their side.
    float right[3], left[3];
    TrackballMapPoint(5, 300, 0, 600, right);
    TrackballMapPoint(-5, 300, 0, 600, left);
    EXPECT_EQ(right[0], 1.0f);
    EXPECT_EQ(left[0], -1.0f);
}

enum Event { kStart, kMove, kStop };

struct Step {
    const char* what;
    Event event;
    int x, y;
    // Expected afterwards:
    int rotating, tracking, redrawContinue;
    int requests;       // RequestRedraw calls made by this event
    bool newIncrement;  // spinAngle and spinAxis changed
    bool newPoint;      // lastTrackPoint changed
};

void RunSteps(const Step* steps, size_t count)
{
    ResetStreamFixture();
    for (size_t i = 0; i < count; ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.what);
        const ViewStateRecord before = ViewState;
        const int requestsBefore = redrawRequests;
        switch (s.event) {
        case kStart: TrackballStart(s.x, s.y); break;
        case kMove: TrackballMove(s.x, s.y); break;
        case kStop: TrackballStop(); break;
        }
        EXPECT_EQ(ViewState.rotating, s.rotating);
        EXPECT_EQ(ViewState.tracking, s.tracking);
        EXPECT_EQ(ViewState.redrawContinue, s.redrawContinue);
        EXPECT_EQ(redrawRequests - requestsBefore, s.requests);
        const bool incrementChanged = ViewState.spinAngle != before.spinAngle ||
                                      memcmp(ViewState.spinAxis, before.spinAxis, sizeof before.spinAxis) != 0;
        EXPECT_EQ(incrementChanged, s.newIncrement);
        const bool pointChanged =
            memcmp(ViewState.lastTrackPoint, before.lastTrackPoint, sizeof before.lastTrackPoint) != 0;
        EXPECT_EQ(pointChanged, s.newPoint);
        if (s.newPoint) {
            float mapped[3];
            TrackballMapPoint(s.x, s.y, 972, 972, mapped);
            EXPECT_EQ(memcmp(ViewState.lastTrackPoint, mapped, sizeof mapped), 0);
        }
        // The trackball never touches the frame itself.
        EXPECT_EQ(memcmp(ViewState.orientation, before.orientation, sizeof before.orientation), 0);
        EXPECT_EQ(swapCount, 0);
    }
}

TEST(TrackballStateTest, SpinningDraggingStill)
{
    const Step steps[] = {
        {"spinning: a move does nothing", kMove, 100, 100, 1, 0, 1, 0, false, false},
        {"spinning -> dragging on button down, no frame asked", kStart, 486, 486, 1, 1, 0, 0, false, true},
        {"dragging: a move sets the increment, one frame", kMove, 486, 300, 1, 1, 0, 1, true, true},
        {"dragging: another move", kMove, 600, 300, 1, 1, 0, 1, true, true},
        {"dragging: a second button down re-anchors", kStart, 700, 700, 1, 1, 0, 0, false, true},
        {"dragging -> still on button up, one last frame", kStop, 0, 0, 0, 0, 0, 1, false, false},
        {"still: a move does nothing", kMove, 10, 10, 0, 0, 0, 0, false, false},
        {"still: a button up does nothing", kStop, 0, 0, 0, 0, 0, 0, false, false},
        {"still -> dragging, increment kept, no frame", kStart, 486, 486, 1, 1, 0, 0, false, true},
        {"dragging -> still without a move, one frame", kStop, 0, 0, 0, 0, 0, 1, false, false},
    };
    RunSteps(steps, sizeof steps / sizeof steps[0]);
}

TEST(TrackballStateTest, ButtonUpWhileSpinningStopsForGood)
{
    const Step steps[] = {
        {"spinning -> still on a stray button up, one frame", kStop, 0, 0, 0, 0, 0, 1, false, false},
        {"still: a move does nothing", kMove, 200, 200, 0, 0, 0, 0, false, false},
    };
    RunSteps(steps, sizeof steps / sizeof steps[0]);
    EXPECT_EQ(ViewState.spinAngle, -0.2f);
}

// Moving the mouse from the centre to the right edge turns about +y by 90
// degrees per unit of chord (chord sqrt(2)); the same point twice gives no
// turn at all: angle 0 about the zero axis.
TEST(TrackballStateTest, IncrementFollowsTheMouse)
{
    struct Case {
        const char* what;
        int fromX, fromY, toX, toY;
        float angle;
        float axis[3];
        double tolerance;
    } cases[] = {
        {"centre to right edge", 486, 486, 972, 486, 127.279223f, {0, 1, 0}, 2e-5},
        {"centre upwards", 486, 486, 486, 300, 38.798276f, {-0.420958579f, 0, 0}, 2e-6},
        {"same point twice", 300, 200, 300, 200, 0.0f, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetStreamFixture();
        TrackballStart(c.fromX, c.fromY);
        TrackballMove(c.toX, c.toY);
        if (c.tolerance == 0) {
            EXPECT_EQ(ViewState.spinAngle, c.angle);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(ViewState.spinAxis[k], c.axis[k]);
        } else {
            EXPECT_NEAR(ViewState.spinAngle, c.angle, c.tolerance * 100);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(ViewState.spinAxis[k], c.axis[k], 1e-7);
        }
    }
}

// Several moves before the next frame: each overwrites the increment while
// the anchor point advances, so only the last increment reaches a frame. The
// last move goes from the point of (486, 400), (0, 0.18097915, 0.98348695),
// to that of (486, 300), (0, 0.420958579, 0.907079875), both worked out apart
// from the program: a chord of 0.2518495, 22.666454 degrees about
// (-0.24984473, 0, 0). The whole way from the centre would be 38.8 degrees.
TEST(TrackballStateTest, LaterMovesOverwriteTheIncrement)
{
    ResetStreamFixture();
    TrackballStart(486, 486);
    TrackballMove(486, 400);
    TrackballMove(486, 300);
    EXPECT_NEAR(ViewState.spinAngle, 22.6664543, 2e-4);
    const float axis[3] = {-0.24984473f, 0, 0};
    const float to[3] = {0, 0.420958579f, 0.907079875f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(ViewState.spinAxis[k], axis[k], 1e-7) << k;
        EXPECT_NEAR(ViewState.lastTrackPoint[k], to[k], 1e-7) << k;
    }
    EXPECT_EQ(redrawRequests, 2);
}

}  // namespace
