// quellspan-bench-record: runs the viewer's own scene set-up and one frame
// (InitScene, SetInitialOrientation, DrawFrame, linked unchanged) against a
// recording stand-in for OpenGL and writes the calls they make as flat arrays.
// The stand-in keeps the matrix stacks, so the orientation read back with
// glGetFloatv, and with it every recorded argument, is the one the viewer
// computes on its first spinning frame.
//
// Usage: quellspan-bench-record OUTPUT WIDTH HEIGHT
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/view_state.h"
#include "render/render.h"
#include "tools/bench/call_stream.h"

namespace {

bench::CallStream* recording = nullptr;

void PushOp(bench::Op op)
{
    recording->ops.push_back(op);
}

void PushInts(std::initializer_list<int32_t> values)
{
    recording->ints.insert(recording->ints.end(), values);
}

void PushFloats(const float* values, int n)
{
    recording->floats.insert(recording->floats.end(), values, values + n);
}

// Column-order 4x4 matrices, as OpenGL keeps them.
struct Matrix {
    float m[16];
};

struct MatrixStack {
    Matrix entries[32];
    int top = 0;
};

MatrixStack modelview;
MatrixStack projection;
MatrixStack* current = &modelview;

void Identity(Matrix* a)
{
    for (int i = 0; i < 16; ++i) {
        a->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

// top := top * b
void MultiplyTop(const float* b)
{
    float* a = current->entries[current->top].m;
    float r[16];
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) {
                s += a[4 * k + row] * b[4 * col + k];
            }
            r[4 * col + row] = s;
        }
    }
    memcpy(a, r, sizeof r);
}

}  // namespace

extern "C" {

void glMatrixMode(GLenum mode)
{
    PushOp(bench::kMatrixMode);
    PushInts({(int32_t)mode});
    current = mode == GL_PROJECTION ? &projection : &modelview;
}

void glLoadIdentity(void)
{
    PushOp(bench::kLoadIdentity);
    Identity(&current->entries[current->top]);
}

void glPushMatrix(void)
{
    PushOp(bench::kPushMatrix);
    current->entries[current->top + 1] = current->entries[current->top];
    ++current->top;
}

void glPopMatrix(void)
{
    PushOp(bench::kPopMatrix);
    --current->top;
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    const float args[4] = {angle, x, y, z};
    PushOp(bench::kRotatef);
    PushFloats(args, 4);
    double len = sqrt((double)x * x + (double)y * y + (double)z * z);
    if (len == 0.0) {
        return;
    }
    double ux = x / len, uy = y / len, uz = z / len;
    double a = angle * M_PI / 180.0, c = cos(a), s = sin(a), t = 1.0 - c;
    float r[16] = {(float)(t * ux * ux + c),      (float)(t * ux * uy + s * uz), (float)(t * ux * uz - s * uy), 0.0f,
                   (float)(t * ux * uy - s * uz), (float)(t * uy * uy + c),      (float)(t * uy * uz + s * ux), 0.0f,
                   (float)(t * ux * uz + s * uy), (float)(t * uy * uz - s * ux), (float)(t * uz * uz + c),      0.0f,
                   0.0f, 0.0f, 0.0f, 1.0f};
    MultiplyTop(r);
}

void glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    const float args[3] = {x, y, z};
    PushOp(bench::kScalef);
    PushFloats(args, 3);
    const float s[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    MultiplyTop(s);
}

void glMultMatrixf(const GLfloat* m)
{
    PushOp(bench::kMultMatrixf);
    PushFloats(m, 16);
    MultiplyTop(m);
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
             GLdouble farVal)
{
    PushOp(bench::kOrtho);
    recording->doubles.insert(recording->doubles.end(), {left, right, bottom, top, nearVal, farVal});
    const float o[16] = {(float)(2.0 / (right - left)), 0, 0, 0,
                         0, (float)(2.0 / (top - bottom)), 0, 0,
                         0, 0, (float)(-2.0 / (farVal - nearVal)), 0,
                         (float)(-(right + left) / (right - left)),
                         (float)(-(top + bottom) / (top - bottom)),
                         (float)(-(farVal + nearVal) / (farVal - nearVal)), 1};
    MultiplyTop(o);
}

void glGetFloatv(GLenum pname, GLfloat* params)
{
    PushOp(bench::kGetFloatv);
    PushInts({(int32_t)pname});
    if (pname == GL_MODELVIEW_MATRIX) {
        memcpy(params, modelview.entries[modelview.top].m, sizeof(float) * 16);
    } else if (pname == GL_PROJECTION_MATRIX) {
        memcpy(params, projection.entries[projection.top].m, sizeof(float) * 16);
    } else {
        fprintf(stderr, "quellspan-bench-record: glGetFloatv(0x%x) is not recorded\n", pname);
        exit(1);
    }
}

void glEnable(GLenum cap)
{
    PushOp(bench::kEnable);
    PushInts({(int32_t)cap});
}

void glDisable(GLenum cap)
{
    PushOp(bench::kDisable);
    PushInts({(int32_t)cap});
}

void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
    const float args[4] = {r, g, b, a};
    PushOp(bench::kClearColor);
    PushFloats(args, 4);
}

