// Double-precision rotation helpers for the conversion: quaternions (w, x, y,
// z), the rigid part of a transform, and the two Euler orders our formats
// use. The skeleton file stores a bind rotation as Rz(z) · Ry(y) · Rx(x); an
// animation key stores a rotation as Ry(y) · Rx(x) · Rz(z) (Z applied first).
#pragma once

#include <array>

#include "import/character_pose.h"

using ImportQuat = std::array<double, 4>;
using ImportEuler = std::array<double, 3>;  // angles about x, y, z, radians

ImportQuat conjugateQuat(const ImportQuat& q);
// Angle of the rotation taking a to b, radians, in [0, π].
double quatAngleBetween(const ImportQuat& a, const ImportQuat& b);

// The rotation of the upper 3x3 block (which must be a rotation) as a unit
// quaternion, and back (the matrix has no translation).
ImportQuat quatFromRotation(const ImportMatrix& m);
ImportMatrix rotationFromQuat(const ImportQuat& q);

// The nearest rotation to the upper 3x3 block (polar decomposition), with the
// translation column kept: what a transform with scale or shear becomes when
// it must be rigid. False when the block is singular or a mirror.
bool rigidPart(const ImportMatrix& m, ImportMatrix& out);

ImportMatrix translationMatrix(const ImportVec3& t);
ImportVec3 matrixTranslation(const ImportMatrix& m);
// A rigid transform's inverse (transpose of the rotation, turned translation).
ImportMatrix invertRigid(const ImportMatrix& m);

// Rz(z) · Ry(y) · Rx(x), the skeleton file's bind rotation.
ImportEuler eulerZyxFromQuat(const ImportQuat& q);
ImportQuat quatFromEulerZyx(const ImportEuler& e);
// Ry(y) · Rx(x) · Rz(z), the animation key's rotation. Of the two angle
// triples (and their 2π turns) that give q, the one nearest `previous`, so a
// track stays continuous from key to key.
ImportEuler eulerYxzFromQuat(const ImportQuat& q, const ImportEuler& previous);
ImportQuat quatFromEulerYxz(const ImportEuler& e);
