// Virtual trackball: window points map onto a hemisphere facing the viewer;
// dragging turns the figure about the axis from one point to the next.
#include "render/render.h"

#include <math.h>

#include "app/view_state.h"

namespace {

// pi / 2 held in single precision (bit pattern 0x3FC90FDB), so that the rim
// lies a hair below z = 0: cos(1.5707964) is about -4.37e-8.
const float kHalfPi = 1.5707964f;

// Degrees of turn per unit of chord between two hemisphere points.
const float kDegreesPerChord = 90.0f;

// Replaces a coordinate that has no value (0 / 0) by 0 and an infinite one by
// its sign.
double FiniteDirection(double v)
{
    if (isnan(v)) {
        return 0.0;
    }
    if (isinf(v)) {
        return v > 0.0 ? 1.0 : -1.0;
    }
    return v;
}

}  // namespace

void TrackballMapPoint(int x, int y, int width, int height, float* point)
{
    double px = (2.0 * x - width) / width;
    double py = (height - 2.0 * y) / height;
    double d = sqrt(px * px + py * py);
    if (!(d < 1.0)) {
        d = 1.0;
        // A window of zero width or height divides by zero. Such a point is
        // off the disc: keep what direction it has and put it on the rim.
        if (!isfinite(px) || !isfinite(py)) {
            px = FiniteDirection(px);
            py = FiniteDirection(py);
            const double r = sqrt(px * px + py * py);
            if (r > 0.0) {
                px /= r;
                py /= r;
            } else {
                px = 1.0;
                py = 0.0;
            }
        }
    }
    const double pz = cos(d * (double)kHalfPi);
    const double n = sqrt(px * px + py * py + pz * pz);
    point[0] = (float)(px * (1.0 / n));
    point[1] = (float)(py * (1.0 / n));
    point[2] = (float)(pz * (1.0 / n));
}

void TrackballStart(int x, int y)
{
    ViewState.rotating = 1;
    ViewState.tracking = 1;
    ViewState.redrawContinue = 0;
    TrackballMapPoint(x, y, ViewState.windowWidth, ViewState.windowHeight, ViewState.lastTrackPoint);
}

void TrackballMove(int x, int y)
{
    if (ViewState.tracking == 0) {
        return;
    }
    float cur[3];
    TrackballMapPoint(x, y, ViewState.windowWidth, ViewState.windowHeight, cur);

    const float* a = ViewState.lastTrackPoint;
    const double dx = (double)cur[0] - a[0];
    const double dy = (double)cur[1] - a[1];
    const double dz = (double)cur[2] - a[2];
    ViewState.spinAngle = (float)((double)kDegreesPerChord * sqrt(dz * dz + dy * dy + dx * dx));

    // A positive turn about a x b carries a towards b: the figure follows
    // the mouse.
    const double axisX = (double)a[1] * cur[2] - (double)a[2] * cur[1];
    const double axisY = (double)a[2] * cur[0] - (double)a[0] * cur[2];
    const double axisZ = (double)a[0] * cur[1] - (double)a[1] * cur[0];
    ViewState.spinAxis[0] = (float)axisX;
    ViewState.spinAxis[1] = (float)axisY;
    ViewState.spinAxis[2] = (float)axisZ;

    ViewState.lastTrackPoint[0] = cur[0];
    ViewState.lastTrackPoint[1] = cur[1];
    ViewState.lastTrackPoint[2] = cur[2];
    RequestRedraw();
}

void TrackballStop(void)
{
    if (ViewState.rotating == 1) {
        ViewState.tracking = 0;
        ViewState.redrawContinue = 0;
        ViewState.rotating = 0;
        RequestRedraw();
    }
}
