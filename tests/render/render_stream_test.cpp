// The exact OpenGL call streams of the scene set-up, the frame and the globe,
// seen through a recording stand-in for GL.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include "app/view_state.h"
#include "figure/mesh_model.h"
#include "render/render.h"
#include "tests/support/gl_recorder.h"
#include "tests/render/rotation_check.h"
#include "tests/render/stream_fixture.h"

namespace {

// Pins the order and arguments of the GL calls made by the scene set-up, the projection, the
// starting orientation and the frame. Each stream test runs one routine and compares glCalls with
// a list assembled by the helpers below. As GL is only recorded, no product is ever computed: a
// test plants a matrix in recordedModelview, the recording glGetFloatv hands it back, and the test
// checks that orientation takes it up. ViewState, recordedModelview and the swap counters are
// shared, so tests that loop over whole frames reset the fixture for each case.
GlCall Call(const char* name, std::vector<double> args = {})
{
    return GlCall{name, std::move(args)};
}

GlCall Light(GLenum light, GLenum pname, float x, float y, float z, float w)
{
    return Call("glLightfv", {(double)light, (double)pname, x, y, z, w});
}

// Eight calls: ambient, diffuse, specular and shininess for the front face, then the same for the
// back. A single GL_FRONT_AND_BACK call would have the same effect in GL but fail the comparison.
std::vector<GlCall> MaterialCalls(const float ambient[4], const float diffuse[4], const float specular[4])
{
    std::vector<GlCall> calls;
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        calls.push_back(
            Call("glMaterialfv", {(double)face, GL_AMBIENT, ambient[0], ambient[1], ambient[2], ambient[3]}));
        calls.push_back(
            Call("glMaterialfv", {(double)face, GL_DIFFUSE, diffuse[0], diffuse[1], diffuse[2], diffuse[3]}));
        calls.push_back(
            Call("glMaterialfv", {(double)face, GL_SPECULAR, specular[0], specular[1], specular[2], specular[3]}));
        calls.push_back(Call("glMaterialf", {(double)face, GL_SHININESS, 20.0}));
    }
    return calls;
}

// DrawMeshModel's stream for a fixture model, from the model's data.
std::vector<GlCall> MeshCalls(const MeshModel& model)
{
    // The whole model sits in one glBegin/glEnd pair, so a model of T triangles gives 6T + 3
    // calls: one triangle makes 9.
    std::vector<GlCall> calls{Call("glLineWidth", {1.0}), Call("glBegin", {GL_TRIANGLES})};
    for (int t = 0; t < model.triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            // Normals and positions are indexed separately, and each index counts triples of
            // floats, hence the factor 3.
            const float* n = model.normals + 3 * model.triangles[t].normalIndex[k];
            const float* v = model.vertices + 3 * model.triangles[t].vertexIndex[k];
            calls.push_back(Call("glNormal3f", {n[0], n[1], n[2]}));
            calls.push_back(Call("glVertex3f", {v[0], v[1], v[2]}));
        }
    }
    calls.push_back(Call("glEnd"));
    return calls;
}

// Returns a list of one call so that it can be passed to Append; ExpectStream's callers that need
// the call itself take element 0.
std::vector<GlCall> MatrixCall(const char* name, const float m[16])
{
    GlCall call{name, {}};
    for (int i = 0; i < 16; ++i)
        call.args.push_back(m[i]);
    return {call};
}

// The two arguments have to be different vectors, since a vector may not insert a range of its own
// elements.
void Append(std::vector<GlCall>& to, const std::vector<GlCall>& calls)
{
    to.insert(to.end(), calls.begin(), calls.end());
}

// The size check comes first so that the loop cannot read past the end of actual. A failed ASSERT
// leaves only this function; the calling test carries on.
void ExpectStream(const std::vector<GlCall>& actual, const std::vector<GlCall>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i], expected[i]) << "call " << i;
    }
}

