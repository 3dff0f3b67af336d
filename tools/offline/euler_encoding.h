// The Euler angles our two file formats store rotations as, radians, and the
// rotations they mean (the loaders build the same ones in single precision):
// - a skeleton file's bind rotation (skeleton/skel_format.h) is
//   Rz(z) · Ry(y) · Rx(x), X applied first, as Quaternion::setEuler builds it;
// - an animation file's key rotation (animation/anim_format.h) is
//   Ry(y) · Rx(x) · Rz(z), Z applied first.
// Every offline writer of either format encodes through these.
#pragma once

#include <array>

#include "offline/matrix4d.h"
#include "offline/quaterniond.h"

using Euler = std::array<double, 3>;  // angles about x, y, z, radians

// The skeleton file's bind rotation. At gimbal lock (y = ±90°, where x and z
// turn about one axis) all of that turn goes on z and x is 0.
Euler eulerZyxFromQuat(const Quatd& q);
Quatd quatFromEulerZyx(const Euler& e);

// The animation key's rotation. Of the two angle triples (and their 2π turns)
// that give the rotation, the one nearest `previous`, so a track stays
// continuous from key to key (a track's first key passes {0, 0, 0}). At
// gimbal lock (x = ±90°, where y and z turn about one axis) z stays where
// `previous` has it and y takes the turn. The matrix forms read the 3x3
// block, which must be a rotation.
Euler eulerYxzFromQuat(const Quatd& q, const Euler& previous);
Euler eulerYxzFromRotation(const Matrix4d& rotation, const Euler& previous);
// The principal triple alone, for keys encoded one by one: x in [-90°, 90°],
// y and z in [-180°, 180°]; at gimbal lock z is 0. The player interpolates
// the rotations, not the angles, so either form plays the same motion.
Euler eulerYxzFromRotation(const Matrix4d& rotation);
// The rotation of a key: the three axis matrices multiplied out in 3x3,
// (Ry · Rx) · Rz, so an author who builds poses from key angles gets the
// same bits on every machine.
Matrix4d rotationFromEulerYxz(const Euler& e);
Quatd quatFromEulerYxz(const Euler& e);
