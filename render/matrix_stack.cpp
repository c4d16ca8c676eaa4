// OpenGL 1.1's matrix stacks and the matrices of its matrix calls.
#include "render/matrix_stack.h"

#include <math.h>

// M_PI is not standard C++ (mingw-w64 leaves it out).
static const double kPi = 3.14159265358979323846;

// Must run before any other call on the stacks: a fresh MatrixStacks holds empty vectors, and
// back() needs at least one entry. Assigning one identity also drops whatever was pushed earlier.
void ResetMatrixStacks(MatrixStacks& stacks)
{
    stacks.modelview.assign(1, IdentityMatrix());
    stacks.projection.assign(1, IdentityMatrix());
    stacks.projectionSelected = false;
}

void SelectMatrixStack(MatrixStacks& stacks, bool projection)
{
    stacks.projectionSelected = projection;
}

// The reference points into a vector, so a later PushMatrix may reallocate and leave it dangling;
// fetch it again after a push.
Matrix4& SelectedMatrix(MatrixStacks& stacks)
{
    return stacks.projectionSelected ? stacks.projection.back() : stacks.modelview.back();
}

void PushMatrix(MatrixStacks& stacks)
{
    std::vector<Matrix4>& stack = stacks.projectionSelected ? stacks.projection : stacks.modelview;
    const size_t depth = stacks.projectionSelected ? kProjectionStackDepth : kModelviewStackDepth;
    if (stack.size() < depth) {
        // The copy becomes the new top, so later multiplications change it and leave the saved
        // matrix beneath intact.
        stack.push_back(stack.back());
    }
}

void PopMatrix(MatrixStacks& stacks)
{
    std::vector<Matrix4>& stack = stacks.projectionSelected ? stacks.projection : stacks.modelview;
    // The last entry stays, which keeps back() valid in SelectedMatrix and PushMatrix.
    if (stack.size() > 1) {
        stack.pop_back();
    }
}

void MultiplySelected(MatrixStacks& stacks, const Matrix4& by)
{
    Matrix4& top = SelectedMatrix(stacks);
    // The product is built in a separate matrix before the assignment, so by may even refer to top
    // itself.
    top = MultiplyMatrices(top, by);
}

Matrix4 IdentityMatrix(void)
{
    Matrix4 identity;
    for (int i = 0; i < 16; ++i) {
        // Multiples of 5 (0, 5, 10, 15) are the diagonal in column order.
        identity.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
    return identity;
}

Matrix4 MultiplyMatrices(const Matrix4& a, const Matrix4& b)
{
    Matrix4 product;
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

// in and out must not overlap: out[0] is written before the second row reads in[0].
void TransformVector(const Matrix4& matrix, const float* in, float* out)
{
    for (int row = 0; row < 4; ++row) {
        out[row] =
            matrix.m[row] * in[0] + matrix.m[4 + row] * in[1] + matrix.m[8 + row] * in[2] + matrix.m[12 + row] * in[3];
    }
}

bool RotationMatrix(float angle, float x, float y, float z, Matrix4* out)
{
    const float radians = angle * (float)(kPi / 180.0);
    const float s = sinf(radians);
    const float c = cosf(radians);
    Matrix4 m = IdentityMatrix();
    // Turns about a coordinate axis get exact zeros and ones off the plane
    // of the turn.
    if (y == 0.0f && z == 0.0f && x != 0.0f) {
        // Only the sign of the component counts here, not its length. The z case works alike: 90
        // degrees about (0, 0, -2) gives sz = -1, turning +x towards -y.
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
        // The zero axis ends up here, since each branch above needs a nonzero component. On false,
        // *out is left unwritten.
        if (length <= 1.0e-4f) {
            return false;
        }
        x /= length;
        y /= length;
        z /= length;
        // The terms below hold only for a unit axis, hence the division first.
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
    *out = m;
    return true;
}

Matrix4 ScaleMatrix(float x, float y, float z)
{
    Matrix4 m = IdentityMatrix();
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

bool OrthoMatrix(double left, double right, double bottom, double top, double zNear, double zFar, Matrix4* out)
{
    // Equal bounds would make a divisor below zero; *out then stays unwritten.
    if (left == right || bottom == top || zNear == zFar) {
        return false;
    }
    Matrix4 m = IdentityMatrix();
    m.m[0] = (float)(2.0 / (right - left));
    m.m[5] = (float)(2.0 / (top - bottom));
    m.m[10] = (float)(-2.0 / (zFar - zNear));
    // With left -5.5 and right 1.3, the scale is 2 / 6.8 and this offset 4.2 / 6.8, so x = -5.5
    // lands at -1 and x = 1.3 at 1.
    m.m[12] = (float)(-(right + left) / (right - left));
    m.m[13] = (float)(-(top + bottom) / (top - bottom));
    m.m[14] = (float)(-(zFar + zNear) / (zFar - zNear));
    *out = m;
    return true;
}