class RenderStreamTest : public ::testing::Test {
protected:
    // Clearing comes last, so the record starts empty whatever the reset did.
    void SetUp() override
    {
        ResetStreamFixture();
        ClearGlCalls();
    }
};

// ---------------------------------------------------------------------------
// Scene set-up
// ---------------------------------------------------------------------------

TEST_F(RenderStreamTest, InitSceneSetsFogProjectionAndLightsInOrder)
{
    // A square window has aspect 1, which leaves the horizontal bounds in glOrtho at their plain
    // constants, -5.5 and the float nearest 1.3.
    ViewState.windowWidth = 972;
    ViewState.windowHeight = 972;
    ViewState.orientation[3] = 7.0f;  // InitScene resets orientation to the identity
    InitScene();

    // GL transforms a light position by the modelview matrix current at the time of the call, so
    // the mode is back on GL_MODELVIEW before the first light. A last component of 0 makes each
    // light directional. Light 0 is given only a position and keeps its default colours; light 2
    // is fully described but not enabled, which is left to the frame.
    std::vector<GlCall> expected{
        Call("glFogi", {GL_FOG_MODE, GL_EXP2}),
        Call("glFogf", {GL_FOG_DENSITY, FloatFromBits(0x3E78D4FF)}),
        Call("glFogfv", {GL_FOG_COLOR, 0.4f, 0.4f, 0.5f, 1.0f}),
        Call("glMatrixMode", {GL_PROJECTION}),
        Call("glLoadIdentity"),
        Call("glOrtho", {-5.5, 1.2999999523162842, -3.299999952316284, 3.299999952316284, -8.0, 8.0}),
        Call("glMatrixMode", {GL_MODELVIEW}),
        Call("glLightModeli", {GL_LIGHT_MODEL_TWO_SIDE, 1}),
        Light(GL_LIGHT0, GL_POSITION, 0.7f, 0.7f, 1.25f, 0.0f),
        Call("glEnable", {GL_LIGHT0}),
        Light(GL_LIGHT1, GL_POSITION, -10, 14, 4, 0),
        Light(GL_LIGHT1, GL_AMBIENT, 0.35f, 0.35f, 0.65f, 1),
        Light(GL_LIGHT1, GL_DIFFUSE, 0.3f, 0.2f, 0.5f, 1),
        Light(GL_LIGHT1, GL_SPECULAR, 0.2f, 0.2f, 0.65f, 1),
        Call("glEnable", {GL_LIGHT1}),
        Light(GL_LIGHT2, GL_POSITION, 5, -6, -2, 0),
        Light(GL_LIGHT2, GL_AMBIENT, 0.65f, 0.2f, 0.2f, 1),
        Light(GL_LIGHT2, GL_DIFFUSE, 0.4f, 0.3f, 0.3f, 1),
        Light(GL_LIGHT2, GL_SPECULAR, 0.65f, 0.85f, 0.85f, 1),
        Light(GL_LIGHT3, GL_POSITION, 0, -3, 4, 0),
        Light(GL_LIGHT3, GL_AMBIENT, 0.65f, 0.2f, 0.2f, 1),
        Light(GL_LIGHT3, GL_DIFFUSE, 0.4f, 0.4f, 0.05f, 1),
        Light(GL_LIGHT3, GL_SPECULAR, 0.65f, 0.65f, 0.85f, 1),
        Call("glEnable", {GL_LIGHT3}),
        Light(GL_LIGHT4, GL_POSITION, 0, -2, -5, 0),
        Light(GL_LIGHT4, GL_AMBIENT, 0.55f, 0.55f, 0.55f, 1),
        Light(GL_LIGHT4, GL_DIFFUSE, 0.4f, 0.5f, 0.3f, 1),
        Light(GL_LIGHT4, GL_SPECULAR, 0.2f, 0.7f, 0.35f, 1),
        Call("glEnable", {GL_LIGHT4}),
        Light(GL_LIGHT5, GL_POSITION, 0, 0, -8, 0),
        Light(GL_LIGHT5, GL_AMBIENT, 0.05f, 0.6f, 0.05f, 1),
        Light(GL_LIGHT5, GL_DIFFUSE, 0, 0.5f, 0, 1),
        Light(GL_LIGHT5, GL_SPECULAR, 0.05f, 0.6f, 0.18f, 1),
        Call("glEnable", {GL_LIGHT5}),
        Light(GL_LIGHT6, GL_POSITION, -20, -10, -2, 0),
        Light(GL_LIGHT6, GL_AMBIENT, 0.4f, 0.4f, 0.4f, 1),
        Light(GL_LIGHT6, GL_DIFFUSE, 0.4f, 0.4f, 0.05f, 1),
        Light(GL_LIGHT6, GL_SPECULAR, 0.65f, 0.55f, 0.55f, 1),
        Call("glEnable", {GL_LIGHT6}),
    };
    // The fog density is compared bit for bit (0x3E78D4FF), and the positions
    // of lights 1 to 6 are the same literal directions that the frame's
    // stream below expects again.
    ExpectStream(glCalls, expected);

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ViewState.orientation[i], identity[i]) << i;

    // Set-up turns on individual lights but neither lighting as a whole nor fog; the frame decides
    // on both.
    EXPECT_FALSE(ReplayGlCalls(glCalls).lighting);
    EXPECT_FALSE(ReplayGlCalls(glCalls).fog);
}

