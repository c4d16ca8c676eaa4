// OpenGL 1.1's two matrix stacks, modelview and projection, with the matrix
// calls' rules, in single precision and column order as OpenGL keeps them.
// No GL is needed: the browser's GL subset keeps its matrices here, and so
// does the benchmark's recording stand-in for GL, which answers glGetFloatv.
#ifndef QUELLSPAN_RENDER_MATRIX_STACK_H
#define QUELLSPAN_RENDER_MATRIX_STACK_H

#include <cstddef>
#include <vector>

struct Matrix4 {
    float m[16];  // column order: m[column * 4 + row]
};

struct MatrixStacks {
    std::vector<Matrix4> modelview;
    std::vector<Matrix4> projection;
    bool projectionSelected = false;  // glMatrixMode(GL_PROJECTION)
};

// OpenGL's smallest stack depths, which are also its limits here.
const size_t kModelviewStackDepth = 32;
const size_t kProjectionStackDepth = 2;

// Both stacks one identity deep, the modelview selected: a new context.
void ResetMatrixStacks(MatrixStacks& stacks);
// glMatrixMode: true selects the projection stack.
void SelectMatrixStack(MatrixStacks& stacks, bool projection);
// The top of the selected stack.
Matrix4& SelectedMatrix(MatrixStacks& stacks);
// glPushMatrix and glPopMatrix: beyond the depth, or at the bottom, nothing.
void PushMatrix(MatrixStacks& stacks);
void PopMatrix(MatrixStacks& stacks);
// top := top * by, as every matrix call does.
void MultiplySelected(MatrixStacks& stacks, const Matrix4& by);

Matrix4 IdentityMatrix(void);
// product := a * b
Matrix4 MultiplyMatrices(const Matrix4& a, const Matrix4& b);
// out := matrix * in, for (x, y, z, w).
void TransformVector(const Matrix4& matrix, const float* in, float* out);
// glRotatef's matrix; false (no turn) for an axis of no length.
bool RotationMatrix(float angle, float x, float y, float z, Matrix4* out);
Matrix4 ScaleMatrix(float x, float y, float z);
// glOrtho's matrix; false (no change) for an empty volume.
bool OrthoMatrix(double left, double right, double bottom, double top, double zNear, double zFar, Matrix4* out);

#endif
