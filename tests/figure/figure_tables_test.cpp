// Checks the baked tables of "0_0" and "0_1" against the figure's construction:
// the curves, the rings about them, the order of the triangles and the normals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "figure/mesh_model.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kRadius = 0.015;
const double kSide = 0.0259808;

struct P {
    double x, y, z;
};

P operator+(P a, P b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P operator-(P a, P b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
P operator*(P a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(P a, P b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
P Cross(P a, P b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(P a)
{
    return std::sqrt(Dot(a, a));
}
P Unit(P a)
{
    return a * (1.0 / Length(a));
}
double Distance(P a, P b)
{
    return Length(a - b);
}

std::string Str(P p)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%.7f, %.7f, %.7f)", p.x, p.y, p.z);
    return text;
}

// One tube as the construction describes it: where its triangles start, its
// rings, its centre curve and how its cross-section is turned.
struct Tube {
    const MeshModel* model;
    const char* label;
    int firstTriangle;
    int rings;
    bool spiral;         // else a line z = zPerX * x
    double first, last;  // x for lines, polar angle t for the spiral
    double zPerX;
    bool onSphere;
    P planeNormal;             // plane tubes: vertex 0 lies at -30 degrees from it
    double phiFirst, phiLast;  // sphere tubes: angle of vertex 0 from the outward normal
};

const Tube kTubes[] = {
    {&meshModel01, "0_1 tube 1", 0, 100, false, 1.0, -4.0, -0.5, false, {0, -1, 0}, 0, 0},
    {&meshModel01, "0_1 tube 2", 2376, 100, false, 1.0, -0.5, 2.0, false, {0, 1, 0}, 0, 0},
    {&meshModel01, "0_1 tube 3", 4752, 200, true, 3.0, -4.0, 0.0, false, {0, 1, 0}, 0, 0},
    {&meshModel00, "0_0 tube 1", 0, 100, false, 1.0, -4.0, -0.5, true, {0, 0, 0}, 90.06, -50.52},
    {&meshModel00, "0_0 tube 2", 2376, 100, false, 1.0, -0.5, 2.0, true, {0, 0, 0}, -103.97, -232.90},
    {&meshModel00, "0_0 tube 3", 4752, 300, true, 22.0, -16.0, 0.0, true, {0, 0, 0}, 150.00, 330.01},
};

int TriangleCount(const Tube& tube)
{
    return 24 * (tube.rings - 1);
}

P Vertex(const MeshModel& m, int index)
{
    const float* v = m.vertices + 3 * index;
    return {v[0], v[1], v[2]};
}

P Normal(const MeshModel& m, int index)
{
    const float* n = m.normals + 3 * index;
    return {n[0], n[1], n[2]};
}

P Corner(const MeshModel& m, int triangle, int k)
{
    return Vertex(m, m.triangles[triangle].vertexIndex[k]);
}

// Vertex k of ring i, read where the triangle order puts it: segment i starts
// with (v(i+1, 1), v(i, 0), v(i, 1)); its 9th triangle is (v(i+1, 0), v(i, 2), v(i, 0))
// and its 17th (v(i+1, 2), v(i, 1), v(i, 2)).
P RingVertex(const Tube& tube, int i, int k)
{
    const MeshModel& m = *tube.model;
    if (i < tube.rings - 1) {
        int base = tube.firstTriangle + 24 * i;
        return k == 0 ? Corner(m, base, 1) : k == 1 ? Corner(m, base, 2) : Corner(m, base + 8, 1);
    }
    int base = tube.firstTriangle + 24 * (i - 1);
    return k == 1 ? Corner(m, base, 0) : k == 0 ? Corner(m, base + 8, 0) : Corner(m, base + 16, 0);
}

P RingCentre(const Tube& tube, int i)
{
    return (RingVertex(tube, i, 0) + RingVertex(tube, i, 1) + RingVertex(tube, i, 2)) * (1.0 / 3.0);
}

// The centre of ring i as the curve gives it, in double precision.
P CurveCentre(const Tube& tube, int i)
{
    double s = tube.first - (tube.first - tube.last) * i / (tube.rings - 1);
    double x = s, z = tube.zPerX * s;
    if (tube.spiral) {
        double rho = std::pow(2.4142, 2.0 * s / kPi);
        x = rho * std::cos(s);
        z = rho * std::sin(s);
    }
    if (!tube.onSphere)
        return {x, -1.0, z};
    double d = x * x + z * z + 4.0;
    return {4.0 * x / d, (x * x + z * z - 4.0) / d, 4.0 * z / d};
}

P CurveTangent(const Tube& tube, int i)
{
    int before = i == 0 ? 0 : i - 1;
    int after = i == tube.rings - 1 ? i : i + 1;
    return Unit(CurveCentre(tube, after) - CurveCentre(tube, before));
}

// The direction at `degrees` from p about t (p made perpendicular to t).
P DirectionAt(P p, P t, double degrees)
{
    P across = Unit(p - t * Dot(p, t));
    double a = degrees * kPi / 180.0;
    return across * std::cos(a) + Cross(t, across) * std::sin(a);
}

// Vertex k of ring i as the construction places it.
P ExpectedRingVertex(const Tube& tube, int i, int k)
{
    P c = CurveCentre(tube, i);
    P t = CurveTangent(tube, i);
    P vertex0;
    if (tube.onSphere) {
        double phi = tube.phiFirst + i * (tube.phiLast - tube.phiFirst) / (tube.rings - 1);
        vertex0 = DirectionAt(c, t, phi);
    } else {
        vertex0 = DirectionAt(tube.planeNormal, t, -30.0);
    }
    return c + DirectionAt(vertex0, t, 120.0 * k) * kRadius;
}

// Rings of the long spiral that crowd at a pole: their faces are slivers.
bool InPoleKnot(const Tube& tube, int i)
{
    if (!tube.onSphere || !tube.spiral)
        return false;
    return std::fabs(std::fabs(CurveCentre(tube, i).y) - 1.0) < 0.001;
}

bool IsZero(P p)
{
    return p.x == 0.0 && p.y == 0.0 && p.z == 0.0;
}

TEST(FigureTables, ModelRecords)
{
    struct Case {
        const MeshModel* model;
        const char* name;
        int triangles;
    } cases[] = {{&meshModel00, "0_0", 11928}, {&meshModel01, "0_1", 9528}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.model->name, c.name);
        EXPECT_EQ(c.model->triangleCount, c.triangles);
        EXPECT_EQ(c.model->vertexCount, 3 * c.triangles);
        EXPECT_GT(c.model->normalCount, 1);
        EXPECT_EQ(c.model->extras, nullptr);
        EXPECT_EQ(c.model->extraCount, 0);
        EXPECT_EQ(c.model->reserved, 1);
    }
    // The tubes fill each model's triangles exactly, in order.
    EXPECT_EQ(kTubes[2].firstTriangle + TriangleCount(kTubes[2]), meshModel01.triangleCount);
    EXPECT_EQ(kTubes[5].firstTriangle + TriangleCount(kTubes[5]), meshModel00.triangleCount);
    EXPECT_EQ(TriangleCount(kTubes[2]), 4776);
    EXPECT_EQ(TriangleCount(kTubes[5]), 7176);
}

TEST(FigureTables, TriangleIndices)
{
    for (const MeshModel* m : {&meshModel00, &meshModel01}) {
        SCOPED_TRACE(m->name);
        for (int t = 0; t < m->triangleCount; ++t) {
            const MeshTriangle& tri = m->triangles[t];
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(tri.vertexIndex[k], 3 * t + k) << "triangle " << t;
                ASSERT_EQ(tri.normalIndex[k], tri.normalIndex[0]) << "triangle " << t;
                ASSERT_EQ(tri.extraIndex[k], -1) << "triangle " << t;
            }
            ASSERT_GE(tri.normalIndex[0], 0);
            ASSERT_LT(tri.normalIndex[0], m->normalCount);
        }
        EXPECT_EQ(m->triangles[0].normalIndex[0], 0);
        EXPECT_EQ(m->triangles[m->triangleCount - 1].normalIndex[0], 1);
        EXPECT_EQ(m->triangles[m->triangleCount - 1].vertexIndex[2], m->vertexCount - 1);
    }
}

// Every segment joins ring i to ring i + 1 with the sides (0,1), (2,0), (1,2);
// each side is two faces, each face four triangles: a b c, a c a, c b a, a c a.
TEST(FigureTables, TriangleOrderFollowsFacesOfEverySegment)
{
    for (const Tube& tube : kTubes) {
        SCOPED_TRACE(tube.label);
        const MeshModel& m = *tube.model;
        const int sides[3][2] = {{0, 1}, {2, 0}, {1, 2}};
        for (int i = 0; i + 1 < tube.rings; ++i) {
            int t = tube.firstTriangle + 24 * i;
            for (const auto& side : sides) {
                int p = side[0], q = side[1];
                P faces[2][3] = {
                    {RingVertex(tube, i + 1, q), RingVertex(tube, i, p), RingVertex(tube, i, q)},
                    {RingVertex(tube, i + 1, p), RingVertex(tube, i, p), RingVertex(tube, i + 1, q)},
                };
                for (const auto& f : faces) {
                    const P expected[4][3] = {
                        {f[0], f[1], f[2]}, {f[0], f[2], f[0]}, {f[2], f[1], f[0]}, {f[0], f[2], f[0]}};
                    for (int j = 0; j < 4; ++j, ++t)
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(Str(Corner(m, t, k)), Str(expected[j][k]))
                                << "segment " << i << " triangle " << t << " corner " << k;
                }
            }
        }
    }
}

TEST(FigureTables, FirstAndLastRingCentres)
{
    struct Case {
        int tube;
        P first, last;
    } cases[] = {
        {0, {1, -1, -0.5}, {-4, -1, 2}},
        {1, {1, -1, 2}, {-0.5, -1, -1}},
        {2, {-5.329359, -1, 0.759682}, {-0.069281, -1, 0.080216}},
        {3, {0.761905, -0.523810, -0.380952}, {-0.666667, 0.666667, 0.333333}},
        {4, {0.444444, 0.111111, 0.888889}, {-0.380952, -0.523810, -0.761905}},
        {5, {-1.742e-5, 1.0, -1.54e-7}, {-1.209e-4, -1.0, 3.634e-5}},
    };
    for (const Case& c : cases) {
        const Tube& tube = kTubes[c.tube];
        SCOPED_TRACE(tube.label);
        EXPECT_LT(Distance(RingCentre(tube, 0), c.first), 2e-6) << Str(RingCentre(tube, 0));
        EXPECT_LT(Distance(RingCentre(tube, tube.rings - 1), c.last), 2e-6) << Str(RingCentre(tube, tube.rings - 1));
    }
}

TEST(FigureTables, EveryRingIsACrossSectionOfItsCurve)
{
    for (const Tube& tube : kTubes) {
        SCOPED_TRACE(tube.label);
        for (int i = 0; i < tube.rings; ++i) {
            P v[3] = {RingVertex(tube, i, 0), RingVertex(tube, i, 1), RingVertex(tube, i, 2)};
            P centre = CurveCentre(tube, i);
            ASSERT_LT(Distance(RingCentre(tube, i), centre), 1.5e-6) << "ring " << i;
            P ringNormal = Unit(Cross(v[1] - v[0], v[2] - v[0]));
            // Vertices 0, 1, 2 turn positively about the tangent.
            ASSERT_GT(Dot(ringNormal, CurveTangent(tube, i)), 1.0 - 1e-7) << "ring " << i;
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(Distance(v[k], centre), kRadius, 1.5e-6) << "ring " << i << " vertex " << k;
                ASSERT_NEAR(Distance(v[k], v[(k + 1) % 3]), kSide, 2e-6) << "ring " << i << " side " << k;
            }
        }
    }
}

