// The call stream of DrawMeshModel, seen through a recording GL stand-in.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "figure/mesh_model.h"
#include "recording_gl.h"

namespace {

// Two triangles whose corners use different normals and vertices out of order,
// so any mix-up of corner, index or component shows in the stream.
const float kFixtureVertices[] = {
    0.0f, 0.0f, 0.0f,  1.0f, 0.0f, 0.0f,  0.0f, 1.0f, 0.0f,  0.0f, 0.0f, 1.0f,
};
const float kFixtureNormals[] = {
    0.0f, 0.0f, 1.0f,  1.0f, 0.0f, 0.0f,  0.0f, -1.0f, 0.0f,
};
const MeshTriangle kFixtureTriangles[] = {
    {{0, 1, 2}, {0, 1, 2}, {-1, -1, -1}},
    {{3, 0, 1}, {2, 2, 0}, {-1, -1, -1}},
};

MeshModel Fixture(int32_t triangleCount) {
    return {"fixture", kFixtureTriangles, triangleCount, kFixtureVertices, 4, kFixtureNormals, 3, nullptr, 0, 1};
}

// Checks that `calls` is line width 1, one triangle block, and between them a
// normal then a vertex for every corner of `model`, with the stored values.
void ExpectDrawnModel(const MeshModel& model) {
    const std::vector<GlCall>& calls = recordedGlCalls;
    size_t corners = model.triangleCount > 0 ? 3 * static_cast<size_t>(model.triangleCount) : 0;
    ASSERT_EQ(calls.size(), 3 + 2 * corners);
    EXPECT_EQ(calls.front().entry, GlEntry::kLineWidth);
    EXPECT_EQ(calls.front().args[0], 1.0f);
    EXPECT_EQ(calls[1].entry, GlEntry::kBegin);
    EXPECT_EQ(calls[1].mode, static_cast<unsigned>(GL_TRIANGLES));
    EXPECT_EQ(calls.back().entry, GlEntry::kEnd);
    for (size_t c = 0; c < corners; ++c) {
        const MeshTriangle& triangle = model.triangles[c / 3];
        const float* n = model.normals + 3 * triangle.normalIndex[c % 3];
        const float* v = model.vertices + 3 * triangle.vertexIndex[c % 3];
        const GlCall& normal = calls[2 + 2 * c];
        const GlCall& vertex = calls[3 + 2 * c];
        ASSERT_EQ(normal.entry, GlEntry::kNormal) << "corner " << c;
        ASSERT_EQ(vertex.entry, GlEntry::kVertex) << "corner " << c;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(normal.args[i], n[i]) << "corner " << c;
            ASSERT_EQ(vertex.args[i], v[i]) << "corner " << c;
        }
    }
}

TEST(DrawMeshModel, SendsANormalBeforeEveryCorner) {
    MeshModel model = Fixture(2);
    ClearGlCalls();
    DrawMeshModel(model);
    ExpectDrawnModel(model);
    // Spelled out for the second triangle: corner order and per-corner normals.
    ASSERT_EQ(recordedGlCalls.size(), 15u);
    const GlCall& n = recordedGlCalls[8];
    const GlCall& v = recordedGlCalls[9];
    EXPECT_EQ(n.args[1], -1.0f);
    EXPECT_EQ(v.args[2], 1.0f);
}

TEST(DrawMeshModel, NoTrianglesGivesAnEmptyBlock) {
    for (int32_t count : {0, -1}) {
        SCOPED_TRACE(count);
        // Arrays the drawing must not touch.
        MeshModel model = {"empty", nullptr, count, nullptr, 0, nullptr, 0, nullptr, 0, 1};
        ClearGlCalls();
        DrawMeshModel(model);
        ASSERT_EQ(recordedGlCalls.size(), 3u);
        EXPECT_EQ(recordedGlCalls[0].entry, GlEntry::kLineWidth);
        EXPECT_EQ(recordedGlCalls[0].args[0], 1.0f);
        EXPECT_EQ(recordedGlCalls[1].entry, GlEntry::kBegin);
        EXPECT_EQ(recordedGlCalls[1].mode, static_cast<unsigned>(GL_TRIANGLES));
        EXPECT_EQ(recordedGlCalls[2].entry, GlEntry::kEnd);
    }
}

TEST(DrawMeshModel, DrawsTheBakedModelsInFull) {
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
        for (const GlCall& call : recordedGlCalls) {
            normals += call.entry == GlEntry::kNormal;
            vertices += call.entry == GlEntry::kVertex;
            zeroNormals += call.entry == GlEntry::kNormal && call.args[0] == 0.0f && call.args[1] == 0.0f &&
                           call.args[2] == 0.0f;
        }
        EXPECT_EQ(normals, c.corners);
        EXPECT_EQ(vertices, c.corners);
        EXPECT_EQ(zeroNormals, c.corners / 2);  // the zero-area triangles go out like the others
    }
}

}  // namespace
