// Scene set-up, frames and the orientation on real Mesa OpenGL, offscreen.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/view_state.h"
#include "render/render.h"
#include "tests/support/offscreen_gl.h"
#include "tests/render/rotation_check.h"

namespace {

int swapCount = 0;
HDC swappedDc = nullptr;
int redrawRequests = 0;

const ViewStateRecord kInitialViewState = ViewState;

}  // namespace

BOOL SwapBuffers(HDC hdc)
{
    ++swapCount;
    swappedDc = hdc;
    return TRUE;
}

void RequestRedraw(void)
{
    ++redrawRequests;
}

namespace {

// A fresh context, set up as the window's create handling does.
class RenderGlTest : public OffscreenGlTest {
protected:
    void SetUp() override
    {
        OffscreenGlTest::SetUp();
        ViewState = kInitialViewState;
        ViewState.windowWidth = kSize;
        ViewState.windowHeight = kSize;
        ViewState.hdc = (HDC)&swapCount;
        swapCount = 0;
        swappedDc = nullptr;
        redrawRequests = 0;
        InitScene();
        SetInitialOrientation();
    }
};

bool Enabled(GLenum cap)
{
    return glIsEnabled(cap) == GL_TRUE;
}

bool ModelviewIsIdentity()
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; ++i) {
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f))
            return false;
    }
    return true;
}

// R * m for a turn of angle degrees about axis, formed on the GL stack the
// way the frame is required to form it.
void Turned(const float* m, float angle, const float* axis, float* out)
{
    glPushMatrix();
    glLoadIdentity();
    glRotatef(angle, axis[0], axis[1], axis[2]);
    glMultMatrixf(m);
    glGetFloatv(GL_MODELVIEW_MATRIX, out);
    glPopMatrix();
}

double ColumnLength(const float* m, int column)
{
    const float* c = m + 4 * column;
    return sqrt((double)c[0] * c[0] + (double)c[1] * c[1] + (double)c[2] * c[2]);
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

TEST_F(RenderGlTest, SetUpLeavesLightsFogAndMatricesAsTheFrameExpects)
{
    const bool lightOn[8] = {true, true, false, true, true, true, true, false};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Enabled(GL_LIGHT0 + i), lightOn[i]) << "light " << i;
    EXPECT_FALSE(Enabled(GL_FOG));
    EXPECT_FALSE(Enabled(GL_LIGHTING));
    GLint twoSide = 0, matrixMode = 0, fogMode = 0;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glGetIntegerv(GL_FOG_MODE, &fogMode);
    EXPECT_EQ(twoSide, 1);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
    EXPECT_EQ(fogMode, GL_EXP2);
    float density = 0, fogColor[4];
    glGetFloatv(GL_FOG_DENSITY, &density);
    glGetFloatv(GL_FOG_COLOR, fogColor);
    unsigned bits;
    memcpy(&bits, &density, sizeof bits);
    EXPECT_EQ(bits, 0x3E78D4FFu);
    EXPECT_FLOAT_EQ(fogColor[0], 0.4f);
    EXPECT_FLOAT_EQ(fogColor[2], 0.5f);
    EXPECT_TRUE(ModelviewIsIdentity());

    // Orthographic: the world origin at 5.5 / 6.8 of the width (x offset
    // 4.2 / 6.8, so (1 + 4.2 / 6.8) / 2 = 5.5 / 6.8 of the way across),
    // mid-height; eye depths +8 (near) to -8 (far).
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    EXPECT_FLOAT_EQ(p[0], 2.0f / 6.8f);
    EXPECT_FLOAT_EQ(p[5], 2.0f / 6.6f);
    EXPECT_FLOAT_EQ(p[10], -2.0f / 16.0f);
    EXPECT_FLOAT_EQ(p[12], 4.2f / 6.8f);
    EXPECT_NEAR(p[13], 0.0f, 1e-7);
    EXPECT_EQ(p[15], 1.0f);

    // Positions are eye-space directions; light 0 keeps its default colours.
    struct LightCase {
        GLenum light;
        float position[4];
        float ambient[4];
        float diffuse[4];
    } lights[] = {
        {GL_LIGHT0, {0.7f, 0.7f, 1.25f, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}},
        {GL_LIGHT1, {-10, 14, 4, 0}, {0.35f, 0.35f, 0.65f, 1}, {0.3f, 0.2f, 0.5f, 1}},
        {GL_LIGHT2, {5, -6, -2, 0}, {0.65f, 0.2f, 0.2f, 1}, {0.4f, 0.3f, 0.3f, 1}},
        {GL_LIGHT6, {-20, -10, -2, 0}, {0.4f, 0.4f, 0.4f, 1}, {0.4f, 0.4f, 0.05f, 1}},
    };
    for (const LightCase& l : lights) {
        SCOPED_TRACE(testing::Message() << "light " << l.light - GL_LIGHT0);
        float position[4], ambient[4], diffuse[4];
        glGetLightfv(l.light, GL_POSITION, position);
        glGetLightfv(l.light, GL_AMBIENT, ambient);
        glGetLightfv(l.light, GL_DIFFUSE, diffuse);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(position[k], l.position[k]) << k;
            EXPECT_EQ(ambient[k], l.ambient[k]) << k;
            EXPECT_EQ(diffuse[k], l.diffuse[k]) << k;
        }
    }
}