// Plane tubes keep vertex 0 at -30 degrees from a fixed normal; sphere tubes
// turn it in equal steps of its angle from the sphere's outward normal.
TEST(FigureTables, RingOrientation)
{
    for (const Tube& tube : kTubes) {
        SCOPED_TRACE(tube.label);
        // Sphere tubes: the tabled angles carry two decimals (1.3e-6 at the radius).
        double tolerance = tube.onSphere ? 3e-6 : 1.5e-6;
        for (int i = 0; i < tube.rings; ++i)
            for (int k = 0; k < 3; ++k) {
                P expected = ExpectedRingVertex(tube, i, k);
                ASSERT_LT(Distance(RingVertex(tube, i, k), expected), tolerance)
                    << "ring " << i << " vertex " << k << ": " << Str(RingVertex(tube, i, k)) << " expected "
                    << Str(expected);
            }
    }
}

TEST(FigureTables, PlaneModelLiesAlongThePlane)
{
    const MeshModel& m = meshModel01;
    P low = Vertex(m, 0), high = Vertex(m, 0);
    for (int i = 0; i < m.vertexCount; ++i) {
        P v = Vertex(m, i);
        ASSERT_GE(v.y, -1.0129904 - 1e-6) << "vertex " << i;
        ASSERT_LE(v.y, -0.9870096 + 1e-6) << "vertex " << i;
        low = {std::fmin(low.x, v.x), std::fmin(low.y, v.y), std::fmin(low.z, v.z)};
        high = {std::fmax(high.x, v.x), std::fmax(high.y, v.y), std::fmax(high.z, v.z)};
    }
    EXPECT_NEAR(low.x, -5.341, 5e-4);
    EXPECT_NEAR(high.x, 1.177, 5e-4);
    EXPECT_NEAR(low.z, -1.007, 5e-4);
    EXPECT_NEAR(high.z, 2.820, 5e-4);
    EXPECT_NEAR(low.y, -1.012990, 1e-6);
    EXPECT_NEAR(high.y, -0.987010, 1e-6);
    // Vertex 1 of every ring lies on the plane; vertex 0 below it on tube 1 only.
    for (int tubeIndex = 0; tubeIndex < 3; ++tubeIndex) {
        const Tube& tube = kTubes[tubeIndex];
        SCOPED_TRACE(tube.label);
        for (int i = 0; i < tube.rings; ++i) {
            ASSERT_EQ(RingVertex(tube, i, 1).y, -1.0) << "ring " << i;
            double below = tubeIndex == 0 ? -1.0 : 1.0;
            ASSERT_NEAR(RingVertex(tube, i, 0).y, -1.0 + below * 0.0129904, 1e-6) << "ring " << i;
            ASSERT_NEAR(RingVertex(tube, i, 2).y, -1.0 - below * 0.0129904, 1e-6) << "ring " << i;
        }
    }
}

