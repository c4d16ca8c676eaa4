// OpenGL 1.1, the part the program uses, over WebGL.
//
// The fixed-function state (matrix stacks, lights, materials, fog, polygon
// mode) lives here. Immediate-mode vertices are gathered between glBegin and
// glEnd into one buffer; glEnd lights every vertex by OpenGL 1.1's equation,
// decides which side of each polygon faces the viewer, turns the primitive
// into triangles (the lines of GL_LINE mode too) and hands the buffer to the
// page (web_page.js) for one draw call. The page's shader only places the
// vertices and adds the fog.
#include "platform/web/web_platform.h"
#include "render/matrix_stack.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

const int kMaxLights = 8;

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

// Everything the page's shader reads, in the order web_page.js expects it.
struct Uniforms {
    float modelview[16];
    float projection[16];
    float fog;
    float fogMode;  // 0 linear, 1 exp, 2 exp2
    float fogDensity;
    float fogStart;
    float fogEnd;
    float fogColor[4];
};
static_assert(offsetof(Uniforms, fog) == 32 * 4, "uniform layout");
static_assert(sizeof(Uniforms) == 41 * 4, "uniform layout");

// A gathered vertex: what glNormal3f and glVertex3f gave.
struct GatheredVertex {
    float position[3];
    float normal[3];
};

// A vertex as the page draws it: object position, lit colour (16 bits per
// channel) and an offset in normalised device coordinates that widens lines.
struct DrawVertex {
    float position[3];
    uint16_t colour[4];
    float offset[2];
};
static_assert(sizeof(DrawVertex) == 28, "vertex layout read by web_page.js");

// One side's lit colour.
struct LitColour {
    uint16_t rgba[4];
};

// One enabled light in one draw: its eye-space direction and the products of
// its colours with each side's material.
struct LightTerm {
    float vp[3];        // unit vector towards a directional light
    float h[3];         // unit half-way vector to the infinite viewer
    float position[4];  // eye-space position, for a local light
    bool local;
    float ambient[2][3];
    float diffuse[2][3];
    float specular[2][3];
};

// What the lighting equation needs in one draw; index 0 front, 1 back.
struct Lighting {
    int count;
    bool anyLocal;
    LightTerm lights[kMaxLights];
    float scene[2][3];  // emission + ambient * global ambient
    float alpha[2];     // diffuse alpha
    float shininess[2];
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
    std::vector<GatheredVertex> gathered;  // in glVertex order
    std::vector<DrawVertex> draw;          // what one glEnd hands to the page
    Uniforms uniforms;
    Lighting lightingTerms;
};

GlState gl;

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
    gl.gathered.reserve(64 * 1024);
    gl.draw.reserve(64 * 1024);
}

// The inverse transpose of the modelview's upper 3 x 3, which carries normals
// to eye space. Normals are not renormalised afterwards.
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
    // (A^-1)^T = cofactor matrix / det; out is row-major here: out[r * 3 + c].
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 3 + c] = (float)(cof[r][c] * scale);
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

// Fills the page's uniforms from the state: matrices and fog.
void FillUniforms(void)
{
    Uniforms& u = gl.uniforms;
    memcpy(u.modelview, gl.matrices.modelview.back().m, sizeof u.modelview);
    memcpy(u.projection, gl.matrices.projection.back().m, sizeof u.projection);
    u.fog = gl.fog ? 1.0f : 0.0f;
    u.fogMode = gl.fogMode == GL_LINEAR ? 0.0f : gl.fogMode == GL_EXP ? 1.0f : 2.0f;
    u.fogDensity = gl.fogDensity;
    u.fogStart = gl.fogStart;
    u.fogEnd = gl.fogEnd;
    Copy4(u.fogColor, gl.fogColor);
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

// Gathers what the lighting equation needs for this draw: the products of
// light and material colours per enabled light and side, the unit direction to
// each directional light and the half-way vector to the infinite viewer.
void PrepareLighting(void)
{
    Lighting& l = gl.lightingTerms;
    const Material* materials[2] = {&gl.front, &gl.back};
    l.count = 0;
    l.anyLocal = false;
    for (int i = 0; i < kMaxLights; ++i) {
        const Light& light = gl.lights[i];
        if (!light.enabled) {
            continue;
        }
        LightTerm& t = l.lights[l.count++];
        t.local = light.position[3] != 0.0f;
        l.anyLocal = l.anyLocal || t.local;
        Copy4(t.position, light.position);
        for (int c = 0; c < 3; ++c) {
            t.vp[c] = light.position[c];
        }
        Normalise(t.vp);
        t.h[0] = t.vp[0];
        t.h[1] = t.vp[1];
        t.h[2] = t.vp[2] + 1.0f;
        Normalise(t.h);
        for (int side = 0; side < 2; ++side) {
            for (int c = 0; c < 3; ++c) {
                t.ambient[side][c] = light.ambient[c] * materials[side]->ambient[c];
                t.diffuse[side][c] = light.diffuse[c] * materials[side]->diffuse[c];
                t.specular[side][c] = light.specular[c] * materials[side]->specular[c];
            }
        }
    }
    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < 3; ++c) {
            l.scene[side][c] = materials[side]->emission[c] + materials[side]->ambient[c] * gl.globalAmbient[c];
        }
        l.alpha[side] = materials[side]->diffuse[3];
        l.shininess[side] = materials[side]->shininess;
    }
}

