// Recording definitions of the OpenGL entry points in render/gl_calls.inc;
// the test programs that use them do not link libGL.
#include "tests/support/gl_recorder.h"

#include <string.h>

std::vector<GlCall> glCalls;
float recordedModelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void ClearGlCalls(void)
{
    glCalls.clear();
}

void PrintTo(const GlCall& call, std::ostream* os)
{
    *os << call.name << "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        *os << (i ? ", " : "");
        *os << call.args[i];
    }
    *os << ")";
}

float FloatFromBits(unsigned bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

unsigned BitsOfFloat(float value)
{
    unsigned bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

namespace {

// The arguments of one call, appended in order by their types.
void Append(GlCall* call, int, GLenum value)
{
    call->args.push_back(value);
}
void Append(GlCall* call, int, GLint value)
{
    call->args.push_back(value);
}
void Append(GlCall* call, int, GLfloat value)
{
    call->args.push_back(value);
}
void Append(GlCall* call, int, GLdouble value)
{
    call->args.push_back(value);
}

void Append(GlCall* call, int floats, const GLfloat* values)
{
    call->args.insert(call->args.end(), values, values + floats);
}

// A pointer the call writes through is not recorded; the one query the
// program makes, the modelview matrix, is answered from recordedModelview.
void Append(GlCall* call, int floats, GLfloat* result)
{
    if (call->name == "glGetFloatv" && call->args[0] == GL_MODELVIEW_MATRIX) {
        memcpy(result, recordedModelview, sizeof(float) * (size_t)floats);
    }
}

// Records one call: Recorded("glScalef", 0)(x, y, z).
struct Recorded {
    const char* name;
    int floats;

    template <typename... Arguments>
    void operator()(Arguments... arguments) const
    {
        glCalls.push_back(GlCall{name, {}});
        [[maybe_unused]] GlCall* call = &glCalls.back();
        (Append(call, floats, arguments), ...);
    }
};

}  // namespace

ReplayedState ReplayGlCalls(const std::vector<GlCall>& calls, ReplayedState state)
{
    for (const GlCall& call : calls) {
        const std::string& n = call.name;
        if (n == "glEnable" || n == "glDisable") {
            const bool on = n == "glEnable";
            const GLenum cap = (GLenum)call.args[0];
            if (cap == GL_LIGHTING)
                state.lighting = on;
            else if (cap == GL_DEPTH_TEST)
                state.depthTest = on;
            else if (cap == GL_CULL_FACE)
                state.cullFace = on;
            else if (cap == GL_TEXTURE_2D)
                state.texture2d = on;
            else if (cap == GL_FOG)
                state.fog = on;
            else if (cap >= GL_LIGHT0 && cap <= GL_LIGHT7)
                state.light[cap - GL_LIGHT0] = on;
        } else if (n == "glPushMatrix") {
            ++state.matrixDepth;
        } else if (n == "glPopMatrix") {
            // Popping back to the bottom restores the identity it was pushed
            // over; the tests only pop what they pushed.
            if (--state.matrixDepth == 0)
                state.modelviewIdentity = true;
        } else if (n == "glLoadIdentity") {
            state.modelviewIdentity = true;
        } else if (n == "glMultMatrixf" || n == "glRotatef" || n == "glScalef") {
            state.modelviewIdentity = false;
        } else if (n == "glLineWidth") {
            state.lineWidth = call.args[0];
        } else if (n == "glPolygonMode") {
            state.polygonMode = call.args[1];
        } else if (n == "glBegin") {
            ++state.openBegins;
        } else if (n == "glEnd") {
            --state.openBegins;
        }
    }
    return state;
}

extern "C" {

#define GL_CALL(name, parameters, arguments, floats) \
    void GLAPIENTRY name parameters                  \
    {                                                \
        Recorded{#name, floats} arguments;           \
    }
#include "render/gl_calls.inc"
#undef GL_CALL

}  // extern "C"
