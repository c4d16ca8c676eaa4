// Wireframe globe of radius 0.99: 24 latitude bands of 41 quadrilaterals,
// one flat outward normal each, recomputed on every call.
#include "render/render.h"

#include <math.h>

#include "platform/platform.h"

namespace {

const float kLineWidth = 1.5f;
const double kRadius = 0.99;

// The accumulators are single precision and each sum is compared before it
// is rounded; with these constants that gives 24 bands of 41 quadrilaterals,
// the 41st closing the band over its first. A double accumulator would stop
// at 40 and leave a gap at longitude 0.
const float kFirstLatitude = -1.57075f;              // 0xBFC90E56
const float kLatitudeStep = (float)(3.1415 / 24.0);  // 0x3E06098F
const float kLatitudeLimit = 1.56f;                  // 0x3FC7AE14
const double kLongitudeStep = 3.1415 / 20.0;         // 0x3FC41B089A027526
const float kLongitudeLimit = 6.283f;                // 0x40C90E56

// Sine and cosine of one angle.
struct SinCos {
    double s;
    double c;
};

SinCos SinCosOf(double angle)
{
    return SinCos{sin(angle), cos(angle)};
}

// The globe's point at longitude theta (from +z towards +x) and latitude phi
// (from the plane y = 0, negative towards -y), from their sines and cosines:
// a quadrilateral's four corners share two longitudes and two latitudes, so
// each is evaluated once rather than once per corner.
void GlobePoint(const SinCos& theta, const SinCos& phi, float* point)
{
    point[0] = (float)(kRadius * theta.s * phi.c);
    point[1] = (float)(kRadius * phi.s);
    point[2] = (float)(kRadius * phi.c * theta.c);
}

// Unit normal (q2 - q0) x (q1 - q0); it points away from the centre.
void QuadNormal(const float* q0, const float* q1, const float* q2, float* normal)
{
    const double ux = (double)q2[0] - q0[0];
    const double uy = (double)q2[1] - q0[1];
    const double uz = (double)q2[2] - q0[2];
    const double wx = (double)q1[0] - q0[0];
    const double wy = (double)q1[1] - q0[1];
    const double wz = (double)q1[2] - q0[2];
    const double nx = uy * wz - uz * wy;
    const double ny = uz * wx - ux * wz;
    const double nz = ux * wy - uy * wx;
    const double length = sqrt(nx * nx + ny * ny + nz * nz);
    normal[0] = (float)(nx / length);
    normal[1] = (float)(ny / length);
    normal[2] = (float)(nz / length);
}

}  // namespace

void DrawGlobe(void)
{
    glLineWidth(kLineWidth);
    float latitude = kFirstLatitude;
    for (;;) {
        glBegin(GL_QUADS);
        float longitude = 0.0f;
        double theta = 0.0;
        const SinCos phi = SinCosOf(latitude);
        const SinCos nextPhi = SinCosOf((double)latitude + (double)kLatitudeStep);
        for (;;) {
            const SinCos here = SinCosOf(theta);
            const SinCos next = SinCosOf(theta + kLongitudeStep);
            // Up the meridian at theta, along the upper parallel, down the
            // next meridian: clockwise seen from outside.
            float q0[3], q1[3], q2[3], q3[3], normal[3];
            GlobePoint(here, phi, q0);
            GlobePoint(here, nextPhi, q1);
            GlobePoint(next, nextPhi, q2);
            GlobePoint(next, phi, q3);
            QuadNormal(q0, q1, q2, normal);
            glNormal3f(normal[0], normal[1], normal[2]);
            glVertex3f(q0[0], q0[1], q0[2]);
            glVertex3f(q1[0], q1[1], q1[2]);
            glVertex3f(q2[0], q2[1], q2[2]);
            glVertex3f(q3[0], q3[1], q3[2]);

            const double s = (double)longitude + kLongitudeStep;
            longitude = (float)s;
            if (!(s < (double)kLongitudeLimit)) {
                break;
            }
            theta = s;
        }
        glEnd();

        const double s = (double)latitude + (double)kLatitudeStep;
        latitude = (float)s;
        if (!(s <= (double)kLatitudeLimit)) {
            break;
        }
    }
}