// A colour channel clamped to [0, 1], in 16 bits.
uint16_t Channel(float value)
{
    value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    return (uint16_t)(value * 65535.0f + 0.5f);
}

// OpenGL 1.1's lighting equation for one vertex and one side: emission +
// ambient * global ambient + the sum over the enabled lights of ambient,
// diffuse (n . VP) and, where n . VP > 0, specular (n . h)^shininess. The
// back side uses the back material and the reversed normal. n is the eye-space
// normal as the inverse transpose gives it, not renormalised.
LitColour Shade(const float* n, const float* eye, int side)
{
    const Lighting& l = gl.lightingTerms;
    const float sign = side == 0 ? 1.0f : -1.0f;
    float colour[3] = {l.scene[side][0], l.scene[side][1], l.scene[side][2]};
    const float s = l.shininess[side];
    for (int i = 0; i < l.count; ++i) {
        const LightTerm& t = l.lights[i];
        float vp[3] = {t.vp[0], t.vp[1], t.vp[2]};
        float h[3] = {t.h[0], t.h[1], t.h[2]};
        if (t.local) {
            for (int c = 0; c < 3; ++c) {
                vp[c] = t.position[c] / t.position[3] - eye[c];
            }
            Normalise(vp);
            h[0] = vp[0];
            h[1] = vp[1];
            h[2] = vp[2] + 1.0f;
            Normalise(h);
        }
        const float nl = sign * (n[0] * vp[0] + n[1] * vp[1] + n[2] * vp[2]);
        for (int c = 0; c < 3; ++c) {
            colour[c] += t.ambient[side][c];
        }
        if (nl > 0.0f) {
            const float nh = sign * (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]);
            const float specular = s == 0.0f ? 1.0f : nh > 0.0f ? powf(nh, s) : 0.0f;
            for (int c = 0; c < 3; ++c) {
                colour[c] += nl * t.diffuse[side][c] + specular * t.specular[side][c];
            }
        }
    }
    LitColour lit;
    for (int c = 0; c < 3; ++c) {
        lit.rgba[c] = Channel(colour[c]);
    }
    lit.rgba[3] = Channel(l.alpha[side]);
    return lit;
}

// Lit colours of one draw, memoised by normal and side. NOTE: with only
// directional lights and the infinite viewer, the equation's result depends on
// the normal alone, and the figure's meshes share a few thousand normals among
// tens of thousands of corners; lighting each distinct normal once gives the
// same colours at a fraction of the work. A local light depends on the
// vertex's position too: then every vertex is lit by itself.
struct ColourCache {
    static const uint32_t kSlots = 1u << 15;
    struct Slot {
        uint32_t generation;
        uint32_t key[4];  // normal bits and side
        LitColour colour;
    };
    std::vector<Slot> slots = std::vector<Slot>(kSlots);
    uint32_t generation = 1;
    uint32_t used = 0;
};

ColourCache cache;

// Empties the cache: a new draw may have new materials and matrices.
void ForgetColours(void)
{
    ++cache.generation;
    cache.used = 0;
}