// The bounds are the single-precision aspect times single-precision constants,
// widened to double; the window's aspect is a true division. The values were
// worked out apart from the program: a = the float nearest width / height,
// left = a * -5.5 and right = a * 1.2999999523162842 (the float nearest 1.3)
// in double precision.
TEST_F(RenderStreamTest, ProjectionBoundsFollowTheWindowAspect)
{
    // The sizes tell a true division from an integer one: 700 / 1000 would truncate to 0, and 1296
    // / 972 and 1001 / 1000 both to 1.
    struct Case {
        int width, height;
        double left, right;
    } cases[] = {
        {972, 972, -5.5, 1.2999999523162842},                  // a = 1
        {1296, 972, -7.3333335518836975, 1.7333333214124025},  // a = 1.3333333730697632
        {700, 1000, -3.8499999344348907, 0.9099999511241919},  // a = 0.699999988079071
        {1001, 1000, -5.505500257015228, 1.3013000130176522},  // a = 1.0010000467300415
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ViewState.windowWidth = c.width;
        ViewState.windowHeight = c.height;
        // Starts the record anew for each size, so the expected list holds one call of
        // SetProjection. Only left and right vary with the size; the vertical bounds and the
        // depths stay fixed.
        ClearGlCalls();
        SetProjection();
        ExpectStream(glCalls, {
                                  Call("glMatrixMode", {GL_PROJECTION}),
                                  Call("glLoadIdentity"),
                                  Call("glOrtho", {c.left, c.right, -3.299999952316284, 3.299999952316284, -8.0, 8.0}),
                                  Call("glMatrixMode", {GL_MODELVIEW}),
                              });
    }
}

// GL multiplies on the right, so the stream forms Rx(-90) * Ry(-26.5) * orientation, with
// orientation still the identity. The push and pop keep the surrounding modelview matrix intact,
// and the read has to come before the pop, which would bring the old matrix back.
TEST_F(RenderStreamTest, InitialOrientationIsFormedOnTheModelviewStack)
{
    recordedModelview[0] = 0.5f;  // whatever GL computes is what orientation keeps
    SetInitialOrientation();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<GlCall> expected{Call("glPushMatrix"), Call("glLoadIdentity"), Call("glRotatef", {-90, 1, 0, 0}),
                                 Call("glRotatef", {-26.5, 0, 1, 0})};
    Append(expected, MatrixCall("glMultMatrixf", identity));
    expected.push_back(Call("glGetFloatv", {GL_MODELVIEW_MATRIX}));
    expected.push_back(Call("glPopMatrix"));
    ExpectStream(glCalls, expected);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ViewState.orientation[i], recordedModelview[i]) << i;
}