void glClear(GLbitfield mask)
{
    PushOp(bench::kClear);
    PushInts({(int32_t)mask});
}

void glFogi(GLenum pname, GLint param)
{
    PushOp(bench::kFogi);
    PushInts({(int32_t)pname, param});
}

void glFogf(GLenum pname, GLfloat param)
{
    PushOp(bench::kFogf);
    PushInts({(int32_t)pname});
    PushFloats(&param, 1);
}

void glFogfv(GLenum pname, const GLfloat* params)
{
    if (pname != GL_FOG_COLOR) {
        fprintf(stderr, "quellspan-bench-record: glFogfv(0x%x) is not recorded\n", pname);
        exit(1);
    }
    PushOp(bench::kFogfv);
    PushInts({(int32_t)pname});
    PushFloats(params, 4);
}

void glLightModeli(GLenum pname, GLint param)
{
    PushOp(bench::kLightModeli);
    PushInts({(int32_t)pname, param});
}

void glLightfv(GLenum light, GLenum pname, const GLfloat* params)
{
    if (pname != GL_POSITION && pname != GL_AMBIENT && pname != GL_DIFFUSE && pname != GL_SPECULAR) {
        fprintf(stderr, "quellspan-bench-record: glLightfv(0x%x) is not recorded\n", pname);
        exit(1);
    }
    PushOp(bench::kLightfv);
    PushInts({(int32_t)light, (int32_t)pname});
    PushFloats(params, 4);
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params)
{
    if (pname != GL_AMBIENT && pname != GL_DIFFUSE && pname != GL_SPECULAR) {
        fprintf(stderr, "quellspan-bench-record: glMaterialfv(0x%x) is not recorded\n", pname);
        exit(1);
    }
    PushOp(bench::kMaterialfv);
    PushInts({(int32_t)face, (int32_t)pname});
    PushFloats(params, 4);
}

void glMaterialf(GLenum face, GLenum pname, GLfloat param)
{
    PushOp(bench::kMaterialf);
    PushInts({(int32_t)face, (int32_t)pname});
    PushFloats(&param, 1);
}

void glPolygonMode(GLenum face, GLenum mode)
{
    PushOp(bench::kPolygonMode);
    PushInts({(int32_t)face, (int32_t)mode});
}

void glLineWidth(GLfloat width)
{
    PushOp(bench::kLineWidth);
    PushFloats(&width, 1);
}

void glBegin(GLenum mode)
{
    PushOp(bench::kBegin);
    PushInts({(int32_t)mode});
}

void glEnd(void)
{
    PushOp(bench::kEnd);
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    const float args[3] = {x, y, z};
    PushOp(bench::kNormal3f);
    PushFloats(args, 3);
}

// A vertex right after a normal joins the run of pairs that ends the stream,
// or starts one. While a run is the last opcode its count is the last int.
void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    const float args[3] = {x, y, z};
    PushFloats(args, 3);
    std::vector<uint8_t>& ops = recording->ops;
    if (!ops.empty() && ops.back() == bench::kNormal3f) {
        ops.pop_back();
        if (!ops.empty() && ops.back() == bench::kNormalVertexRun) {
            ++recording->ints.back();
        } else {
            ops.push_back(bench::kNormalVertexRun);
            recording->ints.push_back(1);
        }
    } else {
        ops.push_back(bench::kVertex3f);
    }
}

void glFlush(void)
{
    PushOp(bench::kFlush);
}

}  // extern "C"

BOOL SwapBuffers(HDC)
{
    PushOp(bench::kSwapBuffers);
    return TRUE;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: quellspan-bench-record OUTPUT WIDTH HEIGHT\n");
        return 2;
    }
    bench::RecordedFrame recorded;
    recorded.width = atoi(argv[2]);
    recorded.height = atoi(argv[3]);
    ViewState.windowWidth = recorded.width;
    ViewState.windowHeight = recorded.height;
    Identity(&modelview.entries[0]);
    Identity(&projection.entries[0]);

    recording = &recorded.setup;
    InitScene();
    SetInitialOrientation();
    recording = &recorded.frame;
    DrawFrame();
    recording = nullptr;

    if (!bench::WriteRecordedFrame(argv[1], recorded)) {
        fprintf(stderr, "quellspan-bench-record: cannot write %s\n", argv[1]);
        return 1;
    }
    printf("recorded: set-up %llu calls, frame %llu calls\n",
           (unsigned long long)bench::CallCount(recorded.setup),
           (unsigned long long)bench::CallCount(recorded.frame));
    return 0;
}