// The colour of one side at a vertex: white without lighting, else lit.
LitColour ColourOf(const GatheredVertex& v, const float* normalMatrix, int side)
{
    if (!gl.lighting) {
        LitColour white = {{65535, 65535, 65535, 65535}};
        return white;
    }
    float n[3];
    for (int r = 0; r < 3; ++r) {
        n[r] = normalMatrix[r * 3] * v.normal[0] + normalMatrix[r * 3 + 1] * v.normal[1] +
               normalMatrix[r * 3 + 2] * v.normal[2];
    }
    const Matrix4& mv = gl.matrices.modelview.back();
    if (gl.lightingTerms.anyLocal) {
        const float in[4] = {v.position[0], v.position[1], v.position[2], 1.0f};
        float eye[4];
        TransformVector(mv, in, eye);
        return Shade(n, eye, side);
    }
    uint32_t key[4];
    memcpy(key, v.normal, sizeof v.normal);
    key[3] = (uint32_t)side;
    uint32_t hash = 2166136261u;
    for (uint32_t k : key) {
        hash = (hash ^ k) * 16777619u;
    }
    for (uint32_t probe = 0; probe < ColourCache::kSlots; ++probe) {
        ColourCache::Slot& slot = cache.slots[(hash + probe) & (ColourCache::kSlots - 1)];
        if (slot.generation != cache.generation) {
            if (cache.used >= ColourCache::kSlots / 2) {
                break;  // too full to stay quick: light this one directly
            }
            slot.generation = cache.generation;
            memcpy(slot.key, key, sizeof key);
            slot.colour = Shade(n, nullptr, side);
            ++cache.used;
            return slot.colour;
        }
        if (memcmp(slot.key, key, sizeof key) == 0) {
            return slot.colour;
        }
    }
    return Shade(n, nullptr, side);
}

// The corners of the triangles a primitive is made of, with the edges of
// each that are edges of the original polygon (for GL_LINE mode). A
// quadrilateral q0 q1 q2 q3 becomes q0 q1 q3 and q1 q2 q3, the last corner
// last in both, and its inner diagonal q1-q3 is no edge.
struct Triangle {
    int corner[3];
    bool edge[3];  // corner k to corner k + 1
};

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

// Normalised device coordinates (x, y) of a gathered vertex.
void DevicePoint(const Matrix4& modelviewProjection, const GatheredVertex& v, float* device)
{
    const float in[4] = {v.position[0], v.position[1], v.position[2], 1.0f};
    float clip[4];
    TransformVector(modelviewProjection, in, clip);
    const float w = clip[3] != 0.0f ? clip[3] : 1.0f;
    device[0] = clip[0] / w;
    device[1] = clip[1] / w;
}

// Adds one vertex to the buffer handed to the page.
void AppendVertex(const GatheredVertex& v, const LitColour& colour, float offsetX, float offsetY)
{
    DrawVertex d;
    memcpy(d.position, v.position, sizeof d.position);
    memcpy(d.colour, colour.rgba, sizeof d.colour);
    d.offset[0] = offsetX;
    d.offset[1] = offsetY;
    gl.draw.push_back(d);
}

// One line from a to b, as the parallelogram that OpenGL rasterises for a
// wide line that is not antialiased: the width rounded to a whole number of
// pixels (1.5 gives 2), stretched across the line's minor axis by half of it
// on either side. NOTE: WebGL draws lines one pixel wide at most, hence the
// triangles.
void AppendLine(const GatheredVertex& a, const GatheredVertex& b, const LitColour& colourA, const LitColour& colourB,
                const float* deviceA, const float* deviceB)
{
    const float dx = (deviceB[0] - deviceA[0]) * (float)gl.viewportWidth;
    const float dy = (deviceB[1] - deviceA[1]) * (float)gl.viewportHeight;
    const float width = floorf(gl.lineWidth + 0.5f);
    const float half = (width < 1.0f ? 1.0f : width) * 0.5f;
    float ox = 0.0f;
    float oy = 0.0f;
    if (fabsf(dx) >= fabsf(dy)) {
        oy = half * 2.0f / (float)gl.viewportHeight;
    } else {
        ox = half * 2.0f / (float)gl.viewportWidth;
    }
    AppendVertex(a, colourA, -ox, -oy);
    AppendVertex(b, colourB, -ox, -oy);
    AppendVertex(b, colourB, ox, oy);
    AppendVertex(a, colourA, -ox, -oy);
    AppendVertex(b, colourB, ox, oy);
    AppendVertex(a, colourA, ox, oy);
}

