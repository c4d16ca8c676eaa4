// Recording definitions of the OpenGL entry points; the test programs that
// use them do not link libGL.
#include "tests/render/gl_recorder.h"

#include <string.h>

#include <initializer_list>

// Stands in for the OpenGL library: each entry point appends its name and its arguments, widened
// to double, to the shared glCalls list and draws nothing. Tests clear the list, run drawing code,
// then compare the recorded calls or fold them into a ReplayedState. Only glGetFloatv answers, and
// only for the modelview matrix: it copies out recordedModelview, which the tests set themselves
// because no matrix arithmetic happens here. Both globals outlive a single test, so a test that
// needs known contents has to reset them first.
std::vector<GlCall> glCalls;
float recordedModelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void ClearGlCalls(void)
{
    glCalls.clear();
}

// GoogleTest finds this overload by argument type and prints a failed comparison as, say,
// glScalef(1, -1, 1) instead of raw bytes.
void PrintTo(const GlCall& call, std::ostream* os)
{
    *os << call.name << "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        *os << (i ? ", " : "");
        *os << call.args[i];
    }
    *os << ")";
}

// Copies the bit pattern without converting the number: 0x3FC00000 gives 1.5f. A pointer cast
// would break the aliasing rules.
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

// Scalars come first, then count elements of array, so glLightfv is stored as light, pname and
// four values. Widening float to double is exact, which lets tests compare with ==.
void Record(const char* name, std::initializer_list<double> args, const float* array = nullptr, int count = 0)
{
    GlCall call{name, std::vector<double>(args)};
    for (int i = 0; i < count; ++i) {
        call.args.push_back(array[i]);
    }
    glCalls.push_back(call);
}

}  // namespace

// Applies the calls in order to its own copy of state and skips names it does not know. Arguments
// are indexed unchecked, so hand-built calls need the same layout that Record produces.
ReplayedState ReplayGlCalls(const std::vector<GlCall>& calls, ReplayedState state)
{
    for (const GlCall& call : calls) {
        const std::string& n = call.name;
        if (n == "glEnable" || n == "glDisable") {
            const bool on = n == "glEnable";
            const GLenum cap = (GLenum)call.args[0];
            // Other capabilities change nothing. The light enums are consecutive, so GL_LIGHT2
            // lands in light[2].
            if (cap == GL_LIGHTING) state.lighting = on;
            else if (cap == GL_DEPTH_TEST) state.depthTest = on;
            else if (cap == GL_CULL_FACE) state.cullFace = on;
            else if (cap == GL_TEXTURE_2D) state.texture2d = on;
            else if (cap == GL_FOG) state.fog = on;
            else if (cap >= GL_LIGHT0 && cap <= GL_LIGHT7) state.light[cap - GL_LIGHT0] = on;
        } else if (n == "glPushMatrix") {
            ++state.matrixDepth;
        } else if (n == "glPopMatrix") {
            // Popping back to the bottom restores the identity it was pushed
            // over; the tests only pop what they pushed.
            if (--state.matrixDepth == 0) state.modelviewIdentity = true;
        } else if (n == "glLoadIdentity") {
            state.modelviewIdentity = true;
        } else if (n == "glMultMatrixf" || n == "glRotatef" || n == "glScalef") {
            // Any multiplication clears the flag, even one by the identity. The matrix mode is not
            // tracked, so a glLoadIdentity meant for the projection sets the flag too.
            state.modelviewIdentity = false;
        } else if (n == "glLineWidth") {
            state.lineWidth = call.args[0];
        } else if (n == "glPolygonMode") {
            // args[0] is the face, which is ignored: the last mode set wins.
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

void glMatrixMode(GLenum mode) { Record("glMatrixMode", {(double)mode}); }
void glLoadIdentity(void) { Record("glLoadIdentity", {}); }
void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
    Record("glOrtho", {l, r, b, t, n, f});
}
void glPushMatrix(void) { Record("glPushMatrix", {}); }
void glPopMatrix(void) { Record("glPopMatrix", {}); }
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { Record("glRotatef", {angle, x, y, z}); }
void glScalef(GLfloat x, GLfloat y, GLfloat z) { Record("glScalef", {x, y, z}); }
void glMultMatrixf(const GLfloat* m) { Record("glMultMatrixf", {}, m, 16); }
// Only pname is recorded, since params is output. For any other pname params stays unwritten.
void glGetFloatv(GLenum pname, GLfloat* params)
{
    Record("glGetFloatv", {(double)pname});
    if (pname == GL_MODELVIEW_MATRIX) {
        memcpy(params, recordedModelview, sizeof recordedModelview);
    }
}
void glFogi(GLenum pname, GLint param) { Record("glFogi", {(double)pname, (double)param}); }
void glFogf(GLenum pname, GLfloat param) { Record("glFogf", {(double)pname, param}); }
void glFogfv(GLenum pname, const GLfloat* params) { Record("glFogfv", {(double)pname}, params, 4); }
void glLightModeli(GLenum pname, GLint param) { Record("glLightModeli", {(double)pname, (double)param}); }
void glLightfv(GLenum light, GLenum pname, const GLfloat* params)
{
    Record("glLightfv", {(double)light, (double)pname}, params, 4);
}
void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params)
{
    Record("glMaterialfv", {(double)face, (double)pname}, params, 4);
}
void glMaterialf(GLenum face, GLenum pname, GLfloat param) { Record("glMaterialf", {(double)face, (double)pname, param}); }
void glEnable(GLenum cap) { Record("glEnable", {(double)cap}); }
void glDisable(GLenum cap) { Record("glDisable", {(double)cap}); }
void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { Record("glClearColor", {r, g, b, a}); }
void glClear(GLbitfield mask) { Record("glClear", {(double)mask}); }
void glPolygonMode(GLenum face, GLenum mode) { Record("glPolygonMode", {(double)face, (double)mode}); }
void glLineWidth(GLfloat width) { Record("glLineWidth", {width}); }
void glBegin(GLenum mode) { Record("glBegin", {(double)mode}); }
void glEnd(void) { Record("glEnd", {}); }
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) { Record("glNormal3f", {x, y, z}); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { Record("glVertex3f", {x, y, z}); }
void glFlush(void) { Record("glFlush", {}); }

}  // extern "C"
