// A joint's transform as translation, rotation and scale, T · R · S (scale
// applies first), and the one way a matrix is taken apart into them. Same
// conventions as offline/matrix4d.h and offline/quaterniond.h.
#pragma once

#include "offline/matrix4d.h"
#include "offline/quaterniond.h"
#include "offline/vec3d.h"

struct Transformd {
    Vec3d translation{0, 0, 0};
    Quatd rotation{1, 0, 0, 0};  // w, x, y, z; may be slightly non-unit as a source stores it
    Vec3d scale{1, 1, 1};
};

// T · R · S with the rotation normalised first.
Matrix4d transformMatrix(const Transformd& t);

// A matrix taken apart as m = T · B · S:
// - translation: the last column;
// - scale: the lengths of the 3x3 block's columns, the x one negative when
//   the block mirrors (its determinant is negative), so B never does;
// - block: the 3x3 block with each column divided by its scale (a column
//   shorter than 1e-12 is left as it is), no translation. B is a rotation
//   exactly when m has no shear and no zero scale; callers that must
//   refuse those check B's columns, and callers that must not fail take
//   rigidPart(B).
struct MatrixParts {
    Vec3d translation{0, 0, 0};
    Vec3d scale{1, 1, 1};
    Matrix4d block = kIdentity4d;
};
MatrixParts splitMatrix(const Matrix4d& m);

// The nearest T · R · S to m: splitMatrix with B read as a rotation (the
// identity when a scale is zero, where B holds no rotation).
Transformd decompose(const Matrix4d& m);
// How far T · R · S is from m (what shear or a zero scale loses), as the
// largest difference of the top three rows relative to m's largest number
// there (at least 1).
double decompositionError(const Matrix4d& m, const Transformd& t);