TEST(FigureTables, SphereModelWrapsTheUnitSphere)
{
    const MeshModel& m = meshModel00;
    double nearest = 2.0, farthest = 0.0;
    for (int i = 0; i < m.vertexCount; ++i) {
        double r = Length(Vertex(m, i));
        nearest = std::fmin(nearest, r);
        farthest = std::fmax(farthest, r);
    }
    EXPECT_GE(nearest, 0.985 - 1e-6);
    EXPECT_LE(farthest, 1.015 + 1e-6);
    EXPECT_LT(nearest, 0.99);  // the innermost edges dip inside the globe
    for (int tubeIndex = 3; tubeIndex < 6; ++tubeIndex) {
        const Tube& tube = kTubes[tubeIndex];
        SCOPED_TRACE(tube.label);
        for (int i = 0; i < tube.rings; ++i)
            ASSERT_NEAR(Length(RingCentre(tube, i)), 1.0, 1.5e-6) << "ring " << i;
    }
}

TEST(FigureTables, Ring66OfSecondArcSitsOnTheSouthPole)
{
    const Tube& tube = kTubes[4];
    P v[3] = {RingVertex(tube, 66, 0), RingVertex(tube, 66, 1), RingVertex(tube, 66, 2)};
    EXPECT_LT(Distance(RingCentre(tube, 66), {0, -1, 0}), 1e-6) << Str(RingCentre(tube, 66));
    P ringNormal = Unit(Cross(v[1] - v[0], v[2] - v[0]));
    P along = Unit({-1, 0, -2});
    EXPECT_GT(Dot(ringNormal, along), 1.0 - 1e-8) << Str(ringNormal);
}