// Builds gl.draw from the gathered vertices. Each triangle's side is decided
// as the rasteriser decides it, by its winding in window coordinates
// (counter-clockwise is the front), and its corners take that side's colour.
// Filled triangles of no area give no pixels in OpenGL and are left out; in
// GL_LINE mode the polygon's own edges are drawn.
void BuildDraw(void)
{
    const int count = (int)gl.gathered.size();
    gl.draw.clear();
    static std::vector<Triangle> triangles;
    Triangulate(gl.primitive, count, triangles);
    if (triangles.empty()) {
        return;
    }
    PrepareLighting();
    ForgetColours();
    float normalMatrix[9];
    NormalMatrix(gl.matrices.modelview.back(), normalMatrix);
    const Matrix4 modelviewProjection = MultiplyMatrices(gl.matrices.projection.back(), gl.matrices.modelview.back());
    static std::vector<float> device;
    device.resize((size_t)count * 2);
    for (int i = 0; i < count; ++i) {
        DevicePoint(modelviewProjection, gl.gathered[i], &device[(size_t)i * 2]);
    }
    // Without two-sided lighting, back faces take the front's colour.
    const int backSide = gl.twoSide ? 1 : 0;
    for (const Triangle& t : triangles) {
        const float* d0 = &device[(size_t)t.corner[0] * 2];
        const float* d1 = &device[(size_t)t.corner[1] * 2];
        const float* d2 = &device[(size_t)t.corner[2] * 2];
        const float area = (d1[0] - d0[0]) * (d2[1] - d0[1]) - (d2[0] - d0[0]) * (d1[1] - d0[1]);
        const bool frontFacing = area >= 0.0f;
        if (gl.cullFace && !frontFacing) {
            continue;
        }
        const GLenum mode = gl.polygonMode[frontFacing ? 0 : 1];
        const int side = frontFacing ? 0 : backSide;
        if (mode == GL_FILL) {
            if (area == 0.0f) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const GatheredVertex& v = gl.gathered[t.corner[k]];
                AppendVertex(v, ColourOf(v, normalMatrix, side), 0.0f, 0.0f);
            }
        } else if (mode == GL_LINE) {
            for (int k = 0; k < 3; ++k) {
                if (!t.edge[k]) {
                    continue;
                }
                const int from = t.corner[k];
                const int to = t.corner[(k + 1) % 3];
                const GatheredVertex& a = gl.gathered[from];
                const GatheredVertex& b = gl.gathered[to];
                AppendLine(a, b, ColourOf(a, normalMatrix, side), ColourOf(b, normalMatrix, side),
                           &device[(size_t)from * 2], &device[(size_t)to * 2]);
            }
        }
    }
}

}  // namespace

void QsWebGlMakeCurrent(int viewportWidth, int viewportHeight)
{
    if (!gl.current) {
        ResetState();
        gl.current = true;
    }
    gl.viewportWidth = viewportWidth > 0 ? viewportWidth : 1;
    gl.viewportHeight = viewportHeight > 0 ? viewportHeight : 1;
}

void QsWebGlRelease(void)
{
    gl.current = false;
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
    gl.gathered.clear();
}

void glEnd(void)
{
    if (!gl.inBegin) {
        return;
    }
    gl.inBegin = false;
    if (!gl.current) {
        return;
    }
    BuildDraw();
    if (gl.draw.empty()) {
        return;
    }
    FillUniforms();
    const int flags = gl.depthTest ? kQsDrawDepthTest : 0;
    QsWebGlDraw(gl.draw.data(), (int)gl.draw.size(), (const float*)&gl.uniforms, flags);
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    gl.normal[0] = x;
    gl.normal[1] = y;
    gl.normal[2] = z;
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    if (!gl.inBegin) {
        return;
    }
    gl.gathered.push_back({{x, y, z}, {gl.normal[0], gl.normal[1], gl.normal[2]}});
}

void glFlush(void) {}

}  // extern "C"
