// The blocks of a frame, made into the page's draws (see web_gl.cpp).
//
// Each glBegin/glEnd block of a frame is a run, keyed by its place in the
// frame. A run that is the same as last frame's at its place is drawn from
// the buffers the page kept for it; only a run that changed is turned into
// triangles (or the quads of GL_LINE mode's edges) and uploaded again. The
// triangles are indexed: each distinct vertex once, and each draw numbers its
// distinct normals, so that the page can light each normal once where that
// gives every vertex its colour (both found through web_gl_tables.h).
// Consecutive runs drawn with the same state go to the page as one draw (a
// batch, kept the same way). The subset keeps its copy of every batch's
// buffers, from which the page makes them again after a lost context.
#include "platform/web/web_gl_internal.h"
#include "platform/web/web_gl_tables.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The runs kept: more blocks in one frame share the last one, which then
// changes with every draw (the figure has 26).
const size_t kMaxRuns = 1024;

// A draw's 16-bit indices reach this many vertices from one base.
const size_t kChunkVertices = 65536;

// A vertex of filled triangles as the page draws them: the gathered vertex
// and the number of its normal among the draw's distinct normals (the page
// may light each normal once, see DrawCall).
struct TriangleVertex {
    GatheredVertex v;
    float normalIndex;
};
static_assert(sizeof(TriangleVertex) == 28, "vertex layout read by web_page_renderer.js");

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
static_assert(sizeof(LineVertex) == 56, "vertex layout read by web_page_renderer.js");

// What the page is handed for one draw, in the layout web_page_renderer.js reads.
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
static_assert(sizeof(DrawCall) == 48, "draw layout read by web_page_renderer.js");

// The corners of the triangles a primitive is made of, with the edges of
// each that are edges of the original polygon (for GL_LINE mode). A
// quadrilateral q0 q1 q2 q3 becomes q0 q1 q3 and q1 q2 q3, the last corner
// last in both, and its inner diagonal q1-q3 is no edge.
struct Triangle {
    int corner[3];
    bool edge[3];  // corner k to corner k + 1
};

std::vector<Run> runs;  // by place in the frame; outlive a context
size_t runIndex = 0;    // the next block's place in the frame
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

// The triangles of a block of GL_TRIANGLES or GL_QUADS (other primitives
// give none).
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
}  // namespace

// The pending draw goes to the page from the batch at its place in the frame.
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

void DrawPart(Run& run, int kind, int flags, const Uniforms& uniforms)
{
    const Part& part = BuiltPart(run, kind);
    if (part.indices.empty()) {
        return;
    }
    if (!pending.parts.empty() && (pending.kind != kind || pending.flags != flags ||
                                   memcmp(&pending.uniforms, &uniforms, sizeof uniforms) != 0)) {
        FlushDraws();
    }
    if (pending.parts.empty()) {
        pending.kind = kind;
        pending.flags = flags;
        pending.uniforms = uniforms;
    }
    pending.parts.push_back({&run, part.version});
}

Run& NextRun(void)
{
    if (runIndex < kMaxRuns) {
        if (runIndex >= runs.size()) {
            runs.reserve(kMaxRuns);  // runs stay where they are: the GL state points into them
            runs.emplace_back();
        }
        return runs[runIndex++];
    }
    FlushDraws();
    return runs.back();
}

void StartNextFrame(void)
{
    runIndex = 0;
    batchIndex = 0;
}
