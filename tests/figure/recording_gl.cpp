// Recording definitions of the GL entry points, linked instead of libGL.
#include "recording_gl.h"

#include <GL/gl.h>

// Each GL stub appends one entry to this shared list, so the order of entries is the order of the
// calls.
std::vector<GlCall> recordedGlCalls;

void ClearGlCalls() { recordedGlCalls.clear(); }

extern "C" {

void GLAPIENTRY glLineWidth(GLfloat width) { recordedGlCalls.push_back({GlEntry::kLineWidth, {width, 0, 0}, 0}); }

void GLAPIENTRY glBegin(GLenum mode) { recordedGlCalls.push_back({GlEntry::kBegin, {0, 0, 0}, mode}); }

void GLAPIENTRY glEnd(void) { recordedGlCalls.push_back({GlEntry::kEnd, {0, 0, 0}, 0}); }

void GLAPIENTRY glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    recordedGlCalls.push_back({GlEntry::kNormal, {x, y, z}, 0});
}

void GLAPIENTRY glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    // The current normal is not stored with the vertex; a reader finds it in the nearest earlier
    // kNormal entry.
    recordedGlCalls.push_back({GlEntry::kVertex, {x, y, z}, 0});
}
}
