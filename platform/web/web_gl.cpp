// OpenGL 1.1, the part the program uses, over WebGL.
//
// The fixed-function state (matrix stacks, lights, materials, fog, polygon
// mode) lives here and goes to the page's shaders (web_page_renderer.js) as uniforms
// with every draw; the shaders light the vertices by OpenGL 1.1's equation,
// choose each fragment's side, widen lines and add the fog, as a GL driver
// does on the GPU. Each draw also numbers its distinct normals, so that the
// page can light each normal once where that gives every vertex its colour.
//
// Immediate-mode vertices are gathered here, block by block, and compared
// with the last frame's as they arrive; web_gl_blocks.cpp makes the blocks
// into the page's draws, and the page keeps what did not change.
#include "platform/web/web_gl_internal.h"
#include "render/matrix_stack.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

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
        DrawPart(run, kQsDrawTriangles, depth | cull, gl.uniforms);
    }
    if (lines[0] || lines[1]) {
        DrawPart(run, kQsDrawLines, depth, gl.uniforms);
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
    StartNextFrame();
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
    gl.run = &NextRun();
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
