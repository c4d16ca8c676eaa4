// A recording stand-in for the OpenGL 1.1 calls that render/ and figure/ make,
// defined from their list in render/gl_calls.inc: each call is kept with its
// arguments (floats exactly, arrays read through a pointer by value), so a
// test can compare the whole call stream. A test program links it instead of
// libGL, so a call missing from the list does not link.
#ifndef QUELLSPAN_TESTS_SUPPORT_GL_RECORDER_H
#define QUELLSPAN_TESTS_SUPPORT_GL_RECORDER_H

#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

struct GlCall {
    std::string name;          // the entry point, "glVertex3f"
    std::vector<double> args;  // enums and numbers; arrays passed by pointer follow in order

    bool operator==(const GlCall& other) const { return name == other.name && args == other.args; }
};

void PrintTo(const GlCall& call, std::ostream* os);

// Every call since the last ClearGlCalls.
extern std::vector<GlCall> glCalls;
void ClearGlCalls(void);

// What glGetFloatv(GL_MODELVIEW_MATRIX, ...) hands back.
extern float recordedModelview[16];

// The GL state a stream leaves behind, replayed from glCalls.
struct ReplayedState {
    bool lighting = false, depthTest = false, cullFace = false, texture2d = false, fog = false;
    bool light[8] = {};
    int matrixDepth = 0;            // pushes minus pops on the modelview stack
    bool modelviewIdentity = true;  // no multiply, rotate or scale since the last load
    double lineWidth = 1.0;
    double polygonMode = GL_FILL;
    int openBegins = 0;
};
ReplayedState ReplayGlCalls(const std::vector<GlCall>& calls, ReplayedState state = ReplayedState());

// The single-precision float with the given IEEE 754 bit pattern, and back.
float FloatFromBits(unsigned bits);
unsigned BitsOfFloat(float value);

#endif
