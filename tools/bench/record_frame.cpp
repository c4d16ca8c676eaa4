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
#include <tuple>

#include "app/view_state.h"
#include "render/matrix_stack.h"
#include "render/render.h"
#include "tools/bench/call_stream.h"

namespace {

using bench::Op;

bench::CallStream* recording = nullptr;

// OpenGL's matrix stacks, the same rules as the browser's GL subset keeps.
MatrixStacks matrices;

// top := top * by, for the values glMultMatrixf hands over.
void MultiplyTop(const float* by)
{
    Matrix4 m;
    memcpy(m.m, by, sizeof m.m);
    MultiplySelected(matrices, m);
}

void Rotate(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    Matrix4 m;
    if (RotationMatrix(angle, x, y, z, &m)) {
        MultiplySelected(matrices, m);
    }
}

void Ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal, GLdouble farVal)
{
    Matrix4 m;
    if (OrthoMatrix(left, right, bottom, top, nearVal, farVal, &m)) {
        MultiplySelected(matrices, m);
    }
}

void AnswerQuery(GLenum pname, GLfloat* params)
{
    if (pname == GL_MODELVIEW_MATRIX) {
        memcpy(params, matrices.modelview.back().m, sizeof(float) * 16);
    } else if (pname == GL_PROJECTION_MATRIX) {
        memcpy(params, matrices.projection.back().m, sizeof(float) * 16);
    } else {
        fprintf(stderr, "quellspan-bench-record: glGetFloatv(0x%x) is not recorded\n", pname);
        exit(1);
    }
}

// The arrays the program hands over hold four floats for these names only.
void CheckFourFloats(const char* call, GLenum pname)
{
    if (pname != GL_FOG_COLOR && pname != GL_POSITION && pname != GL_AMBIENT && pname != GL_DIFFUSE &&
        pname != GL_SPECULAR) {
        fprintf(stderr, "quellspan-bench-record: %s(0x%x) is not recorded\n", call, pname);
        exit(1);
    }
}

// A vertex right after a normal joins the run of pairs that ends the stream,
// or starts one. While a run is the last opcode its count is the last int.
void FoldVertex()
{
    std::vector<uint8_t>& ops = recording->ops;
    ops.pop_back();
    if (ops.empty() || ops.back() != (uint8_t)Op::glNormal3f) {
        ops.push_back((uint8_t)Op::glVertex3f);
        return;
    }
    ops.pop_back();
    if (!ops.empty() && ops.back() == (uint8_t)Op::kNormalVertexRun) {
        ++recording->ints.back();
    } else {
        ops.push_back((uint8_t)Op::kNormalVertexRun);
        recording->ints.push_back(1);
    }
}

// What a call does to the matrix stacks (the only GL state the recording
// needs, for glGetFloatv), and the folding of runs.
template <Op op, typename... Arguments>
void Follow(Arguments... a)
{
    if constexpr (op == Op::glMatrixMode) {
        SelectMatrixStack(matrices, std::get<0>(std::tie(a...)) == GL_PROJECTION);
    } else if constexpr (op == Op::glLoadIdentity) {
        SelectedMatrix(matrices) = IdentityMatrix();
    } else if constexpr (op == Op::glPushMatrix) {
        PushMatrix(matrices);
    } else if constexpr (op == Op::glPopMatrix) {
        PopMatrix(matrices);
    } else if constexpr (op == Op::glRotatef) {
        Rotate(a...);
    } else if constexpr (op == Op::glScalef) {
        MultiplySelected(matrices, ScaleMatrix(a...));
    } else if constexpr (op == Op::glMultMatrixf) {
        MultiplyTop(a...);
    } else if constexpr (op == Op::glOrtho) {
        Ortho(a...);
    } else if constexpr (op == Op::glGetFloatv) {
        AnswerQuery(a...);
    } else if constexpr (op == Op::glFogfv) {
        CheckFourFloats("glFogfv", std::get<0>(std::tie(a...)));
    } else if constexpr (op == Op::glLightfv || op == Op::glMaterialfv) {
        CheckFourFloats(op == Op::glLightfv ? "glLightfv" : "glMaterialfv", std::get<1>(std::tie(a...)));
    } else if constexpr (op == Op::glVertex3f) {
        FoldVertex();
    }
}

// Each argument to the array of its type.
void Append(int, GLenum value)
{
    recording->ints.push_back((int32_t)value);
}
void Append(int, GLint value)
{
    recording->ints.push_back(value);
}
void Append(int, GLfloat value)
{
    recording->floats.push_back(value);
}
void Append(int, GLdouble value)
{
    recording->doubles.push_back(value);
}
void Append(int floats, const GLfloat* values)
{
    recording->floats.insert(recording->floats.end(), values, values + floats);
}
void Append(int, GLfloat*) {}  // written by the call, not kept

template <Op op, int floats>
struct Recorded {
    template <typename... Arguments>
    void operator()(Arguments... arguments) const
    {
        recording->ops.push_back((uint8_t)op);
        (Append(floats, arguments), ...);
        Follow<op>(arguments...);
    }
};

}  // namespace

// The recording definitions of every entry point in the list.
extern "C" {
#define GL_CALL(name, parameters, arguments, floats) \
    void GLAPIENTRY name parameters                  \
    {                                                \
        Recorded<Op::name, floats>() arguments;      \
    }
#include "render/gl_calls.inc"
#undef GL_CALL
}  // extern "C"

BOOL SwapBuffers(HDC)
{
    recording->ops.push_back((uint8_t)Op::kSwapBuffers);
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
    ResetMatrixStacks(matrices);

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
    printf("recorded: set-up %llu calls, frame %llu calls\n", (unsigned long long)bench::CallCount(recorded.setup),
           (unsigned long long)bench::CallCount(recorded.frame));
    return 0;
}
