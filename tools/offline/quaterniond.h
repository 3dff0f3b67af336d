// Rotations of the offline tools in double precision: unit quaternions as
// plain arrays (w, x, y, z), matching Matrix4d (offline/matrix4d.h): the
// quaternion and the matrix made from it rotate a point the same way, and
// a ⊗ b applies b first. The viewer's Quaternion (math/quaternion.h) is the
// single-precision type the runtime plays.
#pragma once

#include <array>

#include "offline/matrix4d.h"
#include "offline/vec3d.h"

using Quatd = std::array<double, 4>;

// q scaled to unit length; the identity for a zero or non-finite q.
Quatd normalizedQuaternion(const Quatd& q);
Quatd multiplyQuats(const Quatd& a, const Quatd& b);
Quatd conjugateQuat(const Quatd& q);
// The angle of the rotation taking a to b, radians, in [0, π]; a and b need
// not be unit.
double quatAngleBetween(const Quatd& a, const Quatd& b);
// The shorter-arc interpolation of two rotations, both normalised first; the
// result normalised. t is not clamped.
Quatd slerpQuats(Quatd a, Quatd b, double t);

// The turn by `angle` about `axis` (any length but zero).
Quatd axisAngleQuat(const Vec3d& axis, double angle);
// The turn by `angle` about the coordinate axis 0 (x), 1 (y) or 2 (z).
Quatd axisQuat(int axis, double angle);

// The rotation of the upper 3x3 block, which must be a rotation, as a unit
// quaternion (Shepperd's method: the largest of w, x, y, z is found first, so
// a half turn, where w is near 0, keeps its precision). Nothing else of m is read.
Quatd quatFromRotation(const Matrix4d& m);
// The rotation matrix of q (normalised first), with no translation.
Matrix4d rotationFromQuat(const Quatd& q);

// The nearest rotation to the upper 3x3 block (its polar decomposition), with
// the translation column kept: what a transform with scale or shear becomes
// when it must be rigid. False (and `out` untouched) when the block is
// singular or a mirror, which no rotation is near.
bool rigidPart(const Matrix4d& m, Matrix4d& out);
