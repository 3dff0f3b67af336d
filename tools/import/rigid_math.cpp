/*
 * Converts rotations between matrices, quaternions and two Euler orders, and reduces a general
 * matrix to a rotation with a translation. Matrices are row-major with the translation in elements
 * 3, 7 and 11, quaternions store the scalar part first, and angles are in radians, indexed by axis
 * whatever order they are applied in. quatFromRotation and invertRigid expect a block without
 * scale or shear, which is what rigidPart produces. Both Euler extractions go through
 * rotationFromQuat and read their angles from the matrix.
 */
#include "import/rigid_math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Determinant of the upper-left 3x3 block: zero means that the axes are flattened, negative that
// they are mirrored.
double det3(const ImportMatrix& m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// The angle plus the whole turn that brings it nearest `near`.
double nearestTurn(double angle, double near) { return angle + 2.0 * kPi * std::round((near - angle) / (2.0 * kPi)); }

// Axis is 0, 1 or 2 for x, y or z. A quaternion holds half the angle, so a half turn about x is
// (0, 1, 0, 0).
ImportQuat axisQuat(int axis, double angle) {
    ImportQuat q{std::cos(angle / 2), 0, 0, 0};
    q[1 + axis] = std::sin(angle / 2);
    return q;
}

}  // namespace

// Equals the inverse only for a quaternion of length 1, which is why quatAngleBetween normalises
// first.
ImportQuat conjugateQuat(const ImportQuat& q) { return {q[0], -q[1], -q[2], -q[3]}; }

double quatAngleBetween(const ImportQuat& a, const ImportQuat& b) {
    // atan2 of the difference rotation's parts: exact for tiny angles, where
    // acos of a dot product near 1 is not.
    const ImportQuat d = multiplyQuats(conjugateQuat(normalizedQuaternion(a)), normalizedQuaternion(b));
    const double v = std::sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    // A quaternion and its negative are the same rotation, so the sign of the scalar part is
    // dropped. The result lies between 0 and pi: a difference of (-1, 0, 0, 0) gives 0, not a full
    // turn.
    return 2.0 * std::atan2(v, std::fabs(d[0]));
}

// Each branch first computes a component that is certain not to be small, and s is four times that
// component, so the divisions stay accurate. A half turn about x has the diagonal 1, -1, -1 and a
// trace of -1; the second branch gets s = 4 and returns (0, 1, 0, 0).
ImportQuat quatFromRotation(const ImportMatrix& m) {
    const double m00 = m[0], m01 = m[1], m02 = m[2];
    const double m10 = m[4], m11 = m[5], m12 = m[6];
    const double m20 = m[8], m21 = m[9], m22 = m[10];
    const double trace = m00 + m11 + m22;
    ImportQuat q;
    if (trace > 0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {0.25 * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        q = {(m21 - m12) / s, 0.25 * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25 * s, (m12 + m21) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25 * s};
    }
    return normalizedQuaternion(q);
}

// Sets only the rotation and relies on a default ImportTransform having no translation and a scale
// of one.
ImportMatrix rotationFromQuat(const ImportQuat& q) {
    ImportTransform t;
    t.rotation = q;
    return transformMatrix(t);
}

// Finds the rotation closest to the 3x3 block and keeps the translation unchanged. The output must
// not be the same matrix as the input, because the translation is read from m after out has been
// overwritten. When the result is false, out has not been written.
bool rigidPart(const ImportMatrix& m, ImportMatrix& out) {
    ImportMatrix r = kImportIdentity;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[4 * row + col] = m[4 * row + col];
    // Refuses flattened and mirrored blocks, which no rotation can stand for: a diagonal of -1, 1,
    // 1 has determinant -1. Written as a negation so that NaN is refused too.
    if (!(det3(r) > 1e-300)) return false;
    // Already a rotation (the usual case): no iteration needed.
    {
        const ImportMatrix rt = [&] {
            ImportMatrix t = kImportIdentity;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) t[4 * row + col] = r[4 * col + row];
            return t;
        }();
        // A block times its transpose is the identity exactly when its rows are perpendicular and
        // of length 1. A uniform scale of 2 gives 4 on the diagonal, a deviation of 3, and goes on
        // to the iteration.
        const ImportMatrix product = multiplyMatrices(r, rt);
        double worst = 0.0;
        for (int i = 0; i < 16; ++i) worst = std::max(worst, std::fabs(product[i] - kImportIdentity[i]));
        if (worst < 1e-12) {
            out = rotationFromQuat(quatFromRotation(r));
            out[3] = m[3];
            out[7] = m[7];
            out[11] = m[11];
            return true;
        }
    }
    // Newton iteration towards the orthogonal polar factor: R = (R + R^-T) / 2.
    for (int iteration = 0; iteration < 60; ++iteration) {
        ImportMatrix inverse;
        if (!invertMatrix(r, inverse)) return false;
        double change = 0.0;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // Swapping row and column in the index reads the inverse transposed. A uniform
                // scale of 2 goes to 1.25, then 1.025, then about 1.0003, with the error roughly
                // squared at each step. A pure rotation equals its inverse transpose and stays
                // put.
                const double next = 0.5 * (r[4 * row + col] + inverse[4 * col + row]);
                change = std::max(change, std::fabs(next - r[4 * row + col]));
                r[4 * row + col] = next;
            }
        // The limit of 60 rounds ends the loop if rounding keeps some entry moving by more than
        // this; the last block is then used as it is.
        if (change < 1e-14) break;
    }
    // Exact rotation from the converged block, with the translation kept.
    out = rotationFromQuat(quatFromRotation(r));
    out[3] = m[3];
    out[7] = m[7];
    out[11] = m[11];
    return true;
}

