// Private to the GL subset (web_gl.cpp, web_gl_blocks.cpp): the uniforms the
// page's shaders read, the vertices as the program gives them, and the
// blocks of a frame with what the page draws of each.
#ifndef QUELLSPAN_PLATFORM_WEB_WEB_GL_INTERNAL_H
#define QUELLSPAN_PLATFORM_WEB_WEB_GL_INTERNAL_H

#include "platform/web/web_platform.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

const int kMaxLights = 8;

// Everything the page's shaders read, in the order web_page_renderer.js expects it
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
static_assert(offsetof(Uniforms, lighting) == 41 * 4, "uniform layout read by web_page_renderer.js");
static_assert(offsetof(Uniforms, lightPosition) == 44 * 4, "uniform layout read by web_page_renderer.js");
static_assert(offsetof(Uniforms, scene) == 196 * 4, "uniform layout read by web_page_renderer.js");
static_assert(offsetof(Uniforms, fog) == 206 * 4, "uniform layout read by web_page_renderer.js");
static_assert(offsetof(Uniforms, modelviewProjection) == 220 * 4, "uniform layout read by web_page_renderer.js");
static_assert(sizeof(Uniforms) == 236 * 4, "uniform layout read by web_page_renderer.js");

// A vertex as glNormal3f and glVertex3f gave it.
struct GatheredVertex {
    float position[3];
    float normal[3];
};
static_assert(sizeof(GatheredVertex) == 6 * sizeof(float), "hashed as six floats");

// Whether two vertices are the same bits, as memcmp says, without a call:
// glVertex3f compares every vertex of every frame with the last frame's.
inline bool SameBits(const GatheredVertex& a, const GatheredVertex& b)
{
    uint32_t x[6], y[6];
    memcpy(x, &a, sizeof x);
    memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3]) | (x[4] ^ y[4]) | (x[5] ^ y[5])) == 0;
}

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

// One glBegin/glEnd block at its place in the frame.
struct Run {
    GLenum primitive = GL_TRIANGLES;
    std::vector<GatheredVertex> vertices;
    Part parts[2];  // kQsDrawTriangles, kQsDrawLines
};

// The blocks of a frame (web_gl_blocks.cpp).

// The run at the next place in the frame. Past the runs kept, the last one
// is used again, its pending part drawn first.
Run& NextRun(void);

// Adds one part of a run (kQsDrawTriangles or kQsDrawLines), drawn with the
// uniforms and the flags (kQsDraw...), to the pending draw, which is handed
// over first where this one's state differs. The part is made from the run's
// vertices where they changed.
void DrawPart(Run& run, int kind, int flags, const Uniforms& uniforms);

// Hands the pending draw to the page.
void FlushDraws(void);

// The end of a frame: the next block is the first of the next frame.
void StartNextFrame(void);

#endif
