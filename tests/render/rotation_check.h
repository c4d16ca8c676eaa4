// How far a matrix's upper 3x3 part is from orthonormal, measured apart from
// the program's own mend so the tests do not grade it by its own rule.
#ifndef QUELLSPAN_TESTS_RENDER_ROTATION_CHECK_H
#define QUELLSPAN_TESTS_RENDER_ROTATION_CHECK_H

#include <math.h>

// The largest |ci . cj - (i == j)| over the columns of the upper 3x3 part of
// a column-order 4x4 matrix.
inline double Departure(const float* m)
{
    double worst = 0.0;
    for (int j = 0; j < 3; ++j) {
        for (int k = j; k < 3; ++k) {
            double dot = 0.0;
            for (int i = 0; i < 3; ++i)
                dot += (double)m[4 * j + i] * m[4 * k + i];
            worst = fmax(worst, fabs(dot - (j == k ? 1.0 : 0.0)));
        }
    }
    return worst;
}

#endif