ImportMatrix translationMatrix(const ImportVec3& t) {
    ImportMatrix m = kImportIdentity;
    m[3] = t[0];
    m[7] = t[1];
    m[11] = t[2];
    return m;
}

ImportVec3 matrixTranslation(const ImportMatrix& m) { return {m[3], m[7], m[11]}; }

// The inverse of a rotation is its transpose, which makes this cheaper than a general inversion
// but valid only without scale: a scale of 2 would stay 2 instead of becoming 0.5.
ImportMatrix invertRigid(const ImportMatrix& m) {
    ImportMatrix r = kImportIdentity;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[4 * row + col] = m[4 * col + row];
    // The translation has to go through the transposed rotation before it is negated, because the
    // inverse moves first and turns afterwards.
    const ImportVec3 t = transformDirection(r, matrixTranslation(m));
    r[3] = -t[0];
    r[7] = -t[1];
    r[11] = -t[2];
    return r;
}

ImportEuler eulerZyxFromQuat(const ImportQuat& q) {
    const ImportMatrix m = rotationFromQuat(q);
    // Element 8 is minus the sine of y. Rounding can push it just past 1, where asin would return
    // NaN, hence the clamp.
    const double sinY = std::clamp(-m[8], -1.0, 1.0);
    const double y = std::asin(sinY);
    // Near a quarter turn about y the cosine of y vanishes, and both arguments of the atan2 calls
    // for x and z go to zero with it. With x set to 0, elements 1 and 5 still hold z.
    if (std::fabs(sinY) > 1.0 - 1e-12) {
        // Gimbal lock: x and z turn about one axis; put it all on z.
        return {0.0, y, std::atan2(-m[1], m[5])};
    }
    return {std::atan2(m[9], m[10]), y, std::atan2(m[4], m[0])};
}

// The rightmost factor acts first, so this turns about x, then y, then z. It is the counterpart of
// eulerZyxFromQuat.
ImportQuat quatFromEulerZyx(const ImportEuler& e) {
    return multiplyQuats(multiplyQuats(axisQuat(2, e[2]), axisQuat(1, e[1])), axisQuat(0, e[0]));
}

// Turns about z first, then x, then y, though the angles are still passed in the order x, y, z.
ImportQuat quatFromEulerYxz(const ImportEuler& e) {
    return multiplyQuats(multiplyQuats(axisQuat(1, e[1]), axisQuat(0, e[0])), axisQuat(2, e[2]));
}

// Returns the angles closest to the previous ones, so that a track converted key by key, each
// result passed on to the next call, does not jump. With y at 179 degrees before and -179 now, the
// result is 181.
ImportEuler eulerYxzFromQuat(const ImportQuat& q, const ImportEuler& previous) {
    const ImportMatrix m = rotationFromQuat(q);
    const double sinX = std::clamp(-m[6], -1.0, 1.0);
    const double x = std::asin(sinX);
    ImportEuler a;
    if (std::fabs(sinX) > 1.0 - 1e-12) {
        // Gimbal lock: y and z turn about one axis; keep z where it was.
        const double z = previous[2];
        // Undoing z on the right leaves a turn about x followed by one about y. Element 0 is then
        // the cosine of y and element 1 its sine times the sine of x, hence the sign.
        const ImportMatrix n = multiplyMatrices(m, rotationFromQuat(axisQuat(2, -z)));
        const double y = std::atan2(n[1] * (sinX > 0 ? 1.0 : -1.0), n[0]);
        a = {x, y, z};
    } else {
        a = {x, std::atan2(m[2], m[10]), std::atan2(m[4], m[5])};
    }
    // The second set of angles that gives the same rotation. The asin above keeps x within a
    // quarter turn, so only this set can follow a joint that bends further.
    const ImportEuler b{kPi - a[0], a[1] + kPi, a[2] + kPi};
    auto settle = [&](ImportEuler e) {
        // Adding whole turns to an angle does not change the rotation, so each one can be moved on
        // its own.
        for (int i = 0; i < 3; ++i) e[i] = nearestTurn(e[i], previous[i]);
        return e;
    };
    const ImportEuler ea = settle(a), eb = settle(b);
    auto distance = [&](const ImportEuler& e) {
        return std::fabs(e[0] - previous[0]) + std::fabs(e[1] - previous[1]) + std::fabs(e[2] - previous[2]);
    };
    // With (85, 0, 0) degrees before and a turn of 95 about x now, the first set is (85, 180,
    // 180), 360 degrees away, and the second settles to (95, 0, 0), only 10 away. A tie keeps the
    // first set.
    return distance(eb) < distance(ea) ? eb : ea;
}