// The first four triangles of a tube are its first face with both windings,
// the last is the zero-area partner of its last face.
TEST(FigureTables, FirstAndLastTrianglesOfEachTube)
{
    for (const Tube& tube : kTubes) {
        SCOPED_TRACE(tube.label);
        const MeshModel& m = *tube.model;
        int t = tube.firstTriangle;
        P v00 = ExpectedRingVertex(tube, 0, 0), v01 = ExpectedRingVertex(tube, 0, 1);
        P v11 = ExpectedRingVertex(tube, 1, 1);
        const P expected[4][3] = {{v11, v00, v01}, {v11, v01, v11}, {v01, v00, v11}, {v11, v01, v11}};
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 3; ++k)
                EXPECT_LT(Distance(Corner(m, t + j, k), expected[j][k]), 3e-6) << "triangle " << j << " corner " << k;

        int n = tube.rings;
        int last = t + TriangleCount(tube) - 1;
        P w1 = ExpectedRingVertex(tube, n - 1, 1), w2 = ExpectedRingVertex(tube, n - 1, 2);
        const P lastCorners[3] = {w1, w2, w1};
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(Distance(Corner(m, last, k), lastCorners[k]), 3e-6) << "corner " << k;

        P n0 = Normal(m, m.triangles[t].normalIndex[0]);
        P n2 = Normal(m, m.triangles[t + 2].normalIndex[0]);
        EXPECT_EQ(Str(n2), Str(n0 * -1.0));
        EXPECT_GT(Dot(n0, Unit(Cross(v00 - v11, v01 - v11))), 0.9999) << Str(n0);
        for (int zeroArea : {t + 1, t + 3, last})
            EXPECT_EQ(m.triangles[zeroArea].normalIndex[0], 1);
        if (tube.firstTriangle == 0) {
            EXPECT_EQ(m.triangles[t].normalIndex[0], 0);
        }
    }
}

