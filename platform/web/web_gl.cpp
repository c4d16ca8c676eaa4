// OpenGL 1.1, the part the program uses, over WebGL.
//
// The fixed-function state (matrix stacks, lights, materials, fog, polygon
// mode) lives here and goes to the page's shaders (web_page.js) as uniforms
// with every draw; the shaders light the vertices by OpenGL 1.1's equation,
// choose each fragment's side, widen lines and add the fog, as a GL driver
// does on the GPU. Each draw also numbers its distinct normals, so that the
// page can light each normal once where that gives every vertex its colour.
//
// Immediate-mode vertices are kept as well. Each glBegin/glEnd block of a
// frame is a run, keyed by its place in the frame: the vertices of a run are
// compared with those of the run at the same place in the last frame as they
// arrive, and a run that is the same is drawn from the buffers the page kept
// for it. Only a run that changed is turned into triangles (or the quads of
// GL_LINE mode's edges) and uploaded again. The program re-specifies its
// whole figure every frame, as OpenGL 1.1 asks, but only the matrices change
// from one frame to the next. Consecutive runs drawn with the same state go
// to the page as one draw (a batch, kept the same way). The subset keeps its
// copy of every batch's buffers, from which the page makes them again after
// a lost context.
#include "platform/web/web_gl_tables.h"
#include "platform/web/web_platform.h"
#include "render/matrix_stack.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const int kMaxLights = 8;

// The runs kept: more blocks in one frame share the last one, which then
// changes with every draw (the figure has 26).
const size_t kMaxRuns = 1024;

// A draw's 16-bit indices reach this many vertices from one base.
const size_t kChunkVertices = 65536;

struct Light {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float position[4];  // eye coordinates: transformed when given
    bool enabled;
};

struct Material {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float emission[4];
    float shininess;
};

// Everything the page's shaders read, in the order web_page.js expects it
// (kUniformLayout there); the lighting flag, the light count, the lights' w
// and the two-side and fog flags choose the program the page draws with
// (ProgramFor there). Per light and side, the products of the light's and
// the material's colours; the ambient terms, which do not depend on the
// normal, are summed into each side's scene colour.
struct Uniforms {
    float modelview[16];
    float projection[16];
    float normalMatrix[9];  // column order; the inverse transpose of the modelview's 3 x 3
    float lighting;
    float lightCount;
    float twoSide;
    float lightPosition[kMaxLights][4];  // eye space; w = 0: a unit direction
    float halfway[kMaxLights][3];        // unit half-way vector to the infinite viewer
    float diffuse[kMaxLights * 2][3];    // [light * 2 + side], side 0 front, 1 back
    float specular[kMaxLights * 2][3];
    float scene[2][4];  // emission + ambient terms; alpha: the diffuse alpha
    float shininess[2];
    float fog;
    float fogMode;  // 0 linear, 1 exp, 2 exp2
    float fogDensity;
    float fogStart;
    float fogEnd;
    float fogColor[4];
    float viewport[2];
    float lineHalfWidth;            // pixels
    float lineSides[2];             // 1 where the edges of polygons of that side are drawn
    float modelviewProjection[16];  // projection * modelview
};
static_assert(offsetof(Uniforms, lighting) == 41 * 4, "uniform layout read by web_page.js");
static_assert(offsetof(Uniforms, lightPosition) == 44 * 4, "uniform layout read by web_page.js");
static_assert(offsetof(Uniforms, scene) == 196 * 4, "uniform layout read by web_page.js");
static_assert(offsetof(Uniforms, fog) == 206 * 4, "uniform layout read by web_page.js");
static_assert(offsetof(Uniforms, modelviewProjection) == 220 * 4, "uniform layout read by web_page.js");
static_assert(sizeof(Uniforms) == 236 * 4, "uniform layout read by web_page.js");

// A vertex as glNormal3f and glVertex3f gave it.
struct GatheredVertex {
    float position[3];
    float normal[3];
};
static_assert(sizeof(GatheredVertex) == 6 * sizeof(float), "hashed as six floats");

// A vertex of filled triangles as the page draws them: the gathered vertex
// and the number of its normal among the draw's distinct normals (the page
// may light each normal once, see DrawCall).
struct TriangleVertex {
    GatheredVertex v;
    float normalIndex;
};
static_assert(sizeof(TriangleVertex) == 28, "vertex layout read by web_page.js");

// Whether two vertices are the same bits, as memcmp says, without a call:
// glVertex3f compares every vertex of every frame with the last frame's.
inline bool SameBits(const GatheredVertex& a, const GatheredVertex& b)
{
    uint32_t x[6], y[6];
    memcpy(x, &a, sizeof x);
    memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3]) | (x[4] ^ y[4]) | (x[5] ^ y[5])) == 0;
}

