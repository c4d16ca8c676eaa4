// The call stream of DrawMeshModel, seen through a recording GL stand-in.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "figure/mesh_model.h"
#include "tests/support/gl_recorder.h"

namespace {

// Two triangles whose corners use different normals and vertices out of order,
// so any mix-up of corner, index or component shows in the stream.
const float kFixtureVertices[] = {
    0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f,
};
const float kFixtureNormals[] = {
    0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f,
};
const MeshTriangle kFixtureTriangles[] = {
    {{0, 1, 2}, {0, 1, 2}, {-1, -1, -1}},
    {{3, 0, 1}, {2, 2, 0}, {-1, -1, -1}},
};

MeshModel Fixture(int32_t triangleCount)
{
    return {"fixture", kFixtureTriangles, triangleCount, kFixtureVertices, 4, kFixtureNormals, 3, nullptr, 0, 1};
}

// Checks that `calls` is line width 1, one triangle block, and between them a
// normal then a vertex for every corner of `model`, with the stored values.
void ExpectDrawnModel(const MeshModel& model)
{
    const std::vector<GlCall>& calls = glCalls;
    size_t corners = model.triangleCount > 0 ? 3 * static_cast<size_t>(model.triangleCount) : 0;
    ASSERT_EQ(calls.size(), 3 + 2 * corners);
    EXPECT_EQ(calls.front().name, "glLineWidth");
    EXPECT_EQ(calls.front().args[0], 1.0f);
    EXPECT_EQ(calls[1].name, "glBegin");
    EXPECT_EQ(calls[1].args[0], static_cast<double>(GL_TRIANGLES));
    EXPECT_EQ(calls.back().name, "glEnd");
    for (size_t c = 0; c < corners; ++c) {
        const MeshTriangle& triangle = model.triangles[c / 3];
        const float* n = model.normals + 3 * triangle.normalIndex[c % 3];
        const float* v = model.vertices + 3 * triangle.vertexIndex[c % 3];
        const GlCall& normal = calls[2 + 2 * c];
        const GlCall& vertex = calls[3 + 2 * c];
        ASSERT_EQ(normal.name, "glNormal3f") << "corner " << c;
        ASSERT_EQ(vertex.name, "glVertex3f") << "corner " << c;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(normal.args[i], n[i]) << "corner " << c;
            ASSERT_EQ(vertex.args[i], v[i]) << "corner " << c;
        }
    }
}

TEST(DrawMeshModel, SendsANormalBeforeEveryCorner)
{
    MeshModel model = Fixture(2);
    ClearGlCalls();
    DrawMeshModel(model);
    ExpectDrawnModel(model);
    // Spelled out for the second triangle: corner order and per-corner normals.
    ASSERT_EQ(glCalls.size(), 15u);
    const GlCall& n = glCalls[8];
    const GlCall& v = glCalls[9];
    EXPECT_EQ(n.args[1], -1.0f);
    EXPECT_EQ(v.args[2], 1.0f);
}

TEST(DrawMeshModel, NoTrianglesGivesAnEmptyBlock)
{
    for (int32_t count : {0, -1}) {
        SCOPED_TRACE(count);
        // Arrays the drawing must not touch.
        MeshModel model = {"empty", nullptr, count, nullptr, 0, nullptr, 0, nullptr, 0, 1};
        ClearGlCalls();
        DrawMeshModel(model);
        ASSERT_EQ(glCalls.size(), 3u);
        EXPECT_EQ(glCalls[0].name, "glLineWidth");
        EXPECT_EQ(glCalls[0].args[0], 1.0f);
        EXPECT_EQ(glCalls[1].name, "glBegin");
        EXPECT_EQ(glCalls[1].args[0], static_cast<double>(GL_TRIANGLES));
        EXPECT_EQ(glCalls[2].name, "glEnd");
    }
}

TEST(DrawMeshModel, DrawsTheBakedModelsInFull)
{
    struct Case {
        const MeshModel* model;
        size_t corners;
    } cases[] = {{&meshModel00, 35784}, {&meshModel01, 28584}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model->name);
        ClearGlCalls();
        DrawMeshModel(*c.model);
        ExpectDrawnModel(*c.model);
        size_t normals = 0, vertices = 0, zeroNormals = 0;
        for (const GlCall& call : glCalls) {
            normals += call.name == "glNormal3f";
            vertices += call.name == "glVertex3f";
            zeroNormals +=
                call.name == "glNormal3f" && call.args[0] == 0.0f && call.args[1] == 0.0f && call.args[2] == 0.0f;
        }
        EXPECT_EQ(normals, c.corners);
        EXPECT_EQ(vertices, c.corners);
        EXPECT_EQ(zeroNormals, c.corners / 2);  // the zero-area triangles go out like the others
    }
}

}  // namespace
