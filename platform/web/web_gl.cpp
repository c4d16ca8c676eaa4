// OpenGL 1.1, the part the program uses, over WebGL.
//
// The fixed-function state (matrix stacks, lights, materials, fog, polygon
// mode) lives here. Immediate-mode vertices are gathered between glBegin and
// glEnd into one buffer; glEnd turns that buffer into triangles and hands it
// to the page (web_page.js) with the state as uniforms, for one draw call.
// The page's shader lights every vertex by OpenGL 1.1's equation; filled
// polygons and the lines of GL_LINE mode are both drawn as triangles.
#include "platform/web/web_platform.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <vector>

namespace {

const int kMaxLights = 8;
const size_t kModelviewDepth = 32;
const size_t kProjectionDepth = 2;

struct Matrix {
    float m[16];  // column order
};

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
    float normalMatrix[9];
    float lighting;
    float twoSide;
    float lightCount;
    float lightPosition[kMaxLights][4];
    float frontAmbient[kMaxLights][4];
    float frontDiffuse[kMaxLights][4];
    float frontSpecular[kMaxLights][4];
    float backAmbient[kMaxLights][4];
    float backDiffuse[kMaxLights][4];
    float backSpecular[kMaxLights][4];
    float frontScene[4];  // emission + ambient * global ambient; alpha = diffuse alpha
    float backScene[4];
    float shininess[2];  // front, back
    float fog;
    float fogMode;       // 0 linear, 1 exp, 2 exp2
    float fogDensity;
    float fogStart;
    float fogEnd;
    float fogColor[4];
    float color[4];  // unlit colour
};

// Offsets (in floats) that web_page.js reads the uniforms at.
static_assert(offsetof(Uniforms, lighting) == 41 * 4, "uniform layout");
static_assert(offsetof(Uniforms, lightPosition) == 44 * 4, "uniform layout");
static_assert(offsetof(Uniforms, frontScene) == 268 * 4, "uniform layout");
static_assert(offsetof(Uniforms, fog) == 278 * 4, "uniform layout");
static_assert(sizeof(Uniforms) == 291 * 4, "uniform layout");

// One vertex of the buffer handed to the page: object position and normal,
// an offset in normalised device coordinates (the width of a line), and the
// side whose colour it takes (0: the side that faces the viewer, 1: front,
// -1: back).
const int kVertexFloats = 9;

// The whole GL state of the one context.
struct GlState {
    bool current = false;
    int viewportWidth = 1;
    int viewportHeight = 1;

    GLenum matrixMode = GL_MODELVIEW;
    std::vector<Matrix> modelview;
    std::vector<Matrix> projection;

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
    std::vector<float> gathered;  // kVertexFloats per vertex, in glVertex order
    std::vector<float> draw;      // what one glEnd hands to the page
    Uniforms uniforms;
};

GlState gl;

void SetIdentityMatrix(Matrix& matrix)
{
    for (int i = 0; i < 16; ++i) {
        matrix.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

void Copy4(float* to, const float* from)
{
    memcpy(to, from, 4 * sizeof(float));
}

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
    gl.modelview.assign(1, Matrix());
    gl.projection.assign(1, Matrix());
    SetIdentityMatrix(gl.modelview[0]);
    SetIdentityMatrix(gl.projection[0]);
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
    gl.gathered.reserve(64 * 1024 * kVertexFloats);
}

Matrix& CurrentMatrix(void)
{
    return gl.matrixMode == GL_PROJECTION ? gl.projection.back() : gl.modelview.back();
}

// product := a * b, in single precision, as the matrix stack computes it.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix product;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            }
            product.m[column * 4 + row] = sum;
        }
    }
    return product;
}

void MultiplyCurrent(const Matrix& by)
{
    Matrix& current = CurrentMatrix();
    current = Multiply(current, by);
}

// out := matrix * (x, y, z, w)
void Transform(const Matrix& matrix, const float* in, float* out)
{
    for (int row = 0; row < 4; ++row) {
        out[row] = matrix.m[row] * in[0] + matrix.m[4 + row] * in[1] + matrix.m[8 + row] * in[2] +
                   matrix.m[12 + row] * in[3];
    }
}

// The inverse transpose of the modelview's upper 3 x 3, which carries normals
// to eye space. Normals are not renormalised afterwards.
void NormalMatrix(const Matrix& matrix, float* out)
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
    // (A^-1)^T = cofactor matrix / det; stored in column order.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[c * 3 + r] = (float)(cof[r][c] * scale);
        }
    }
}