// A corner of the quad that draws one edge of a polygon in GL_LINE mode: the
// edge's two ends, the polygon's third corner (the vertex shader decides the
// side from the three), this end's normal, and which corner of the quad it
// is (0 and 3 at `from`, 1 and 2 at `to`; 2 and 3 on the far side).
struct LineVertex {
    float from[3];
    float to[3];
    float third[3];
    float normal[3];
    float corner;
    float normalIndex;
};
static_assert(sizeof(LineVertex) == 56, "vertex layout read by web_page.js");

// One draw call of a part: vertices from a byte offset, 16-bit indices.
struct Chunk {
    int32_t vertexOffset;  // bytes
    int32_t firstIndex;
    int32_t indexCount;
};

// What the page draws of a run: its filled triangles or its edges' quads.
struct Part {
    bool built = false;
    uint32_t version = 0;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    std::vector<Chunk> chunks;
    std::vector<float> normals;  // the distinct normals, x y z each
};

// What the page is handed for one draw, in the layout web_page.js reads.
// Its vertices number their normals among the draw's distinct normals: where
// every light that is on is directional, the lit colour of a vertex depends
// on its normal alone (the viewer is infinite), and the page can light each
// normal once instead of each vertex.
struct DrawCall {
    int32_t run;
    int32_t kind;  // kQsDrawTriangles or kQsDrawLines
    uint32_t version;
    int32_t flags;
    const float* vertices;
    int32_t vertexFloats;
    const uint16_t* indices;
    int32_t indexCount;
    const Chunk* chunks;
    int32_t chunkCount;
    const float* normals;
    int32_t normalCount;
};
static_assert(sizeof(DrawCall) == 48, "draw layout read by web_page.js");

// One glBegin/glEnd block at its place in the frame.
struct Run {
    GLenum primitive = GL_TRIANGLES;
    std::vector<GatheredVertex> vertices;
    Part parts[2];  // kQsDrawTriangles, kQsDrawLines
};

// The corners of the triangles a primitive is made of, with the edges of
// each that are edges of the original polygon (for GL_LINE mode). A
// quadrilateral q0 q1 q2 q3 becomes q0 q1 q3 and q1 q2 q3, the last corner
// last in both, and its inner diagonal q1-q3 is no edge.
struct Triangle {
    int corner[3];
    bool edge[3];  // corner k to corner k + 1
};

// The whole GL state of the one context.
struct GlState {
    bool current = false;
    int viewportWidth = 1;
    int viewportHeight = 1;

    MatrixStacks matrices;

    Light lights[kMaxLights];
    Material front;
    Material back;
    float globalAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    bool twoSide = false;

    bool lighting = false;
    bool fog = false;
    bool depthTest = false;
    bool cullFace = false;
    GLenum fogMode = GL_EXP;
    float fogDensity = 1.0f;
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
    float fogColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float lineWidth = 1.0f;
    GLenum polygonMode[2] = {GL_FILL, GL_FILL};  // front, back
    float normal[3] = {0.0f, 0.0f, 1.0f};

    bool inBegin = false;
    GLenum primitive = GL_TRIANGLES;
    size_t runIndex = 0;    // the next block's place in the frame
    Run* run = nullptr;     // the block being given
    bool matching = false;  // all its vertices so far as in the last frame
    // While they match: the next vertex of the run's last content to compare
    // with and the end of that content (both null otherwise). glVertex3f
    // checks only these on its common path.
    const GatheredVertex* compareNext = nullptr;
    const GatheredVertex* compareEnd = nullptr;
    Uniforms uniforms;
};

GlState gl;
std::vector<Run> runs;  // by place in the frame; outlive a context
uint32_t lastVersion = 0;

// The parts of consecutive runs drawn with the same state are handed to the
// page as one draw: the figure's globe is 24 blocks of one material, and
// each draw costs the browser's GL more than its few triangles do. A batch
// is kept by its place in the frame like a run, with the runs and versions
// it was made of; it is made again only when one of them changed.
struct Batch {
    std::vector<std::pair<const Run*, uint32_t>> made;
    Part part;
};
struct PendingDraw {
    int kind = 0;
    int flags = 0;
    Uniforms uniforms;
    std::vector<std::pair<const Run*, uint32_t>> parts;
};
std::vector<Batch> batches;
size_t batchIndex = 0;
PendingDraw pending;

// Copies four floats (a colour or a position).
void Copy4(float* to, const float* from)
{
    memcpy(to, from, 4 * sizeof(float));
}

// Sets four floats.
void Set4(float* to, float a, float b, float c, float d)
{
    to[0] = a;
    to[1] = b;
    to[2] = c;
    to[3] = d;
}

