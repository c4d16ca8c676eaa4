// The wireframe globe's stream: counts, corner and normal values, line width.
#include <math.h>

#include <iomanip>

#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/support/gl_recorder.h"

namespace {

// Parses the calls that DrawGlobe records back into geometry and checks that geometry. RecordGlobe
// clears the shared glCalls list, draws, and splits the record into bands of quadrilaterals; each
// test starts from a new recording and asserts wellFormed first, because parsing stops at the
// first unexpected call and leaves the bands incomplete. Corner order matters throughout: corners
// 0 and 1 are the lower and upper ends of the edge at the starting longitude, corners 2 and 3 the
// upper and lower ends of the edge at the next one.
struct Quad {
    double normal[3];
    double corner[4][3];
};

struct GlobeStream {
    double lineWidth = 0;
    std::vector<std::vector<Quad>> bands;
    bool wellFormed = true;  // only line width, then Begin(QUADS) { Normal, 4 x Vertex } End
};

// A single index i walks the record once. Each early return keeps the bands completed so far and
// drops the one being read.
GlobeStream RecordGlobe()
{
    ClearGlCalls();
    DrawGlobe();
    GlobeStream globe;
    size_t i = 0;
    if (glCalls.empty() || glCalls[0].name != "glLineWidth") {
        globe.wellFormed = false;
        return globe;
    }
    globe.lineWidth = glCalls[i++].args[0];
    while (i < glCalls.size()) {
        // Compares the mode as well as the name, so a band drawn with another primitive is
        // rejected.
        if (!(glCalls[i] == GlCall{"glBegin", {GL_QUADS}})) {
            globe.wellFormed = false;
            return globe;
        }
        ++i;
        std::vector<Quad> band;
        // Ends at the first call that is not a normal; the check after the loop then requires that
        // call to be glEnd.
        while (i < glCalls.size() && glCalls[i].name == "glNormal3f") {
            Quad q;
            for (int k = 0; k < 3; ++k)
                q.normal[k] = glCalls[i].args[k];
            ++i;
            // c and i advance together, so after four vertices i already stands on the next normal
            // or on glEnd.
            for (int c = 0; c < 4; ++c, ++i) {
                if (i >= glCalls.size() || glCalls[i].name != "glVertex3f") {
                    globe.wellFormed = false;
                    return globe;
                }
                for (int k = 0; k < 3; ++k)
                    q.corner[c][k] = glCalls[i].args[k];
            }
            band.push_back(q);
        }
        if (i >= glCalls.size() || glCalls[i].name != "glEnd") {
            globe.wellFormed = false;
            return globe;
        }
        ++i;
        globe.bands.push_back(band);
    }
    return globe;
}

// True when value agrees with expected to seven significant digits.
::testing::AssertionResult SevenDigits(double value, double expected)
{
    // log10 of 0 is minus infinity, so an expected zero is handled apart and has to be matched
    // exactly.
    if (expected == 0.0) {
        if (value == 0.0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << value << " is not 0";
    }
    // The weight of the seventh significant digit. For -0.9815249 the floor of log10 is -1, so
    // unit is 1e-7 and a difference of up to 5e-8 passes; the factor 1 + 1e-9 below absorbs
    // rounding at that limit.
    const double unit = pow(10.0, floor(log10(fabs(expected))) - 6.0);
    if (fabs(value - expected) <= 0.5 * unit * (1 + 1e-9))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::setprecision(10) << value << " differs from " << expected
                                         << " in the first seven significant digits";
}

TEST(GlobeStreamTest, TwentyFourBandsOfFortyOneQuadrilateralsAtLineWidthOneAndAHalf)
{
    const GlobeStream globe = RecordGlobe();
    ASSERT_TRUE(globe.wellFormed);
    // 0x3FC00000 is 1.5f. The recorded double came from a float, so casting it back loses nothing.
    EXPECT_EQ(BitsOfFloat((float)globe.lineWidth), 0x3FC00000u);
    ASSERT_EQ(globe.bands.size(), 24u);
    size_t quads = 0;
    for (const auto& band : globe.bands) {
        EXPECT_EQ(band.size(), 41u);
        quads += band.size();
    }
    EXPECT_EQ(quads, 984u);
    // One line width, a begin and an end for each of 24 bands, and a normal plus four vertices for
    // each quadrilateral: 1 + 48 + 4920 = 4969 calls.
    EXPECT_EQ(glCalls.size(), 1u + 24 * 2 + 984 * 5);
}

TEST(GlobeStreamTest, CornersAndNormalsOfTheEdgeQuadrilaterals)
{
    const GlobeStream globe = RecordGlobe();
    ASSERT_TRUE(globe.wellFormed);
    ASSERT_EQ(globe.bands.size(), 24u);
    // Samples both ends and the equator. Values such as 0.0000002065301, where exact arithmetic
    // would give 0, tie the test to the rounding of the program's own accumulation.
    struct Case {
        const char* what;
        int band, quad;
        double corner[4][3];
        double normal[3];
    } cases[] = {
        {"first quadrilateral of the first band",
         0,
         0,
         {{0, -0.99, 0.00004586541},
          {0, -0.9815249, 0.1292626},
          {0.02022054, -0.9815249, 0.1276713},
          {0.000007174722, -0.99, 0.00004530077}},
         {0.005150585, -0.9978428, 0.06544649}},
        {"first quadrilateral of the 13th band",
         12,
         0,
         {{0, 0.0000002065301, 0.99},
          {0, 0.1292174, 0.9815309},
          {0.1535408, 0.1292174, 0.9694473},
          {0.1548656, 0.0000002065301, 0.9778122}},
         {0.07829002, 0.06520058, 0.9947962}},
        {"last quadrilateral of the last band",
         23,
         40,
         {{-0.00002412986, 0.9815249, 0.1292623},
          {-0.000000008498524, 0.99, 0.00004552611},
          {0.000007113251, 0.99, 0.00004496698},
          {0.02019665, 0.9815249, 0.1276747}},
         {0.005138376, 0.9978428, 0.06544744}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Returns before quad 40 is indexed in a band that is too short.
        ASSERT_EQ(globe.bands[c.band].size(), 41u);
        const Quad& q = globe.bands[c.band][c.quad];
        for (int v = 0; v < 4; ++v) {
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(SevenDigits(q.corner[v][k], c.corner[v][k])) << "Q" << v << "[" << k << "]";
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(SevenDigits(q.normal[k], c.normal[k])) << "normal[" << k << "]";
    }
}

// Every band starts at longitude 0; its 41st quadrilateral starts just short
// of 2 pi (6.282998633575439) and closes the band over the first.
TEST(GlobeStreamTest, BandsStartAtLongitudeZeroAndCloseOverTheirFirstQuadrilateral)
{
    const GlobeStream globe = RecordGlobe();
    ASSERT_TRUE(globe.wellFormed);
    for (size_t b = 0; b < globe.bands.size(); ++b) {
        SCOPED_TRACE(testing::Message() << "band " << b);
        ASSERT_EQ(globe.bands[b].size(), 41u);
        const Quad& first = globe.bands[b][0];
        EXPECT_EQ(first.corner[0][0], 0.0);
        EXPECT_EQ(first.corner[1][0], 0.0);
        // Q3 of the last quadrilateral (longitude 6.4400736) lies past the
        // first quadrilateral's Q0 and before its Q3 (0.157075).
        const Quad& last = globe.bands[b][40];
        // Longitude is measured from +z towards +x, hence atan2(x, z). The last quadrilateral
        // starts at a slightly negative x, so atan2 gives about -0.000187, and adding 2 pi brings
        // it to 6.2829986.
        const double startAngle = atan2(last.corner[0][0], last.corner[0][2]) + 2 * M_PI;
        const double endAngle = atan2(last.corner[3][0], last.corner[3][2]);
        const double firstEnd = atan2(first.corner[3][0], first.corner[3][2]);
        EXPECT_NEAR(startAngle, 6.282998633575439, 1e-7);
        EXPECT_GT(endAngle, 0.0);
        // 6.4400736 - 2 pi is about 0.156888, just under the first quadrilateral's end at
        // 0.157075.
        EXPECT_NEAR(endAngle, 6.4400736 - 2 * M_PI, 3e-7);
        EXPECT_LT(endAngle, firstEnd);
    }
}

TEST(GlobeStreamTest, EveryNormalIsUnitAndPointsOutward)
{
    const GlobeStream globe = RecordGlobe();
    ASSERT_TRUE(globe.wellFormed);
    int checked = 0;
    for (const auto& band : globe.bands) {
        for (const Quad& q : band) {
            const double* n = q.normal;
            EXPECT_NEAR(sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 2e-7);
            // The globe is centred on the origin, so the mean of the corners points outward and a
            // positive dot product shows that the normal does too.
            double centre[3] = {0, 0, 0};
            for (int v = 0; v < 4; ++v) {
                for (int k = 0; k < 3; ++k)
                    centre[k] += q.corner[v][k] / 4;
            }
            EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 984);
}

// Bands follow each other without gaps and stop just short of the poles.
TEST(GlobeStreamTest, BandsStackFromPoleToPole)
{
    const GlobeStream globe = RecordGlobe();
    ASSERT_TRUE(globe.wellFormed);
    ASSERT_EQ(globe.bands.size(), 24u);
    // Written as b + 1 < size because size() - 1 would wrap around for an empty vector.
    for (size_t b = 0; b + 1 < globe.bands.size(); ++b) {
        // The next band's lower edge is this band's upper edge up to the
        // rounding of the latitude accumulator.
        EXPECT_NEAR(globe.bands[b + 1][0].corner[0][1], globe.bands[b][0].corner[1][1], 1e-7) << b;
    }
    // Distance from the y axis at the lowest and the highest ring: small, but not zero.
    const double lowRing = hypot(globe.bands[0][0].corner[0][0], globe.bands[0][0].corner[0][2]);
    const double highRing = hypot(globe.bands[23][0].corner[1][0], globe.bands[23][0].corner[1][2]);
    EXPECT_NEAR(lowRing, 0.0000459, 0.0000005);
    EXPECT_NEAR(highRing, 0.0000455, 0.0000005);
}

}  // namespace