Material* MaterialsFor(GLenum face, Material** second)
{
    *second = nullptr;
    switch (face) {
    case GL_FRONT:
        return &gl.front;
    case GL_BACK:
        return &gl.back;
    case GL_FRONT_AND_BACK:
        *second = &gl.back;
        return &gl.front;
    default:
        return nullptr;
    }
}

// Fills the uniforms from the state: the matrices, and per enabled light the
// products of light and material colours, as OpenGL's lighting equation sums
// them.
void FillUniforms(void)
{
    Uniforms& u = gl.uniforms;
    memset(&u, 0, sizeof u);
    memcpy(u.modelview, gl.modelview.back().m, sizeof u.modelview);
    memcpy(u.projection, gl.projection.back().m, sizeof u.projection);
    NormalMatrix(gl.modelview.back(), u.normalMatrix);
    u.lighting = gl.lighting ? 1.0f : 0.0f;
    u.twoSide = gl.twoSide ? 1.0f : 0.0f;
    int count = 0;
    for (int i = 0; i < kMaxLights; ++i) {
        const Light& light = gl.lights[i];
        if (!light.enabled) {
            continue;
        }
        Copy4(u.lightPosition[count], light.position);
        for (int c = 0; c < 4; ++c) {
            u.frontAmbient[count][c] = light.ambient[c] * gl.front.ambient[c];
            u.frontDiffuse[count][c] = light.diffuse[c] * gl.front.diffuse[c];
            u.frontSpecular[count][c] = light.specular[c] * gl.front.specular[c];
            u.backAmbient[count][c] = light.ambient[c] * gl.back.ambient[c];
            u.backDiffuse[count][c] = light.diffuse[c] * gl.back.diffuse[c];
            u.backSpecular[count][c] = light.specular[c] * gl.back.specular[c];
        }
        ++count;
    }
    u.lightCount = (float)count;
    for (int c = 0; c < 3; ++c) {
        u.frontScene[c] = gl.front.emission[c] + gl.front.ambient[c] * gl.globalAmbient[c];
        u.backScene[c] = gl.back.emission[c] + gl.back.ambient[c] * gl.globalAmbient[c];
    }
    u.frontScene[3] = gl.front.diffuse[3];
    u.backScene[3] = gl.back.diffuse[3];
    u.shininess[0] = gl.front.shininess;
    u.shininess[1] = gl.back.shininess;
    u.fog = gl.fog ? 1.0f : 0.0f;
    u.fogMode = gl.fogMode == GL_LINEAR ? 0.0f : gl.fogMode == GL_EXP ? 1.0f : 2.0f;
    u.fogDensity = gl.fogDensity;
    u.fogStart = gl.fogStart;
    u.fogEnd = gl.fogEnd;
    Copy4(u.fogColor, gl.fogColor);
    Set4(u.color, 1.0f, 1.0f, 1.0f, 1.0f);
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

// Window coordinates of a gathered vertex.
void WindowPoint(const Matrix& modelviewProjection, const float* vertex, float* window)
{
    const float in[4] = {vertex[0], vertex[1], vertex[2], 1.0f};
    float clip[4];
    Transform(modelviewProjection, in, clip);
    const float w = clip[3] != 0.0f ? clip[3] : 1.0f;
    window[0] = (clip[0] / w + 1.0f) * 0.5f * (float)gl.viewportWidth;
    window[1] = (clip[1] / w + 1.0f) * 0.5f * (float)gl.viewportHeight;
}

void AppendVertex(const float* gathered, float offsetX, float offsetY, float side)
{
    const size_t n = gl.draw.size();
    gl.draw.resize(n + kVertexFloats);
    float* v = &gl.draw[n];
    memcpy(v, gathered, 6 * sizeof(float));
    v[6] = offsetX;
    v[7] = offsetY;
    v[8] = side;
}

// One line of width lineWidth from a to b, as the parallelogram that OpenGL
// rasterises for a wide line: stretched across the line's minor axis by half
// the width on either side. NOTE: WebGL draws lines one pixel wide at most,
// hence the triangles.
void AppendLine(const float* a, const float* b, const float* windowA, const float* windowB, float side)
{
    const float dx = windowB[0] - windowA[0];
    const float dy = windowB[1] - windowA[1];
    const float half = gl.lineWidth * 0.5f;
    float ox = 0.0f;
    float oy = 0.0f;
    if (fabsf(dx) >= fabsf(dy)) {
        oy = half * 2.0f / (float)gl.viewportHeight;
    } else {
        ox = half * 2.0f / (float)gl.viewportWidth;
    }
    AppendVertex(a, -ox, -oy, side);
    AppendVertex(b, -ox, -oy, side);
    AppendVertex(b, ox, oy, side);
    AppendVertex(a, -ox, -oy, side);
    AppendVertex(b, ox, oy, side);
    AppendVertex(a, ox, oy, side);
}

// Builds gl.draw from the gathered vertices: the filled triangles as they are,
// or, in GL_LINE mode, the edges of each triangle, lit with the material of
// the side that the triangle turns towards the viewer.
void BuildDraw(void)
{
    const int count = (int)(gl.gathered.size() / kVertexFloats);
    gl.draw.clear();
    static std::vector<Triangle> triangles;
    Triangulate(gl.primitive, count, triangles);
    if (triangles.empty()) {
        return;
    }
    const bool fill = gl.polygonMode[0] == GL_FILL && gl.polygonMode[1] == GL_FILL;
    if (fill && gl.primitive == GL_TRIANGLES) {
        gl.draw.swap(gl.gathered);
        gl.draw.resize((size_t)(count / 3) * 3 * kVertexFloats);
        return;
    }
    const float* vertices = gl.gathered.data();
    static std::vector<float> window;
    window.resize((size_t)count * 2);
    const Matrix modelviewProjection = Multiply(gl.projection.back(), gl.modelview.back());
    if (!fill) {
        for (int i = 0; i < count; ++i) {
            WindowPoint(modelviewProjection, vertices + i * kVertexFloats, &window[(size_t)i * 2]);
        }
    }
    for (const Triangle& t : triangles) {
        const float* corner[3];
        for (int k = 0; k < 3; ++k) {
            corner[k] = vertices + t.corner[k] * kVertexFloats;
        }
        if (fill) {
            for (int k = 0; k < 3; ++k) {
                AppendVertex(corner[k], 0.0f, 0.0f, 0.0f);
            }
            continue;
        }
        const float* w0 = &window[(size_t)t.corner[0] * 2];
        const float* w1 = &window[(size_t)t.corner[1] * 2];
        const float* w2 = &window[(size_t)t.corner[2] * 2];
        // Counter-clockwise in window coordinates is the front.
        const float area = (w1[0] - w0[0]) * (w2[1] - w0[1]) - (w2[0] - w0[0]) * (w1[1] - w0[1]);
        const bool frontFacing = area >= 0.0f;
        if (gl.cullFace && !frontFacing) {
            continue;
        }
        const GLenum mode = gl.polygonMode[frontFacing ? 0 : 1];
        const float side = frontFacing ? 1.0f : -1.0f;
        for (int k = 0; k < 3; ++k) {
            if (!t.edge[k]) {
                continue;
            }
            const int next = (k + 1) % 3;
            if (mode == GL_LINE) {
                AppendLine(corner[k], corner[next], &window[(size_t)t.corner[k] * 2],
                           &window[(size_t)t.corner[next] * 2], side);
            }
        }
        if (mode == GL_FILL) {
            for (int k = 0; k < 3; ++k) {
                AppendVertex(corner[k], 0.0f, 0.0f, side);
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
        gl.matrixMode = mode;
    }
}

void glLoadIdentity(void)
{
    SetIdentityMatrix(CurrentMatrix());
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)
{
    if (left == right || bottom == top || zNear == zFar) {
        return;
    }
    Matrix m;
    SetIdentityMatrix(m);
    m.m[0] = (float)(2.0 / (right - left));
    m.m[5] = (float)(2.0 / (top - bottom));
    m.m[10] = (float)(-2.0 / (zFar - zNear));
    m.m[12] = (float)(-(right + left) / (right - left));
    m.m[13] = (float)(-(top + bottom) / (top - bottom));
    m.m[14] = (float)(-(zFar + zNear) / (zFar - zNear));
    MultiplyCurrent(m);
}

void glPushMatrix(void)
{
    std::vector<Matrix>& stack = gl.matrixMode == GL_PROJECTION ? gl.projection : gl.modelview;
    const size_t depth = gl.matrixMode == GL_PROJECTION ? kProjectionDepth : kModelviewDepth;
    if (stack.size() < depth) {
        stack.push_back(stack.back());
    }
}

void glPopMatrix(void)
{
    std::vector<Matrix>& stack = gl.matrixMode == GL_PROJECTION ? gl.projection : gl.modelview;
    if (stack.size() > 1) {
        stack.pop_back();
    }
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    const float radians = angle * (float)(M_PI / 180.0);
    const float s = sinf(radians);
    const float c = cosf(radians);
    Matrix m;
    SetIdentityMatrix(m);
    // Turns about a coordinate axis get exact zeros and ones off the plane
    // of the turn.
    if (y == 0.0f && z == 0.0f && x != 0.0f) {
        const float sx = x < 0.0f ? -s : s;
        m.m[5] = c;
        m.m[10] = c;
        m.m[9] = -sx;
        m.m[6] = sx;
    } else if (x == 0.0f && z == 0.0f && y != 0.0f) {
        const float sy = y < 0.0f ? -s : s;
        m.m[0] = c;
        m.m[10] = c;
        m.m[8] = sy;
        m.m[2] = -sy;
    } else if (x == 0.0f && y == 0.0f && z != 0.0f) {
        const float sz = z < 0.0f ? -s : s;
        m.m[0] = c;
        m.m[5] = c;
        m.m[4] = -sz;
        m.m[1] = sz;
    } else {
        const float length = sqrtf(x * x + y * y + z * z);
        if (length <= 1.0e-4f) {
            return;  // no axis: no turn
        }
        x /= length;
        y /= length;
        z /= length;
        const float oneC = 1.0f - c;
        m.m[0] = x * x * oneC + c;
        m.m[4] = x * y * oneC - z * s;
        m.m[8] = x * z * oneC + y * s;
        m.m[1] = y * x * oneC + z * s;
        m.m[5] = y * y * oneC + c;
        m.m[9] = y * z * oneC - x * s;
        m.m[2] = x * z * oneC - y * s;
        m.m[6] = y * z * oneC + x * s;
        m.m[10] = z * z * oneC + c;
    }
    MultiplyCurrent(m);
}

void glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    Matrix m;
    SetIdentityMatrix(m);
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    MultiplyCurrent(m);
}

void glMultMatrixf(const GLfloat* values)
{
    Matrix m;
    memcpy(m.m, values, sizeof m.m);
    MultiplyCurrent(m);
}

void glGetFloatv(GLenum pname, GLfloat* params)
{
    switch (pname) {
    case GL_MODELVIEW_MATRIX:
        memcpy(params, gl.modelview.back().m, 16 * sizeof(float));
        break;
    case GL_PROJECTION_MATRIX:
        memcpy(params, gl.projection.back().m, 16 * sizeof(float));
        break;
    case GL_LINE_WIDTH:
        params[0] = gl.lineWidth;
        break;
    default:
        break;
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
    case GL_FOG_START:
        gl.fogStart = param;
        break;
    case GL_FOG_END:
        gl.fogEnd = param;
        break;
    default:
        break;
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
    case GL_AMBIENT:
        Copy4(l.ambient, params);
        break;
    case GL_DIFFUSE:
        Copy4(l.diffuse, params);
        break;
    case GL_SPECULAR:
        Copy4(l.specular, params);
        break;
    case GL_POSITION:
        // Kept in eye coordinates: the modelview matrix of this moment.
        Transform(gl.modelview.back(), params, l.position);
        break;
    default:
        break;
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
        case GL_AMBIENT:
            Copy4(m->ambient, params);
            break;
        case GL_DIFFUSE:
            Copy4(m->diffuse, params);
            break;
        case GL_AMBIENT_AND_DIFFUSE:
            Copy4(m->ambient, params);
            Copy4(m->diffuse, params);
            break;
        case GL_SPECULAR:
            Copy4(m->specular, params);
            break;
        case GL_EMISSION:
            Copy4(m->emission, params);
            break;
        case GL_SHININESS:
            if (params[0] >= 0.0f && params[0] <= 128.0f) {
                m->shininess = params[0];
            }
            break;
        default:
            break;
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
    case GL_LIGHTING:
        gl.lighting = on;
        break;
    case GL_FOG:
        gl.fog = on;
        break;
    case GL_DEPTH_TEST:
        gl.depthTest = on;
        break;
    case GL_CULL_FACE:
        gl.cullFace = on;
        break;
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
    QsWebGlClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT), gl.clearColor);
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
    const int flags = (gl.depthTest ? kQsDrawDepthTest : 0) |
                      (gl.cullFace && gl.polygonMode[0] == GL_FILL ? kQsDrawCullBack : 0);
    QsWebGlDraw(gl.draw.data(), (int)(gl.draw.size() / kVertexFloats), (const float*)&gl.uniforms, flags);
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
    const size_t n = gl.gathered.size();
    gl.gathered.resize(n + kVertexFloats);
    float* v = &gl.gathered[n];
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = gl.normal[0];
    v[4] = gl.normal[1];
    v[5] = gl.normal[2];
    v[6] = 0.0f;
    v[7] = 0.0f;
    v[8] = 0.0f;
}

void glFlush(void)
{
}

}  // extern "C"
