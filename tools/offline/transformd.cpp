/*
 * Composes translation, rotation and scale into a row-major matrix, splits a matrix back into
 * those parts, and measures what that round trip loses.
 */
#include "offline/transformd.h"

#include <algorithm>
#include <cmath>

Matrix4d transformMatrix(const Transformd& t) {
    Matrix4d m = rotationFromQuat(t.rotation);
    for (int row = 0; row < 3; ++row) {
        // Scale applies first, so each factor multiplies a whole column, picked by col and not by
        // row.
        for (int col = 0; col < 3; ++col) m[4 * row + col] *= t.scale[static_cast<size_t>(col)];
        m[4 * row + 3] = t.translation[static_cast<size_t>(row)];
    }
    return m;
}

MatrixParts splitMatrix(const Matrix4d& m) {
    MatrixParts p;
    p.translation = matrixTranslation(m);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) p.block[4 * row + col] = m[4 * row + col];
    for (int col = 0; col < 3; ++col) {
        const double* b = p.block.data();
        p.scale[static_cast<size_t>(col)] =
            std::sqrt(b[col] * b[col] + b[4 + col] * b[4 + col] + b[8 + col] * b[8 + col]);
    }
    // Column lengths cannot show a mirror, so one sign flips here and the division below carries
    // it into the block: diag(2, -3, 4) gives scale (-2, 3, 4) and block diag(-1, -1, 1).
    if (determinant3(p.block) < 0) p.scale[0] = -p.scale[0];
    for (int col = 0; col < 3; ++col) {
        const double s = p.scale[static_cast<size_t>(col)];
        // fabs is needed because the x scale may be negative by now.
        if (std::fabs(s) < 1e-12) continue;
        for (int row = 0; row < 3; ++row) p.block[4 * row + col] /= s;
    }
    return p;
}

Transformd decompose(const Matrix4d& m) {
    const MatrixParts p = splitMatrix(m);
    Transformd t;
    t.translation = p.translation;
    t.scale = p.scale;
    const bool zeroScale =
        std::fabs(p.scale[0]) < 1e-12 || std::fabs(p.scale[1]) < 1e-12 || std::fabs(p.scale[2]) < 1e-12;
    t.rotation = zeroScale ? Quatd{1, 0, 0, 0} : quatFromRotation(p.block);
    return t;
}

double decompositionError(const Matrix4d& m, const Transformd& t) {
    const Matrix4d back = transformMatrix(t);
    double size = 1.0, error = 0.0;
    // Starting from 1 keeps the divisor nonzero, even for an all-zero matrix.
    for (int i = 0; i < 12; ++i) size = std::max(size, std::fabs(m[i]));
    for (int i = 0; i < 12; ++i) error = std::max(error, std::fabs(back[i] - m[i]));
    return error / size;
}