// The defaults of a new context.
void ResetState(void)
{
    gl = GlState();
    ResetMatrixStacks(gl.matrices);
    for (int i = 0; i < kMaxLights; ++i) {
        Light& light = gl.lights[i];
        Set4(light.ambient, 0.0f, 0.0f, 0.0f, 1.0f);
        const float c = i == 0 ? 1.0f : 0.0f;
        Set4(light.diffuse, c, c, c, 1.0f);
        Set4(light.specular, c, c, c, 1.0f);
        Set4(light.position, 0.0f, 0.0f, 1.0f, 0.0f);
        light.enabled = false;
    }
    for (Material* material : {&gl.front, &gl.back}) {
        Set4(material->ambient, 0.2f, 0.2f, 0.2f, 1.0f);
        Set4(material->diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
        Set4(material->specular, 0.0f, 0.0f, 0.0f, 1.0f);
        Set4(material->emission, 0.0f, 0.0f, 0.0f, 1.0f);
        material->shininess = 0.0f;
    }
}

// The inverse transpose of the modelview's upper 3 x 3, which carries normals
// to eye space, in column order. Normals are not renormalised afterwards.
void NormalMatrix(const Matrix4& matrix, float* out)
{
    const float* m = matrix.m;
    // a(r, c) = m[c * 4 + r]
    double a[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            a[r][c] = m[c * 4 + r];
        }
    }
    double cof[3][3];
    cof[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    cof[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    cof[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    cof[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    cof[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    cof[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    cof[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    cof[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    cof[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    const double scale = det != 0.0 ? 1.0 / det : 0.0;
    // (A^-1)^T = cofactor matrix / det; its (r, c) goes to out[c * 3 + r].
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[c * 3 + r] = (float)(cof[r][c] * scale);
        }
    }
}

// The materials a face name stands for: one, or front and then *second.
Material* MaterialsFor(GLenum face, Material** second)
{
    *second = nullptr;
    switch (face) {
    case GL_FRONT: return &gl.front;
    case GL_BACK: return &gl.back;
    case GL_FRONT_AND_BACK: *second = &gl.back; return &gl.front;
    default: return nullptr;
    }
}

// Scales a vector to unit length; the zero vector stays zero.
void Normalise(float* v)
{
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// The lighting uniforms: per enabled light its eye-space position (a unit
// direction for a directional light), the half-way vector to the infinite
// viewer and the products of its colours with each side's material; per side
// the scene colour, which is emission + ambient * global ambient + the
// lights' ambient terms.
void FillLighting(Uniforms& u)
{
    const Material* materials[2] = {&gl.front, &gl.back};
    int count = 0;
    float ambient[2][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    for (int i = 0; i < kMaxLights; ++i) {
        const Light& light = gl.lights[i];
        if (!light.enabled) {
            continue;
        }
        float* position = u.lightPosition[count];
        Copy4(position, light.position);
        float* h = u.halfway[count];
        if (light.position[3] == 0.0f) {
            Normalise(position);
            h[0] = position[0];
            h[1] = position[1];
            h[2] = position[2] + 1.0f;
            Normalise(h);
        } else {
            h[0] = h[1] = h[2] = 0.0f;  // the shader finds it per vertex
        }
        for (int side = 0; side < 2; ++side) {
            for (int c = 0; c < 3; ++c) {
                ambient[side][c] += light.ambient[c] * materials[side]->ambient[c];
                u.diffuse[count * 2 + side][c] = light.diffuse[c] * materials[side]->diffuse[c];
                u.specular[count * 2 + side][c] = light.specular[c] * materials[side]->specular[c];
            }
        }
        ++count;
    }
    for (int i = count; i < kMaxLights; ++i) {
        Set4(u.lightPosition[i], 0.0f, 0.0f, 1.0f, 0.0f);
        memset(u.halfway[i], 0, sizeof u.halfway[i]);
        memset(u.diffuse[i * 2], 0, 2 * sizeof u.diffuse[0]);
        memset(u.specular[i * 2], 0, 2 * sizeof u.specular[0]);
    }
    u.lightCount = (float)count;
    for (int side = 0; side < 2; ++side) {
        const Material& m = *materials[side];
        for (int c = 0; c < 3; ++c) {
            u.scene[side][c] = m.emission[c] + m.ambient[c] * gl.globalAmbient[c] + ambient[side][c];
        }
        u.scene[side][3] = m.diffuse[3];
        u.shininess[side] = m.shininess;
    }
}

// Fills the page's uniforms from the state. lineSides: whether the edges of
// front and back polygons are drawn (GL_LINE mode, not culled).
void FillUniforms(const bool* lineSides)
{
    Uniforms& u = gl.uniforms;
    memcpy(u.modelview, gl.matrices.modelview.back().m, sizeof u.modelview);
    memcpy(u.projection, gl.matrices.projection.back().m, sizeof u.projection);
    const Matrix4 modelviewProjection = MultiplyMatrices(gl.matrices.projection.back(), gl.matrices.modelview.back());
    memcpy(u.modelviewProjection, modelviewProjection.m, sizeof u.modelviewProjection);
    NormalMatrix(gl.matrices.modelview.back(), u.normalMatrix);
    u.lighting = gl.lighting ? 1.0f : 0.0f;
    u.twoSide = gl.twoSide ? 1.0f : 0.0f;
    FillLighting(u);
    u.fog = gl.fog ? 1.0f : 0.0f;
    u.fogMode = gl.fogMode == GL_LINEAR ? 0.0f : gl.fogMode == GL_EXP ? 1.0f : 2.0f;
    u.fogDensity = gl.fogDensity;
    u.fogStart = gl.fogStart;
    u.fogEnd = gl.fogEnd;
    Copy4(u.fogColor, gl.fogColor);
    u.viewport[0] = (float)gl.viewportWidth;
    u.viewport[1] = (float)gl.viewportHeight;
    // A wide line that is not antialiased is as wide as its width rounded to
    // whole pixels (1.5 gives 2), and at least one.
    const float width = floorf(gl.lineWidth + 0.5f);
    u.lineHalfWidth = (width < 1.0f ? 1.0f : width) * 0.5f;
    u.lineSides[0] = lineSides[0] ? 1.0f : 0.0f;
    u.lineSides[1] = lineSides[1] ? 1.0f : 0.0f;
}

void Triangulate(GLenum primitive, int vertexCount, std::vector<Triangle>& triangles)
{
    triangles.clear();
    if (primitive == GL_TRIANGLES) {
        for (int i = 0; i + 2 < vertexCount; i += 3) {
            triangles.push_back({{i, i + 1, i + 2}, {true, true, true}});
        }
    } else if (primitive == GL_QUADS) {
        for (int i = 0; i + 3 < vertexCount; i += 4) {
            triangles.push_back({{i, i + 1, i + 3}, {true, false, true}});
            triangles.push_back({{i + 1, i + 2, i + 3}, {true, true, false}});
        }
    }
}

// Opens a new chunk at the part's end.
void StartChunk(Part& part, size_t floatsPerVertex)
{
    const int32_t offset = (int32_t)(part.vertices.size() / floatsPerVertex * floatsPerVertex * sizeof(float));
    part.chunks.push_back({offset, (int32_t)part.indices.size(), 0});
}

// The number of normal n among the part's distinct normals (part.normals),
// added where it is new.
float NormalNumber(NumberTable& table, const float* n, Part& part)
{
    const size_t kBytes = 3 * sizeof(float);
    int32_t& slot = table.Slot(n, 3, [&](int32_t i) { return memcmp(&part.normals[3 * (size_t)i], n, kBytes) == 0; });
    if (slot < 0) {
        slot = (int32_t)(part.normals.size() / 3);
        part.normals.insert(part.normals.end(), n, n + 3);
    }
    return (float)slot;
}

// Whether two corners sit at the same point. Such a triangle covers no pixel
// wherever the matrices put it: both corners go through the same arithmetic.
bool SamePoint(const GatheredVertex& a, const GatheredVertex& b)
{
    return a.position[0] == b.position[0] && a.position[1] == b.position[1] && a.position[2] == b.position[2];
}

// The filled triangles: each distinct vertex once (the corners of the
// figure's meshes repeat a vertex and its normal two or three times), and
// three indices per triangle, in chunks of at most kChunkVertices vertices.
// The rasteriser decides each triangle's side by its winding, as OpenGL does.
// A triangle with two corners at one point is left out, as the rasteriser
// would draw nothing of it: half of the triangles of the figure's meshes are
// such slivers, and a GPU that draws them lights and sets them up all the
// same.
void BuildTriangles(const Run& run, const std::vector<Triangle>& triangles, Part& part)
{
    const size_t kFloats = sizeof(TriangleVertex) / sizeof(float);
    static NumberTable table;  // the chunk's distinct vertices
    static NumberTable normals;
    normals.Reset(run.vertices.size());
    table.Reset(std::min(run.vertices.size(), kChunkVertices));
    const TriangleVertex* base = nullptr;  // the chunk's first vertex
    size_t inChunk = 0;
    for (const Triangle& t : triangles) {
        const GatheredVertex& a = run.vertices[t.corner[0]];
        const GatheredVertex& b = run.vertices[t.corner[1]];
        const GatheredVertex& c = run.vertices[t.corner[2]];
        if (SamePoint(a, b) || SamePoint(b, c) || SamePoint(c, a)) {
            continue;
        }
        if (part.chunks.empty() || inChunk + 3 > kChunkVertices) {
            StartChunk(part, kFloats);
            table.Clear();
            inChunk = 0;
        }
        for (int k = 0; k < 3; ++k) {
            const GatheredVertex& v = run.vertices[t.corner[k]];
            base = (const TriangleVertex*)(part.vertices.data() + part.chunks.back().vertexOffset / sizeof(float));
            int32_t& index = table.Slot(&v, 6, [&](int32_t i) { return SameBits(base[i].v, v); });
            if (index < 0) {
                index = (int32_t)inChunk++;
                part.vertices.insert(part.vertices.end(), v.position, v.position + 3);
                part.vertices.insert(part.vertices.end(), v.normal, v.normal + 3);
                part.vertices.push_back(NormalNumber(normals, v.normal, part));
            }
            part.indices.push_back((uint16_t)index);
            ++part.chunks.back().indexCount;
        }
    }
}

// Adds one corner of an edge's quad, whose end has normal number
// normalIndex.
void AppendLineVertex(Part& part, const GatheredVertex& from, const GatheredVertex& to, const GatheredVertex& third,
                      int corner, float normalIndex)
{
    const GatheredVertex& end = corner == 0 || corner == 3 ? from : to;
    const float* pieces[4] = {from.position, to.position, third.position, end.normal};
    for (const float* piece : pieces) {
        part.vertices.insert(part.vertices.end(), piece, piece + 3);
    }
    part.vertices.push_back((float)corner);
    part.vertices.push_back(normalIndex);
}

// The polygons' edges in GL_LINE mode: one quad of four corners per edge,
// which the vertex shader places as the parallelogram that OpenGL
// rasterises for a wide line. NOTE: WebGL draws lines one pixel wide at
// most, hence the triangles.
void BuildLines(const Run& run, const std::vector<Triangle>& triangles, Part& part)
{
    const size_t kFloats = sizeof(LineVertex) / sizeof(float);
    static NumberTable normals;
    normals.Reset(run.vertices.size());
    size_t inChunk = 0;
    for (const Triangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            if (!t.edge[k]) {
                continue;
            }
            if (part.chunks.empty() || inChunk + 4 > kChunkVertices) {
                StartChunk(part, kFloats);
                inChunk = 0;
            }
            const GatheredVertex& from = run.vertices[t.corner[k]];
            const GatheredVertex& to = run.vertices[t.corner[(k + 1) % 3]];
            const GatheredVertex& third = run.vertices[t.corner[(k + 2) % 3]];
            const float ends[2] = {NormalNumber(normals, from.normal, part), NormalNumber(normals, to.normal, part)};
            for (int corner = 0; corner < 4; ++corner) {
                AppendLineVertex(part, from, to, third, corner, ends[corner == 0 || corner == 3 ? 0 : 1]);
            }
            const uint16_t first = (uint16_t)inChunk;
            const uint16_t quad[6] = {first, (uint16_t)(first + 1), (uint16_t)(first + 2),
                                      first, (uint16_t)(first + 2), (uint16_t)(first + 3)};
            part.indices.insert(part.indices.end(), quad, quad + 6);
            part.chunks.back().indexCount += 6;
            inChunk += 4;
        }
    }
}

// Makes one part of the run from its vertices, once per content.
Part& BuiltPart(Run& run, int kind)
{
    Part& part = run.parts[kind];
    if (part.built) {
        return part;
    }
    static std::vector<Triangle> triangles;
    Triangulate(run.primitive, (int)run.vertices.size(), triangles);
    part.vertices.clear();
    part.indices.clear();
    part.chunks.clear();
    part.normals.clear();
    if (kind == kQsDrawTriangles) {
        BuildTriangles(run, triangles, part);
    } else {
        BuildLines(run, triangles, part);
    }
    part.built = true;
    part.version = ++lastVersion;
    return part;
}

// Floats per vertex of a kind of draw.
size_t FloatsPerVertex(int kind)
{
    return (kind == kQsDrawTriangles ? sizeof(TriangleVertex) : sizeof(LineVertex)) / sizeof(float);
}

// Joins the parts of the pending runs into the batch, each chunk's indices
// moved by the vertices before it in the batch's chunk.
void JoinParts(Batch& batch, int kind)
{
    const size_t floats = FloatsPerVertex(kind);
    Part& joined = batch.part;
    joined.vertices.clear();
    joined.indices.clear();
    joined.chunks.clear();
    joined.normals.clear();
    size_t inChunk = 0;
    for (const auto& made : batch.made) {
        const Part& part = made.first->parts[kind];
        const float normalOffset = (float)(joined.normals.size() / 3);
        joined.normals.insert(joined.normals.end(), part.normals.begin(), part.normals.end());
        for (size_t c = 0; c < part.chunks.size(); ++c) {
            const Chunk& chunk = part.chunks[c];
            const size_t first = chunk.vertexOffset / sizeof(float);
            const size_t end =
                c + 1 < part.chunks.size() ? part.chunks[c + 1].vertexOffset / sizeof(float) : part.vertices.size();
            const size_t count = (end - first) / floats;
            if (joined.chunks.empty() || inChunk + count > kChunkVertices) {
                StartChunk(joined, floats);
                inChunk = 0;
            }
            joined.vertices.insert(joined.vertices.end(), part.vertices.begin() + first, part.vertices.begin() + end);
            for (size_t v = joined.vertices.size() - (end - first) + floats - 1; v < joined.vertices.size();
                 v += floats) {
                joined.vertices[v] += normalOffset;  // the normal's number, last in each vertex
            }
            for (int32_t i = 0; i < chunk.indexCount; ++i) {
                joined.indices.push_back((uint16_t)(part.indices[chunk.firstIndex + i] + inChunk));
            }
            joined.chunks.back().indexCount += chunk.indexCount;
            inChunk += count;
        }
    }
    joined.built = true;
    joined.version = ++lastVersion;
}

// Hands the pending draw to the page, from the batch at its place in the
// frame.
void FlushDraws(void)
{
    if (pending.parts.empty()) {
        return;
    }
    const size_t slot = batchIndex < kMaxRuns ? batchIndex++ : kMaxRuns - 1;
    if (slot >= batches.size()) {
        batches.resize(slot + 1);
    }
    Batch& batch = batches[slot];
    if (batch.made != pending.parts || !batch.part.built) {
        batch.made = pending.parts;
        JoinParts(batch, pending.kind);
    }
    const Part& part = batch.part;
    const DrawCall call = {(int32_t)slot,        pending.kind,
                           part.version,         pending.flags,
                           part.vertices.data(), (int32_t)part.vertices.size(),
                           part.indices.data(),  (int32_t)part.indices.size(),
                           part.chunks.data(),   (int32_t)part.chunks.size(),
                           part.normals.data(),  (int32_t)(part.normals.size() / 3)};
    QsWebGlDraw(&call, (const float*)&pending.uniforms);
    pending.parts.clear();
}

// Adds one part of the current run to the pending draw, which is handed
// over first where this one's state differs.
void DrawPart(int kind, int flags)
{
    Run& run = *gl.run;
    const Part& part = BuiltPart(run, kind);
    if (part.indices.empty()) {
        return;
    }
    if (!pending.parts.empty() && (pending.kind != kind || pending.flags != flags ||
                                   memcmp(&pending.uniforms, &gl.uniforms, sizeof gl.uniforms) != 0)) {
        FlushDraws();
    }
    if (pending.parts.empty()) {
        pending.kind = kind;
        pending.flags = flags;
        pending.uniforms = gl.uniforms;
    }
    pending.parts.push_back({&run, part.version});
}

// The end of a block: the run is the same as last frame's at this place, or
// its parts are made again; then the page draws the parts the polygon modes
// ask for. Culled sides and sides in GL_POINT mode draw nothing.
void DrawRun(bool changed)
{
    Run& run = *gl.run;
    if (changed) {
        run.primitive = gl.primitive;
        run.parts[kQsDrawTriangles].built = false;
        run.parts[kQsDrawLines].built = false;
    }
    bool fill[2], lines[2];
    for (int side = 0; side < 2; ++side) {
        const bool culled = gl.cullFace && side == 1;
        fill[side] = !culled && gl.polygonMode[side] == GL_FILL;
        lines[side] = !culled && gl.polygonMode[side] == GL_LINE;
    }
    FillUniforms(lines);
    const int depth = gl.depthTest ? kQsDrawDepthTest : 0;
    if (fill[0] || fill[1]) {
        const int cull = (fill[0] ? 0 : kQsDrawCullFront) | (fill[1] ? 0 : kQsDrawCullBack);
        DrawPart(kQsDrawTriangles, depth | cull);
    }
    if (lines[0] || lines[1]) {
        DrawPart(kQsDrawLines, depth);
    }
}

}  // namespace

void QsWebGlMakeCurrent(int viewportWidth, int viewportHeight)
{
    FlushDraws();
    if (!gl.current) {
        ResetState();
        gl.current = true;
    }
    gl.viewportWidth = viewportWidth > 0 ? viewportWidth : 1;
    gl.viewportHeight = viewportHeight > 0 ? viewportHeight : 1;
}

void QsWebGlRelease(void)
{
    FlushDraws();
    gl.current = false;
}

void QsWebGlEndFrame(void)
{
    FlushDraws();
    gl.runIndex = 0;
    batchIndex = 0;
}

extern "C" {

void glMatrixMode(GLenum mode)
{
    if (mode == GL_MODELVIEW || mode == GL_PROJECTION) {
        SelectMatrixStack(gl.matrices, mode == GL_PROJECTION);
    }
}

void glLoadIdentity(void)
{
    SelectedMatrix(gl.matrices) = IdentityMatrix();
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)
{
    Matrix4 m;
    if (OrthoMatrix(left, right, bottom, top, zNear, zFar, &m)) {
        MultiplySelected(gl.matrices, m);
    }
}

void glPushMatrix(void)
{
    PushMatrix(gl.matrices);
}

void glPopMatrix(void)
{
    PopMatrix(gl.matrices);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    Matrix4 m;
    if (RotationMatrix(angle, x, y, z, &m)) {
        MultiplySelected(gl.matrices, m);
    }
}

void glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    MultiplySelected(gl.matrices, ScaleMatrix(x, y, z));
}

void glMultMatrixf(const GLfloat* values)
{
    Matrix4 m;
    memcpy(m.m, values, sizeof m.m);
    MultiplySelected(gl.matrices, m);
}

void glGetFloatv(GLenum pname, GLfloat* params)
{
    switch (pname) {
    case GL_MODELVIEW_MATRIX: memcpy(params, gl.matrices.modelview.back().m, 16 * sizeof(float)); break;
    case GL_PROJECTION_MATRIX: memcpy(params, gl.matrices.projection.back().m, 16 * sizeof(float)); break;
    case GL_LINE_WIDTH: params[0] = gl.lineWidth; break;
    default: break;
    }
}

void glFogi(GLenum pname, GLint param)
{
    glFogf(pname, (GLfloat)param);
}

void glFogf(GLenum pname, GLfloat param)
{
    switch (pname) {
    case GL_FOG_MODE: {
        const GLenum mode = (GLenum)param;
        if (mode == GL_LINEAR || mode == GL_EXP || mode == GL_EXP2) {
            gl.fogMode = mode;
        }
        break;
    }
    case GL_FOG_DENSITY:
        if (param >= 0.0f) {
            gl.fogDensity = param;
        }
        break;
    case GL_FOG_START: gl.fogStart = param; break;
    case GL_FOG_END: gl.fogEnd = param; break;
    default: break;
    }
}

void glFogfv(GLenum pname, const GLfloat* params)
{
    if (pname == GL_FOG_COLOR) {
        for (int c = 0; c < 4; ++c) {
            gl.fogColor[c] = params[c] < 0.0f ? 0.0f : params[c] > 1.0f ? 1.0f : params[c];
        }
    } else {
        glFogf(pname, params[0]);
    }
}

void glLightModeli(GLenum pname, GLint param)
{
    if (pname == GL_LIGHT_MODEL_TWO_SIDE) {
        gl.twoSide = param != 0;
    }
}

void glLightfv(GLenum light, GLenum pname, const GLfloat* params)
{
    if (light < GL_LIGHT0 || light >= GL_LIGHT0 + kMaxLights) {
        return;
    }
    Light& l = gl.lights[light - GL_LIGHT0];
    switch (pname) {
    case GL_AMBIENT: Copy4(l.ambient, params); break;
    case GL_DIFFUSE: Copy4(l.diffuse, params); break;
    case GL_SPECULAR: Copy4(l.specular, params); break;
    case GL_POSITION:
        // Kept in eye coordinates: the modelview matrix of this moment.
        TransformVector(gl.matrices.modelview.back(), params, l.position);
        break;
    default: break;
    }
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params)
{
    Material* second = nullptr;
    Material* first = MaterialsFor(face, &second);
    for (Material* m : {first, second}) {
        if (m == nullptr) {
            continue;
        }
        switch (pname) {
        case GL_AMBIENT: Copy4(m->ambient, params); break;
        case GL_DIFFUSE: Copy4(m->diffuse, params); break;
        case GL_AMBIENT_AND_DIFFUSE:
            Copy4(m->ambient, params);
            Copy4(m->diffuse, params);
            break;
        case GL_SPECULAR: Copy4(m->specular, params); break;
        case GL_EMISSION: Copy4(m->emission, params); break;
        case GL_SHININESS:
            if (params[0] >= 0.0f && params[0] <= 128.0f) {
                m->shininess = params[0];
            }
            break;
        default: break;
        }
    }
}

void glMaterialf(GLenum face, GLenum pname, GLfloat param)
{
    if (pname == GL_SHININESS) {
        glMaterialfv(face, pname, &param);
    }
}

// Sets or clears one capability.
static void SetCapability(GLenum cap, bool on)
{
    if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + kMaxLights) {
        gl.lights[cap - GL_LIGHT0].enabled = on;
        return;
    }
    switch (cap) {
    case GL_LIGHTING: gl.lighting = on; break;
    case GL_FOG: gl.fog = on; break;
    case GL_DEPTH_TEST: gl.depthTest = on; break;
    case GL_CULL_FACE: gl.cullFace = on; break;
    default:
        // Texturing has no texture to use and changes nothing.
        break;
    }
}

void glEnable(GLenum cap)
{
    SetCapability(cap, true);
}

void glDisable(GLenum cap)
{
    SetCapability(cap, false);
}

void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    const float in[4] = {red, green, blue, alpha};
    for (int c = 0; c < 4; ++c) {
        gl.clearColor[c] = in[c] < 0.0f ? 0.0f : in[c] > 1.0f ? 1.0f : in[c];
    }
}

void glClear(GLbitfield mask)
{
    if (!gl.current || gl.inBegin) {
        return;
    }
    FlushDraws();
    int width = 0;
    int height = 0;
    if (QsWebGlClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT), gl.clearColor, &width, &height)) {
        // NOTE: the viewport is the whole drawing buffer, whose size follows
        // the size the page shows the window at; each frame starts with a
        // clear, so the frame's lines are widened for the buffer it draws on.
        gl.viewportWidth = width;
        gl.viewportHeight = height;
    }
}

void glPolygonMode(GLenum face, GLenum mode)
{
    if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) {
        return;
    }
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK) {
        gl.polygonMode[0] = mode;
    }
    if (face == GL_BACK || face == GL_FRONT_AND_BACK) {
        gl.polygonMode[1] = mode;
    }
}

void glLineWidth(GLfloat width)
{
    if (width > 0.0f) {
        gl.lineWidth = width;
    }
}

void glBegin(GLenum mode)
{
    if (gl.inBegin) {
        return;
    }
    gl.inBegin = true;
    gl.primitive = mode;
    if (gl.runIndex < kMaxRuns) {
        if (gl.runIndex >= runs.size()) {
            runs.reserve(kMaxRuns);  // runs stay where they are: gl.run points into them
            runs.emplace_back();
        }
        gl.run = &runs[gl.runIndex++];
    } else {
        FlushDraws();  // the last run is used again: its pending part is drawn first
    }
    gl.matching = true;
    gl.compareNext = gl.run->vertices.data();
    gl.compareEnd = gl.compareNext + gl.run->vertices.size();
}

void glEnd(void)
{
    if (!gl.inBegin) {
        return;
    }
    gl.inBegin = false;
    Run& run = *gl.run;
    // Matching, the run is the same if every vertex of its last content came
    // again; otherwise its vertices are already the new ones.
    const size_t count = gl.matching ? (size_t)(gl.compareNext - run.vertices.data()) : run.vertices.size();
    const bool changed = !gl.matching || count != run.vertices.size() || run.primitive != gl.primitive;
    run.vertices.resize(count);
    gl.compareNext = gl.compareEnd = nullptr;
    if (gl.current) {
        DrawRun(changed);
    } else if (changed) {
        run.parts[kQsDrawTriangles].built = false;
        run.parts[kQsDrawLines].built = false;
        run.primitive = gl.primitive;
    }
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    gl.normal[0] = x;
    gl.normal[1] = y;
    gl.normal[2] = z;
}

// Compares the vertex with the one at its place in the run's last content
// while they agree; from the first that differs on, keeps the new ones.
void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    const GatheredVertex v = {{x, y, z}, {gl.normal[0], gl.normal[1], gl.normal[2]}};
    if (gl.compareNext != gl.compareEnd) {
        if (SameBits(*gl.compareNext, v)) {
            ++gl.compareNext;
            return;
        }
    } else if (!gl.inBegin) {
        return;
    }
    std::vector<GatheredVertex>& kept = gl.run->vertices;
    if (gl.matching) {
        // The first vertex that differs, or one more than last time.
        kept.resize((size_t)(gl.compareNext - kept.data()));
        gl.matching = false;
        gl.compareNext = gl.compareEnd = nullptr;
    }
    kept.push_back(v);
}

void glFlush(void)
{
    FlushDraws();
}

}  // extern "C"

// The subset's entry points again under the page's own names, for the browser
// tests that draw through it (a table of lit colours; blocks that change from
// one frame to the next), with the end of a frame as SwapBuffers ends it.
// The JavaScript side of emscripten claims the GL names for its own
// stand-ins, and some of its versions export those in place of the program's
// functions of the same name.
extern "C" {
#define GL_CALL(name, parameters, arguments, floats) \
    void QsWeb_##name parameters                     \
    {                                                \
        name arguments;                              \
    }
#include "render/gl_calls.inc"
#undef GL_CALL

void QsWeb_EndFrame(void)
{
    QsWebGlEndFrame();
}
}  // extern "C"
