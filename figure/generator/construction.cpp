// The figure's construction: curve, ring centres, tangents, rings, faces.
#include "construction.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

namespace {

const double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// The figure's constants, all in one place.

const double kTubeRadius = 0.015;            // circumradius of every cross-section
const double kPlaneY = -1.0;                 // the plane touches the unit sphere at its south pole
const double kSpiralGrowth = 2.4142;         // the spiral's radius factor per quarter turn
const double kVertex0FromEndNormal = -30.0;  // degrees, about the tangent

enum CurveKind { kLine, kSpiral };

// A centre curve in the plane y = -1, sampled at `rings` equal steps of its
// parameter from `first` to `last`. A line runs in X with Z = zPerX * X; a
// spiral runs in its polar angle t about (0, -1, 0).
struct PlaneCurve {
    CurveKind kind;
    double first;
    double last;
    double zPerX;
    int rings;
};

const PlaneCurve kSegmentHalfSlope = {kLine, 1.0, -4.0, -0.5, 100};   // z = -x/2
const PlaneCurve kSegmentDoubleSlope = {kLine, 1.0, -0.5, 2.0, 100};  // z = 2x
const PlaneCurve kSpiralShort = {kSpiral, 3.0, -4.0, 0.0, 200};
const PlaneCurve kSpiralLong = {kSpiral, 22.0, -16.0, 0.0, 300};  // pole to pole on the sphere

// Model "0_1": the cross-sections keep one orientation towards the plane.
const PlaneCurve kPlaneTubes[] = {kSegmentHalfSlope, kSegmentDoubleSlope, kSpiralShort};

// Model "0_0": the cross-sections turn in equal steps about the centre line,
// measured as the angle of vertex 0 from the sphere's outward normal. The
// last angle is the one the end-ring rule gives at the last ring; on the
// long spiral the first angle is the end-ring rule's at the first ring. The
// degree values here fix the branch (how many whole turns) and are checked
// against what the rule gives.
struct SphereTube {
    PlaneCurve curve;
    double phiFirst;  // degrees
    bool phiFirstByEndRule;
    double phiLast;  // degrees
};

const SphereTube kSphereTubes[] = {
    {kSegmentHalfSlope, 90.06, false, -50.52},
    {kSegmentDoubleSlope, -103.97, false, -232.90},
    {kSpiralLong, 150.00, true, 330.01},
};

// The largest difference between a tabled angle and the rule's (two decimals).
const double kAngleTableTolerance = 0.0051;

// The sides of a segment in order, as (p, q) with vertex q 120 degrees after p.
const int kSides[3][2] = {{0, 1}, {2, 0}, {1, 2}};

// ---------------------------------------------------------------------------
// Vector arithmetic in double precision.

struct Vec3 {
    double x, y, z;
};

Vec3 Add(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Sub(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Scale(Vec3 a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(Vec3 a)
{
    return std::sqrt(Dot(a, a));
}
Vec3 Unit(Vec3 a)
{
    return Scale(a, 1.0 / Length(a));
}
double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}
double Degrees(double radians)
{
    return radians * 180.0 / kPi;
}

// Stops the build with a message: the construction went wrong.
[[noreturn]] void Fail(const char* what, int tube)
{
    std::fprintf(stderr, "figure_gen: %s (tube %d)\n", what, tube);
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Curves.

// Point i of a plane curve as (X, Z).
void PlaneCurvePoint(const PlaneCurve& curve, int i, double* x, double* z)
{
    double run = curve.first - curve.last;
    double s = curve.first - run * i / (curve.rings - 1);
    if (curve.kind == kLine) {
        *x = s;
        *z = curve.zPerX * s;
    } else {
        double rho = std::pow(kSpiralGrowth, 2.0 * s / kPi);
        *x = rho * std::cos(s);
        *z = rho * std::sin(s);
    }
}

// Where the line from the north pole through (X, -1, Z) meets the unit sphere again.
Vec3 InverseStereographic(double x, double z)
{
    double d = x * x + z * z + 4.0;
    return {4.0 * x / d, (x * x + z * z - 4.0) / d, 4.0 * z / d};
}

std::vector<Vec3> PlaneCentres(const PlaneCurve& curve)
{
    std::vector<Vec3> centres;
    for (int i = 0; i < curve.rings; ++i) {
        double x, z;
        PlaneCurvePoint(curve, i, &x, &z);
        centres.push_back({x, kPlaneY, z});
    }
    return centres;
}

std::vector<Vec3> SphereCentres(const PlaneCurve& curve)
{
    std::vector<Vec3> centres;
    for (int i = 0; i < curve.rings; ++i) {
        double x, z;
        PlaneCurvePoint(curve, i, &x, &z);
        centres.push_back(InverseStereographic(x, z));
    }
    return centres;
}

// Ring tangents: central differences inside, one-sided at the two ends.
std::vector<Vec3> RingTangents(const std::vector<Vec3>& c)
{
    size_t n = c.size();
    std::vector<Vec3> tangents(n);
    for (size_t i = 0; i < n; ++i) {
        size_t before = i == 0 ? 0 : i - 1;
        size_t after = i == n - 1 ? n - 1 : i + 1;
        tangents[i] = Unit(Sub(c[after], c[before]));
    }
    return tangents;
}

// ---------------------------------------------------------------------------
// Cross-sections.

// The direction at `angle` degrees from p about the tangent t; p stands for
// its component perpendicular to t.
Vec3 DirectionAt(Vec3 p, Vec3 t, double angle)
{
    Vec3 across = Unit(Sub(p, Scale(t, Dot(p, t))));
    double a = Radians(angle);
    return Add(Scale(across, std::cos(a)), Scale(Cross(t, across), std::sin(a)));
}

// The angle in degrees of the direction u from the reference p about t.
double AngleFrom(Vec3 p, Vec3 t, Vec3 u)
{
    Vec3 across = Unit(Sub(p, Scale(t, Dot(p, t))));
    return Degrees(std::atan2(Dot(u, Cross(t, across)), Dot(u, across)));
}

// The end-ring rule's reference normal: a fixed axis crossed with the tangent.
Vec3 EndRingNormal(Vec3 t)
{
    Vec3 axis = std::fabs(t.x) > std::fabs(t.z) ? Vec3{0.0, 0.0, 1.0} : Vec3{1.0, 0.0, 0.0};
    return Unit(Cross(axis, t));
}

// The direction of vertex 0 that the end-ring rule gives for the tangent t.
Vec3 EndRingVertex0(Vec3 t)
{
    return DirectionAt(EndRingNormal(t), t, kVertex0FromEndNormal);
}

// `angle` moved by whole turns to lie nearest `near`.
double NearestTurn(double angle, double near)
{
    return angle + 360.0 * std::round((near - angle) / 360.0);
}

// One ring: its three vertices, exact.
struct Ring {
    Vec3 v[3];
};

// Vertex k of a ring lies 120 * k degrees from vertex 0 about the tangent.
Ring MakeRing(Vec3 centre, Vec3 t, Vec3 vertex0)
{
    Ring ring;
    for (int k = 0; k < 3; ++k)
        ring.v[k] = Add(centre, Scale(DirectionAt(vertex0, t, 120.0 * k), kTubeRadius));
    return ring;
}

// A plane tube: every ring takes vertex 0 at -30 degrees from the last ring's
// end-ring normal, so the cross-section keeps one side on the plane.
std::vector<Ring> PlaneTubeRings(const PlaneCurve& curve)
{
    std::vector<Vec3> c = PlaneCentres(curve);
    std::vector<Vec3> t = RingTangents(c);
    Vec3 normal = EndRingNormal(t.back());
    std::vector<Ring> rings;
    for (size_t i = 0; i < c.size(); ++i)
        rings.push_back(MakeRing(c[i], t[i], DirectionAt(normal, t[i], kVertex0FromEndNormal)));
    return rings;
}

// A sphere tube: vertex 0 turns about the centre line in equal steps of its
// angle from the sphere's outward normal, from the first ring to the last.
std::vector<Ring> SphereTubeRings(const SphereTube& tube, int tubeNumber)
{
    std::vector<Vec3> c = SphereCentres(tube.curve);
    std::vector<Vec3> t = RingTangents(c);
    size_t n = c.size();

    double ruleLast = AngleFrom(c[n - 1], t[n - 1], EndRingVertex0(t[n - 1]));
    double phiLast = NearestTurn(ruleLast, tube.phiLast);
    if (std::fabs(phiLast - tube.phiLast) > kAngleTableTolerance)
        Fail("end-ring angle at the last ring differs from its tabled value", tubeNumber);
    double phiFirst = tube.phiFirst;
    if (tube.phiFirstByEndRule) {
        double ruleFirst = AngleFrom(c[0], t[0], EndRingVertex0(t[0]));
        phiFirst = NearestTurn(ruleFirst, tube.phiFirst);
        if (std::fabs(phiFirst - tube.phiFirst) > kAngleTableTolerance)
            Fail("end-ring angle at the first ring differs from its tabled value", tubeNumber);
    }

    std::vector<Ring> rings;
    for (size_t i = 0; i < n; ++i) {
        double phi = phiFirst + i * (phiLast - phiFirst) / (n - 1);
        rings.push_back(MakeRing(c[i], t[i], DirectionAt(c[i], t[i], phi)));
    }
    return rings;
}

// ---------------------------------------------------------------------------
// Faces and the model's arrays.

int64_t Millionths(double value)
{
    return std::llround(value * 1e6);
}

StoredTriple Stored(Vec3 v)
{
    return {Millionths(v.x), Millionths(v.y), Millionths(v.z)};
}

// Appends triangles to a model, merging equal stored normals in order of first use.
struct ModelBuilder {
    BuiltModel model;
    std::map<std::tuple<int64_t, int64_t, int64_t>, int32_t> normalIndex;

    int32_t NormalEntry(StoredTriple n)
    {
        auto key = std::make_tuple(n.x, n.y, n.z);
        auto found = normalIndex.find(key);
        if (found != normalIndex.end())
            return found->second;
        int32_t index = static_cast<int32_t>(model.normals.size());
        model.normals.push_back(n);
        normalIndex[key] = index;
        return index;
    }

    void AppendTriangle(Vec3 a, Vec3 b, Vec3 c, Vec3 normal)
    {
        BuiltTriangle triangle;
        const Vec3 corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            triangle.vertexIndex[k] = static_cast<int32_t>(model.vertices.size());
            model.vertices.push_back(Stored(corners[k]));
        }
        triangle.normalIndex = NormalEntry(Stored(normal));
        model.triangles.push_back(triangle);
    }

    // A face is stored with both windings, each followed by a triangle of
    // zero area that carries the zero normal.
    void AppendFace(Vec3 a, Vec3 b, Vec3 c, int tubeNumber)
    {
        Vec3 area = Cross(Sub(b, a), Sub(c, a));
        if (Length(area) == 0.0)
            Fail("a face has no area", tubeNumber);
        Vec3 n = Unit(area);
        const Vec3 zero = {0.0, 0.0, 0.0};
        AppendTriangle(a, b, c, n);
        AppendTriangle(a, c, a, zero);
        AppendTriangle(c, b, a, Scale(n, -1.0));
        AppendTriangle(a, c, a, zero);
    }

    // Segment i joins ring i to ring i + 1 with three sides of two faces each.
    void AppendTube(const std::vector<Ring>& rings, int tubeNumber)
    {
        size_t first = model.triangles.size();
        for (size_t i = 0; i + 1 < rings.size(); ++i) {
            const Ring& near = rings[i];
            const Ring& far = rings[i + 1];
            for (const auto& side : kSides) {
                int p = side[0], q = side[1];
                AppendFace(far.v[q], near.v[p], near.v[q], tubeNumber);
                AppendFace(far.v[p], near.v[p], far.v[q], tubeNumber);
            }
        }
        if (model.triangles.size() - first != 24 * (rings.size() - 1))
            Fail("wrong number of triangles", tubeNumber);
    }
};

}  // namespace

BuiltModel BuildPlaneModel()
{
    ModelBuilder builder;
    builder.model.name = "0_1";
    int tubeNumber = 1;
    for (const PlaneCurve& curve : kPlaneTubes)
        builder.AppendTube(PlaneTubeRings(curve), tubeNumber++);
    return builder.model;
}

BuiltModel BuildSphereModel()
{
    ModelBuilder builder;
    builder.model.name = "0_0";
    int tubeNumber = 1;
    for (const SphereTube& tube : kSphereTubes) {
        builder.AppendTube(SphereTubeRings(tube, tubeNumber), tubeNumber);
        ++tubeNumber;
    }
    return builder.model;
}