TEST(SetIdentityTest, WritesAllSixteenElements)
{
    // Filled with NaN, which equals nothing, so an element that SetIdentity skipped fails the
    // comparison.
    float m[16];
    for (float& v : m)
        v = NAN;
    SetIdentity(m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], (i == 0 || i == 5 || i == 10 || i == 15) ? 1.0f : 0.0f) << i;
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

const float kStartOrientation[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};   // 90 degrees about x
// Planted as GL's answer to the fold. It differs from kStartOrientation, so orientation shows
// whether the result was stored.
const float kTurnedOrientation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z

// The frame's stream before the globe and after it, for the given flags.
void ExpectedFrame(bool fog, bool fold, std::vector<GlCall>* before, std::vector<GlCall>* after)
{
    before->clear();
    after->clear();
    // Fog is switched explicitly either way, so a frame does not inherit the setting of the one
    // before. The clear colour comes ahead of glClear, which uses the colour current when it runs.
    if (fog) {
        before->push_back(Call("glClearColor", {0.5f, 0.25f, 0.25f, 1.0f}));
        before->push_back(Call("glEnable", {GL_FOG}));
    } else {
        before->push_back(Call("glClearColor", {0.1f, 0.05f, 0.05f, 1.0f}));
        before->push_back(Call("glDisable", {GL_FOG}));
    }
    before->push_back(Call("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}));
    // The new turn is multiplied on the left of the old orientation, so it acts about axes fixed
    // to the viewer, not to the figure. The spin values are read from ViewState when this helper
    // runs, which is after DrawFrame, so the comparison also relies on the frame leaving them as
    // they were.
    if (fold) {
        Append(*before, {Call("glPushMatrix"), Call("glLoadIdentity"),
                         Call("glRotatef", {ViewState.spinAngle, ViewState.spinAxis[0], ViewState.spinAxis[1],
                                            ViewState.spinAxis[2]})});
        Append(*before, MatrixCall("glMultMatrixf", kStartOrientation));
        Append(*before, {Call("glGetFloatv", {GL_MODELVIEW_MATRIX}), Call("glPopMatrix")});
    }
    // The light positions are sent again before the orientation is multiplied in, while the
    // modelview matrix is still the identity; moved below glMultMatrixf, the lights would turn
    // with the figure.
    Append(*before, {
                        Call("glEnable", {GL_LIGHTING}),
                        Light(GL_LIGHT1, GL_POSITION, -10, 14, 4, 0),
                        Light(GL_LIGHT2, GL_POSITION, 5, -6, -2, 0),
                        Call("glEnable", {GL_LIGHT2}),
                        Light(GL_LIGHT3, GL_POSITION, 0, -3, 4, 0),
                        Light(GL_LIGHT4, GL_POSITION, 0, -2, -5, 0),
                        Light(GL_LIGHT5, GL_POSITION, 0, 0, -8, 0),
                        Light(GL_LIGHT6, GL_POSITION, -20, -10, -2, 0),
                        Call("glEnable", {GL_DEPTH_TEST}),
                        Call("glPolygonMode", {GL_FRONT_AND_BACK, GL_FILL}),
                        Call("glPushMatrix"),
                    });
    // With a fold the frame draws with the matrix read back from GL, otherwise with the one it
    // started from.
    Append(*before, MatrixCall("glMultMatrixf", fold ? kTurnedOrientation : kStartOrientation));
    // Coming after the orientation, the scale acts on the model's coordinates first: y is
    // mirrored, then the figure is turned.
    before->push_back(Call("glScalef", {1, -1, 1}));
    const float model00Ambient[4] = {0.21f, 0.05f, 0.05f, 1}, model00Diffuse[4] = {1.0f, 0.4f, 0.5f, 0.6f},
                model00Specular[4] = {0.2f, 0.1f, 0.1f, 1};
    const float model01Ambient[4] = {0.01f, 0.025f, 0.01f, 1}, model01Diffuse[4] = {0.6f, 0.8f, 0.5f, 0.6f},
                model01Specular[4] = {0.23f, 0.1f, 0.23f, 1};
    const float globeDiffuse[4] = {0.2f, 0.4f, 0.6f, 0.6f};
    Append(*before, MaterialCalls(model00Ambient, model00Diffuse, model00Specular));
    Append(*before, MeshCalls(meshModel00));
    Append(*before, MaterialCalls(model01Ambient, model01Diffuse, model01Specular));
    Append(*before, MeshCalls(meshModel01));
    // Both meshes are filled and only the globe is drawn as lines. Nothing in the closing calls
    // restores GL_FILL, which is why each frame sets it before drawing.
    before->push_back(Call("glPolygonMode", {GL_FRONT_AND_BACK, GL_LINE}));
    // The globe shares the second mesh's ambient and specular colours and changes only the diffuse
    // one.
    Append(*before, MaterialCalls(model01Ambient, globeDiffuse, model01Specular));

    // glPopMatrix removes orientation and mirroring together, so the modelview matrix is the
    // identity again for the next frame's light positions.
    Append(*after, {
                       Call("glPopMatrix"),
                       Call("glDisable", {GL_TEXTURE_2D}),
                       Call("glDisable", {GL_CULL_FACE}),
                       Call("glDisable", {GL_LIGHTING}),
                       Call("glDisable", {GL_DEPTH_TEST}),
                       Call("glFlush"),
                   });
}

// Sets the current record aside, lets DrawGlobe fill an empty one, takes that and puts the first
// back, so the caller's glCalls is unchanged.
std::vector<GlCall> GlobeCalls()
{
    std::vector<GlCall> saved;
    saved.swap(glCalls);
    DrawGlobe();
    std::vector<GlCall> globe;
    globe.swap(glCalls);
    glCalls.swap(saved);
    return globe;
}

TEST_F(RenderStreamTest, FrameStreamForEachFogAndRotationSetting)
{
    // The globe's part comes from DrawGlobe itself, so this test checks where it sits in the
    // frame, not what it contains.
    const std::vector<GlCall> globe = GlobeCalls();
    struct Case {
        // Whether a fold is expected depends on rotating alone; fog is varied to show that it has
        // no influence.
        int fogOn, rotating;
        bool fold;
    } cases[] = {{0, 1, true}, {1, 1, true}, {0, 0, false}, {1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fogOn " << c.fogOn << " rotating " << c.rotating);
        ResetStreamFixture();
        memcpy(ViewState.orientation, kStartOrientation, sizeof kStartOrientation);
        // Planted after the reset and before DrawFrame, so that glGetFloatv returns it when the
        // frame reads its product back.
        memcpy(recordedModelview, kTurnedOrientation, sizeof kTurnedOrientation);
        ViewState.fogOn = c.fogOn;
        ViewState.rotating = c.rotating;
        // Any distinct non-null value will do as the handle, since it is only compared below.
        ViewState.hdc = (HDC)&swapCount;
        ClearGlCalls();
        DrawFrame();

        std::vector<GlCall> before, after;
        ExpectedFrame(c.fogOn != 0, c.fold, &before, &after);
        // Guards the iterator arithmetic below, which would leave the vector if the record were
        // shorter than before and after together.
        ASSERT_EQ(glCalls.size(), before.size() + globe.size() + after.size());
        // The record is compared in three slices, and ExpectStream numbers the calls within each:
        // "call 5" in the globe slice is call before.size() + 5 of the frame.
        ExpectStream(std::vector<GlCall>(glCalls.begin(), glCalls.begin() + before.size()), before);
        ExpectStream(std::vector<GlCall>(glCalls.begin() + before.size(), glCalls.end() - after.size()), globe);
        ExpectStream(std::vector<GlCall>(glCalls.end() - after.size(), glCalls.end()), after);

        const float* expected = c.fold ? kTurnedOrientation : kStartOrientation;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(ViewState.orientation[i], expected[i]) << i;

        // One swap, after everything else, on the window's device context.
        EXPECT_EQ(swapCount, 1);
        EXPECT_EQ(swappedDc, ViewState.hdc);
        // Equal to the final count only if no GL call followed the swap.
        EXPECT_EQ(callsAtSwap, glCalls.size());
        EXPECT_EQ(redrawRequests, 0);

        // Replays the whole frame to check the state it leaves. Light 2 has to be on through the
        // frame's own glEnable, and the line mode and the width of 1.5 are what the globe left
        // behind.
        const ReplayedState state = ReplayGlCalls(glCalls);
        EXPECT_FALSE(state.lighting);
        EXPECT_FALSE(state.depthTest);
        EXPECT_FALSE(state.cullFace);
        EXPECT_FALSE(state.texture2d);
        EXPECT_EQ(state.fog, c.fogOn != 0);
        EXPECT_TRUE(state.light[2]);
        EXPECT_EQ(state.matrixDepth, 0);
        EXPECT_TRUE(state.modelviewIdentity);
        EXPECT_EQ(state.polygonMode, GL_LINE);
        EXPECT_EQ(state.lineWidth, 1.5);
        EXPECT_EQ(state.openBegins, 0);
    }
}

// The mouse can report the same trackball point twice: angle 0 about the
// zero axis. That must be no turn at all, not a product with an undefined
// rotation.
TEST_F(RenderStreamTest, NoTurnIsFoldedForAngleZeroOrAZeroAxis)
{
    // Either a zero angle or a zero axis is enough to skip the fold. -0.0f compares equal to 0, so
    // it counts as no turn, and a zero axis has no direction to normalise, whatever the angle.
    struct Case {
        float angle;
        float axis[3];
    } cases[] = {{0.0f, {0, 0, 0}}, {0.0f, {-0.3f, 0.2f, 0}}, {-0.0f, {1, 0, 0}}, {12.0f, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " axis " << c.axis[0] << " " << c.axis[1]);
        ResetStreamFixture();
        memcpy(ViewState.orientation, kStartOrientation, sizeof kStartOrientation);
        // Differs from the starting orientation, so a fold made by mistake would show in the final
        // comparison.
        memcpy(recordedModelview, kTurnedOrientation, sizeof kTurnedOrientation);
        ViewState.rotating = 1;
        ViewState.spinAngle = c.angle;
        memcpy(ViewState.spinAxis, c.axis, sizeof c.axis);
        ClearGlCalls();
        DrawFrame();
        // These two calls occur only in the fold. glMultMatrixf proves nothing here, because
        // drawing uses it as well.
        for (const GlCall& call : glCalls) {
            EXPECT_NE(call.name, "glRotatef");
            EXPECT_NE(call.name, "glGetFloatv");
        }
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(ViewState.orientation[i], kStartOrientation[i]) << i;
    }
}

// A product that has drifted from a rotation is mended before the frame uses
// it; the frame multiplies the mended matrix.
TEST_F(RenderStreamTest, FrameMendsADriftedOrientationBeforeDrawing)
{
    float drifted[16];
    memcpy(drifted, kTurnedOrientation, sizeof drifted);
    for (int i = 0; i < 3; ++i)
        drifted[i] *= 1.001f;  // first column 0.1 % too long
    // The drift is planted as the result of the fold, not as the starting orientation, so the test
    // shows that the frame checks the product it has just read back.
    memcpy(ViewState.orientation, kStartOrientation, sizeof kStartOrientation);
    memcpy(recordedModelview, drifted, sizeof drifted);
    ViewState.rotating = 1;
    DrawFrame();
    // The first column arrives as (0, 1.001, 0) and is mended to (0, 1, 0), so exact comparison is
    // possible.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ViewState.orientation[i], kTurnedOrientation[i]) << i;
    int multiplies = 0;
    for (const GlCall& call : glCalls) {
        // The first multiplication belongs to the fold and carries the old orientation; the second
        // is the one that draws. The count goes up only for glMultMatrixf, because && stops at the
        // name otherwise.
        if (call.name == "glMultMatrixf" && ++multiplies == 2) {
            EXPECT_EQ(call, MatrixCall("glMultMatrixf", kTurnedOrientation)[0]);
        }
    }
    EXPECT_EQ(multiplies, 2);
}

// ---------------------------------------------------------------------------
// Keeping orientation a rotation
// ---------------------------------------------------------------------------

TEST(KeepRotationTest, MendsOnlyBeyondTheToleranceAndKeepsTheFirstColumn)
{
    // The starting orientation as Mesa computes it: a rotation up to rounding.
    const float start[16] = {0.89493436f, 0.44619781f, 0, 0, 0, 0, -1, 0, -0.44619781f, 0.89493436f, 0, 0, 0, 0, 0, 1};
    // Column 0 with row 0 scales the whole first column; any other pair scales one element. Column
    // 2, row 1 is element 4 * 2 + 1 = 9, or 0.89493436: the factor 0.99998 shortens that column by
    // about 0.8 * 2e-5 = 1.6e-5, which is enough to be mended, while a first column 4e-6 too long
    // is let through.
    struct Case {
        const char* what;
        int column, row;  // element scaled, as 4 * column + row
        float factor;
        bool mended;
    } cases[] = {
        {"as computed", 0, 0, 1.0f, false},
        {"first column 4e-6 long", 0, 0, 1.000004f, false},
        {"first column 1e-3 long", 0, 0, 1.001f, true},
        {"sheared by 3e-5", 1, 2, 1.00003f, true},
        {"third column 2e-5 short", 2, 1, 0.99998f, true},
        {"third column 2 long", 2, 1, 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float m[16];
        memcpy(m, start, sizeof m);
        if (c.column == 0 && c.row == 0) {
            for (int i = 0; i < 3; ++i)
                m[i] *= c.factor;
        } else {
            m[4 * c.column + c.row] *= c.factor;
        }
        float before[16];
        memcpy(before, m, sizeof m);
        // The return value is part of the contract: 1 when the matrix was rewritten, 0 when it was
        // left as it was.
        EXPECT_EQ(KeepRotation(m), c.mended ? 1 : 0);
        if (!c.mended) {
            // Compared byte by byte: a matrix within the tolerance may not be renormalised even
            // slightly, or short runs would no longer equal the plain products.
            EXPECT_EQ(memcmp(m, before, sizeof m), 0);
            continue;
        }
        // Far below the error that triggers a mend, so a mended matrix is not mended again on the
        // next frame.
        EXPECT_LT(Departure(m), 3e-7);
        // The first column keeps its direction.
        const double len =
            sqrt((double)before[0] * before[0] + (double)before[1] * before[1] + (double)before[2] * before[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(m[i], before[i] / len, 1e-7);
        // A proper rotation: the third column is the cross product of the first two.
        EXPECT_NEAR(m[8], m[1] * m[6] - m[2] * m[5], 1e-6);
        // The cross product also rules out a reflection, which unit lengths and right angles alone
        // would let pass. For the start matrix, (0.8949, 0.4462, 0) x (0, 0, -1) = (-0.4462,
        // 0.8949, 0), its third column.
        EXPECT_NEAR(m[9], m[2] * m[4] - m[0] * m[6], 1e-6);
        EXPECT_NEAR(m[10], m[0] * m[5] - m[1] * m[4], 1e-6);
        // The fourth row and column are left alone.
        for (int i : {3, 7, 11, 12, 13, 14, 15})
            EXPECT_EQ(m[i], before[i]) << i;
    }
}

}  // namespace
