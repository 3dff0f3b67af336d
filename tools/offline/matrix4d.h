// 4x4 matrices of the offline tools in double precision. Row-major: m[4 * row
// + col]; they act on column vectors (p' = M · p), so the translation is the
// last column (m[3], m[7], m[11]) and A · B applies B first: the layout of
// the viewer's single-precision Matrix4 (math/matrix4.h).
#pragma once

#include <array>

#include "offline/vec3d.h"

using Matrix4d = std::array<double, 16>;
constexpr Matrix4d kIdentity4d{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Matrix4d multiplyMatrices(const Matrix4d& a, const Matrix4d& b);
// False (and `out` untouched) when the matrix is not finite or singular to
// double precision (a pivot under 1e-14 of its largest element).
bool invertMatrix(const Matrix4d& m, Matrix4d& out);
// A rigid transform's inverse (transpose of the rotation, turned translation);
// only right for a matrix with no scale.
Matrix4d invertRigid(const Matrix4d& m);

// Inline: the skin measures of an import apply it to every vertex at
// hundreds of times.
inline Vec3d transformPoint(const Matrix4d& m, const Vec3d& p) {
    return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
            m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}
// Rotation and scale only: the 3x3 block applied to a direction.
Vec3d transformDirection(const Matrix4d& m, const Vec3d& d);
// The determinant of the 3x3 block: negative for a mirror.
double determinant3(const Matrix4d& m);
// How far the 3x3 block B is from a rotation or a mirror: the largest element
// of B · Bᵀ - I (0 for one, up to rounding).
double orthogonalityError(const Matrix4d& m);

Matrix4d translationMatrix(const Vec3d& t);
Matrix4d scaleMatrix(const Vec3d& s);
Vec3d matrixTranslation(const Matrix4d& m);
