/*
 * Does the products, inverses and checks on row-major 4x4 matrices for the offline tools, as free
 * functions that share no state. invertMatrix takes a general matrix and reports failure, while
 * invertRigid only transposes and checks nothing, so its caller must know the matrix is rigid.
 * determinant3 and orthogonalityError read just the 3x3 block; together they tell a rotation from
 * a mirror and from a scaled or sheared block.
 */
#include "offline/matrix4d.h"

#include <algorithm>
#include <cmath>

Matrix4d multiplyMatrices(const Matrix4d& a, const Matrix4d& b) {
    Matrix4d r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[4 * row + k] * b[4 * k + col];
            r[4 * row + col] = sum;
        }
    return r;
}

bool invertMatrix(const Matrix4d& m, Matrix4d& out) {
    // Gauss-Jordan elimination with partial pivoting on [m | I]. A pivot this
    // small beside the largest element is what rounding leaves of a singular
    // matrix: dividing by it would give an "inverse" of noise near 1e15.
    double largest = 0.0;
    for (double v : m) largest = std::max(largest, std::fabs(v));
    // The limit scales with the matrix, so units do not matter: a largest element of 1000 gives
    // 1e-11. An all-zero matrix gives 0, which the strict comparison below still rejects.
    const double tiny = largest * 1e-14;
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? m[4 * r + c] : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        const double p = a[pivot][col];
        if (!std::isfinite(p) || !(std::fabs(p) > tiny) || std::fabs(p) < 1e-300) return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        for (int c = 0; c < 8; ++c) a[col][c] /= p;
        // Clearing the column above the pivot as well as below it turns the left half into I, so
        // the right half is the inverse without back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            if (f == 0.0) continue;
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    Matrix4d r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            r[4 * row + col] = a[row][col + 4];
            // A NaN outside the pivot row loses every comparison in the pivot search and spreads
            // through the elimination instead, so the result needs its own check before out is
            // written.
            if (!std::isfinite(r[4 * row + col])) return false;
        }
    out = r;
    return true;
}

Matrix4d invertRigid(const Matrix4d& m) {
    Matrix4d r = kIdentity4d;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[4 * row + col] = m[4 * col + row];
    // Here r holds only the transposed rotation, which must be in place before t is turned. For a
    // 90° turn about z with translation (1, 0, 0), t is (0, -1, 0) and the inverse's translation
    // (0, 1, 0).
    const Vec3d t = transformDirection(r, matrixTranslation(m));
    r[3] = -t[0];
    r[7] = -t[1];
    r[11] = -t[2];
    return r;
}

Vec3d transformDirection(const Matrix4d& m, const Vec3d& d) {
    return {m[0] * d[0] + m[1] * d[1] + m[2] * d[2], m[4] * d[0] + m[5] * d[1] + m[6] * d[2],
            m[8] * d[0] + m[9] * d[1] + m[10] * d[2]};
}

double determinant3(const Matrix4d& m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

double orthogonalityError(const Matrix4d& m) {
    // The fourth row and column stay those of the identity, so translation adds no error. A
    // uniform scale of 2 gives 4 - 1 = 3.
    Matrix4d block = kIdentity4d, transposed = kIdentity4d;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            block[4 * row + col] = m[4 * row + col];
            transposed[4 * row + col] = m[4 * col + row];
        }
    const Matrix4d product = multiplyMatrices(block, transposed);
    double worst = 0.0;
    for (int i = 0; i < 16; ++i) worst = std::max(worst, std::fabs(product[i] - kIdentity4d[i]));
    return worst;
}

Matrix4d translationMatrix(const Vec3d& t) {
    Matrix4d m = kIdentity4d;
    m[3] = t[0];
    m[7] = t[1];
    m[11] = t[2];
    return m;
}

Matrix4d scaleMatrix(const Vec3d& s) {
    Matrix4d m = kIdentity4d;
    m[0] = s[0];
    m[5] = s[1];
    m[10] = s[2];
    return m;
}

Vec3d matrixTranslation(const Matrix4d& m) { return {m[3], m[7], m[11]}; }
