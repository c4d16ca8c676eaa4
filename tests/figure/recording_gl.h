// A stand-in for the GL entry points DrawMeshModel uses: each call is recorded
// instead of drawn, so a test can read the exact call stream.
#ifndef QUELLSPAN_TESTS_FIGURE_RECORDING_GL_H
#define QUELLSPAN_TESTS_FIGURE_RECORDING_GL_H

#include <vector>

enum class GlEntry { kLineWidth, kBegin, kEnd, kNormal, kVertex };

struct GlCall {
    GlEntry entry;
    float args[3];     // line width in args[0]; x y z for normals and vertices
    unsigned mode;     // glBegin's mode
};

// The calls recorded since the last ClearGlCalls.
extern std::vector<GlCall> recordedGlCalls;

void ClearGlCalls();

#endif