TEST_F(RenderGlTest, StartingOrientationTurnsThePlaneToFaceTheViewer)
{
    const float expected[16] = {0.8949f, 0.4462f, 0, 0, 0, 0, -1, 0, -0.4462f, 0.8949f, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ViewState.orientation[i], expected[i], 0.00005) << i;
    EXPECT_TRUE(ModelviewIsIdentity());
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

// The orientations after one frame were worked out apart from the program,
// in double precision: R(angle, axis) * Rx(-90) * Ry(-26.5), with R the
// right-handed turn about the normalised axis, in column order.
TEST_F(RenderGlTest, OneFrameAppliesTheIncrementExactlyOnce)
{
    struct Case {
        const char* what;
        int rotating;
        float angle;
        float axis[3];
        bool turns;
        float turned[16];  // the orientation after the frame, when it turns
    } cases[] = {
        {"automatic spin",
         1,
         -0.2f,
         {-0.3f, 0.2f, 0.0f},
         true,
         {0.89493143f, 0.44619341f, 0.00302877f, 0, 0.00193627f, 0.00290440f, -0.99999391f, 0, -0.44619949f,
          0.89493184f, 0.00173529f, 0, 0, 0, 0, 1}},
        {"a drag increment",
         1,
         38.798276f,
         {-0.420958579f, 0, 0},
         true,
         {0.89493436f, 0.34774731f, -0.27957879f, 0, 0, -0.62658036f, -0.77935682f, 0, -0.44619781f, 0.69747320f,
          -0.56074830f, 0, 0, 0, 0, 1}},
        {"still", 0, -0.2f, {-0.3f, 0.2f, 0.0f}, false, {}},
        {"same trackball point twice", 1, 0.0f, {0, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetInitialOrientation();
        ViewState.rotating = c.rotating;
        ViewState.spinAngle = c.angle;
        memcpy(ViewState.spinAxis, c.axis, sizeof c.axis);
        float before[16];
        memcpy(before, ViewState.orientation, sizeof before);
        DrawFrame();
        for (int i = 0; i < 16; ++i) {
            EXPECT_TRUE(isfinite(ViewState.orientation[i]));
            if (c.turns) {
                EXPECT_NEAR(ViewState.orientation[i], c.turned[i], 1e-6) << i;
            } else {
                EXPECT_EQ(ViewState.orientation[i], before[i]) << i;
            }
        }
        EXPECT_EQ(memcmp(ViewState.orientation, before, sizeof before) != 0, c.turns);
        // The increment stays for the next frame.
        EXPECT_EQ(ViewState.spinAngle, c.angle);
    }
}

TEST_F(RenderGlTest, FrameLeavesLightingDepthCullingAndTexturingOff)
{
    for (int fogOn : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "fogOn " << fogOn);
        ViewState.fogOn = fogOn;
        swapCount = 0;
        DrawFrame();
        EXPECT_FALSE(Enabled(GL_LIGHTING));
        EXPECT_FALSE(Enabled(GL_DEPTH_TEST));
        EXPECT_FALSE(Enabled(GL_CULL_FACE));
        EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
        EXPECT_TRUE(Enabled(GL_LIGHT2));
        EXPECT_EQ(Enabled(GL_FOG), fogOn != 0);
        EXPECT_TRUE(ModelviewIsIdentity());
        GLint polygonMode[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        EXPECT_EQ(polygonMode[0], GL_LINE);
        EXPECT_EQ(polygonMode[1], GL_LINE);
        float lineWidth = 0;
        glGetFloatv(GL_LINE_WIDTH, &lineWidth);
        EXPECT_EQ(lineWidth, 1.5f);
        // Lights keep their eye-space directions whatever the orientation.
        float position[4];
        glGetLightfv(GL_LIGHT3, GL_POSITION, position);
        EXPECT_EQ(position[1], -3.0f);
        EXPECT_EQ(position[2], 4.0f);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        EXPECT_EQ(swapCount, 1);
        EXPECT_EQ(swappedDc, ViewState.hdc);
        EXPECT_EQ(redrawRequests, 0);
    }
}

bool IsBackground(const Rgb8& c, const Rgb8& background)
{
    return c.r == background.r && c.g == background.g && c.b == background.b;
}

// The frame's pixels, 8 bits per channel: background and fog colours, and
// the figure where the projection puts it. The straight tube along z = 2x in
// the plane y = -1 runs, after the starting orientation, almost vertically
// through the projected origin, from screen y = 0.4462 + 2 * 0.8949 = 2.236
// down to -0.5 * 0.4462 - 0.8949 = -1.118; everything else near that column
// stays within the unit sphere.
TEST_F(RenderGlTest, FramePixelsShowBackgroundAndFigure)
{
    struct Case {
        int fogOn;
        Rgb8 background;
    } cases[] = {{0, {26, 13, 13}}, {1, {128, 64, 64}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fogOn " << c.fogOn);
        SetInitialOrientation();
        ViewState.rotating = 0;
        ViewState.fogOn = c.fogOn;
        DrawFrame();
        const int last = kSize - 1;
        for (int corner = 0; corner < 4; ++corner) {
            const Rgb8 p = ReadPixelRgb8((corner & 1) ? last : 0, (corner & 2) ? last : 0);
            EXPECT_EQ(p.r, c.background.r) << "corner " << corner;
            EXPECT_EQ(p.g, c.background.g) << "corner " << corner;
            EXPECT_EQ(p.b, c.background.b) << "corner " << corner;
        }

        // The world origin: 5.5 / 6.8 of the width, mid-height.
        const double originX = kSize * 5.5 / 6.8;
        const double originY = kSize / 2.0;
        const double pixelsPerUnit = kSize / 6.6;
        int figureNearOrigin = 0;
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                figureNearOrigin += !IsBackground(ReadPixelRgb8((int)originX + dx, (int)originY + dy), c.background);
            }
        }
        EXPECT_GT(figureNearOrigin, 10);

        // Vertical extent of the figure in a narrow column through the origin.
        int top = -1, bottom = kSize;
        for (int y = 0; y < kSize; ++y) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (!IsBackground(ReadPixelRgb8((int)originX + dx, y), c.background)) {
                    top = std::max(top, y);
                    bottom = std::min(bottom, y);
                }
            }
        }
        EXPECT_NEAR(top, originY + 2.236 * pixelsPerUnit, 3.0);
        EXPECT_NEAR(bottom, originY - 1.118 * pixelsPerUnit, 3.0);
    }
}