TEST(FigureTables, NormalTable)
{
    for (const MeshModel* m : {&meshModel00, &meshModel01}) {
        SCOPED_TRACE(m->name);
        std::set<std::tuple<float, float, float>> distinct;
        for (int j = 0; j < m->normalCount; ++j) {
            const float* n = m->normals + 3 * j;
            EXPECT_TRUE(distinct.insert(std::make_tuple(n[0], n[1], n[2])).second) << "entry " << j << " repeats";
            if (j != 1) {
                EXPECT_NEAR(Length(Normal(*m, j)), 1.0, 1e-6) << "entry " << j;
            }
        }
        EXPECT_TRUE(IsZero(Normal(*m, 1)));

        std::vector<int> uses(m->normalCount, 0);
        int zeroArea = 0;
        for (int t = 0; t < m->triangleCount; ++t) {
            int entry = m->triangles[t].normalIndex[0];
            ++uses[entry];
            P a = Corner(*m, t, 0), b = Corner(*m, t, 1), c = Corner(*m, t, 2);
            bool flat = IsZero(Cross(b - a, c - a));
            zeroArea += flat;
            ASSERT_EQ(flat, entry == 1) << "triangle " << t;
        }
        EXPECT_EQ(zeroArea, m->triangleCount / 2);
        // Entries appear in order of first use.
        int firstUnused = 0;
        std::vector<bool> seen(m->normalCount, false);
        for (int t = 0; t < m->triangleCount; ++t) {
            int entry = m->triangles[t].normalIndex[0];
            if (!seen[entry]) {
                ASSERT_EQ(entry, firstUnused) << "triangle " << t;
                seen[entry] = true;
                ++firstUnused;
            }
        }
        EXPECT_EQ(firstUnused, m->normalCount);  // every entry used
    }
}