// ---------------------------------------------------------------------------
// Long runs
// ---------------------------------------------------------------------------

// Folding the spin increment into orientation frame after frame lets
// single-precision rounding pile up: the columns grow and shear. The frame
// mends that once it exceeds 1e-5 and never touches a short run.
TEST_F(RenderGlTest, OrientationStaysARotationOverALongRun)
{
    const int kFolds = 1000000;
    float plain[16], kept[16];
    memcpy(plain, ViewState.orientation, sizeof plain);
    int identicalFolds = -1;
    for (int i = 0; i < kFolds; ++i) {
        Turned(plain, ViewState.spinAngle, ViewState.spinAxis, plain);
        RotateOrientation(ViewState.spinAngle, ViewState.spinAxis);
        if (identicalFolds < 0 && memcmp(plain, ViewState.orientation, sizeof plain) != 0)
            identicalFolds = i;
    }
    memcpy(kept, ViewState.orientation, sizeof kept);
    // Short runs are bit for bit what the plain products give: single folds
    // never trigger the mend, only rounding piled up over hundreds of frames.
    EXPECT_GT(identicalFolds, 100);

    printf("after %d folds without the mend: column lengths %.7f %.7f %.7f, departure %.3g\n", kFolds,
           ColumnLength(plain, 0), ColumnLength(plain, 1), ColumnLength(plain, 2), Departure(plain));
    printf(
        "after %d folds with the mend:    column lengths %.7f %.7f %.7f, departure %.3g; "
        "first mend after %d folds\n",
        kFolds, ColumnLength(kept, 0), ColumnLength(kept, 1), ColumnLength(kept, 2), Departure(kept),
        identicalFolds + 1);
    EXPECT_GT(Departure(plain), 1e-3);
    EXPECT_LT(Departure(kept), 1.2e-5);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(ColumnLength(kept, c), 1.0, 1e-5);
    EXPECT_TRUE(ModelviewIsIdentity());
}

}  // namespace