// Face normals follow the stored geometry and point away from the centre line,
// except in the knots of overlapping rings at the poles.
TEST(FigureTables, FaceNormalsPointOutward)
{
    for (const Tube& tube : kTubes) {
        SCOPED_TRACE(tube.label);
        const MeshModel& m = *tube.model;
        for (int i = 0; i + 1 < tube.rings; ++i) {
            if (InPoleKnot(tube, i) || InPoleKnot(tube, i + 1))
                continue;
            P mid = (CurveCentre(tube, i) + CurveCentre(tube, i + 1)) * 0.5;
            for (int face = 0; face < 6; ++face) {
                int t = tube.firstTriangle + 24 * i + 4 * face;
                P a = Corner(m, t, 0), b = Corner(m, t, 1), c = Corner(m, t, 2);
                P n = Normal(m, m.triangles[t].normalIndex[0]);
                ASSERT_GT(Dot(n, Unit(Cross(b - a, c - a))), 0.999) << "segment " << i << " face " << face;
                ASSERT_GT(Dot(n, (a + b + c) * (1.0 / 3.0) - mid), 0.0) << "segment " << i << " face " << face;
            }
        }
    }
}

// Equal face normals share an entry: every side of a straight plane tube is
// one flat strip, and side (2,0) of the plane spiral is flat per segment.
TEST(FigureTables, FlatSidesShareOneNormalEntry)
{
    for (int tubeIndex = 0; tubeIndex < 3; ++tubeIndex) {
        const Tube& tube = kTubes[tubeIndex];
        SCOPED_TRACE(tube.label);
        const MeshModel& m = *tube.model;
        bool straight = !tube.spiral;
        for (int side = 0; side < 3; ++side) {
            if (!straight && side != 1)
                continue;
            for (int winding = 0; winding < 2; ++winding) {
                int reference = m.triangles[tube.firstTriangle + 8 * side + 2 * winding].normalIndex[0];
                for (int i = 0; i + 1 < tube.rings; ++i) {
                    if (!straight)
                        reference = m.triangles[tube.firstTriangle + 24 * i + 8 * side + 2 * winding].normalIndex[0];
                    for (int face = 0; face < 2; ++face) {
                        int t = tube.firstTriangle + 24 * i + 8 * side + 4 * face + 2 * winding;
                        ASSERT_EQ(m.triangles[t].normalIndex[0], reference) << "segment " << i << " side " << side;
                    }
                }
            }
        }
    }
}

// Each ring vertex is stored once per corner that uses it; no two tubes meet.
TEST(FigureTables, DistinctPositionsAreTheRingVertices)
{
    struct Case {
        const MeshModel* model;
        int firstTube, positions;
    } cases[] = {{&meshModel00, 3, 1500}, {&meshModel01, 0, 1200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model->name);
        std::set<std::tuple<float, float, float>> positions;
        for (int i = 0; i < c.model->vertexCount; ++i) {
            const float* v = c.model->vertices + 3 * i;
            positions.insert(std::make_tuple(v[0], v[1], v[2]));
        }
        EXPECT_EQ(static_cast<int>(positions.size()), c.positions);
        std::map<std::tuple<float, float, float>, int> owner;
        for (int tubeIndex = c.firstTube; tubeIndex < c.firstTube + 3; ++tubeIndex) {
            const Tube& tube = kTubes[tubeIndex];
            for (int i = 0; i < tube.rings; ++i)
                for (int k = 0; k < 3; ++k) {
                    P v = RingVertex(tube, i, k);
                    auto key = std::make_tuple(float(v.x), float(v.y), float(v.z));
                    auto inserted = owner.emplace(key, tubeIndex);
                    EXPECT_TRUE(inserted.second)
                        << tube.label << " ring " << i << " vertex " << k << " repeats " << Str(v);
                }
        }
        EXPECT_EQ(owner.size(), positions.size());
    }
}

}  // namespace
