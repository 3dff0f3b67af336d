/*
 * Builds affine transforms and multiplies them through one shared row-by-column loop. The rotation
 * and translation setters start from the identity and overwrite just the elements that differ, so
 * earlier contents are lost. The in-place products first copy the old elements to the stack, while
 * setProduct writes straight into its target.
 */
#include "math/matrix4.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// out = a · b, written element by element; out must alias neither operand.
inline void multiplyInto(float* out, const float* a, const float* b) {
    for (int r = 0; r < 4; ++r) {
        const float* ar = a + 4 * r;
        for (int c = 0; c < 4; ++c) {
            out[4 * r + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c] + ar[3] * b[12 + c];
        }
    }
}

}  // namespace

void Matrix4::set(const float src[16]) { std::memcpy(m, src, sizeof(m)); }

void Matrix4::setIdentity() {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof(m));
}

void Matrix4::transpose() {
    std::swap(m[1], m[4]);
    std::swap(m[2], m[8]);
    std::swap(m[3], m[12]);
    std::swap(m[6], m[9]);
    std::swap(m[7], m[13]);
    std::swap(m[11], m[14]);
}

void Matrix4::setRotationX(float a) {
    setIdentity();
    const float c = std::cos(a), s = std::sin(a);
    m[5] = c;
    m[6] = -s;
    m[9] = s;
    m[10] = c;
}

void Matrix4::setRotationY(float a) {
    setIdentity();
    const float c = std::cos(a), s = std::sin(a);
    m[0] = c;
    m[2] = s;
    m[8] = -s;
    m[10] = c;
}

void Matrix4::setRotationZ(float a) {
    setIdentity();
    const float c = std::cos(a), s = std::sin(a);
    m[0] = c;
    m[1] = -s;
    m[4] = s;
    m[5] = c;
}

// Each postMultiply appends on the right, giving I · Rz · Ry · Rx. With ax = az = 90° and ay = 0,
// (0, 1, 0) goes to (0, 0, 1) and stays there; the reverse order would give (-1, 0, 0).
void Matrix4::setEuler(float ax, float ay, float az) {
    Matrix4 rx, ry, rz;
    rx.setRotationX(ax);
    ry.setRotationY(ay);
    rz.setRotationZ(az);
    setIdentity();
    postMultiply(rz);
    postMultiply(ry);
    postMultiply(rx);
}

void Matrix4::setTranslation(float tx, float ty, float tz) {
    setIdentity();
    m[3] = tx;
    m[7] = ty;
    m[11] = tz;
}

void Matrix4::setScale(float sx, float sy, float sz) {
    // Clearing is enough here because the whole diagonal, m[15] included, is written below.
    std::memset(m, 0, sizeof(m));
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
    m[15] = 1.0f;
}

void Matrix4::preMultiply(const Matrix4& a) {
    float old[16];
    // Every result row reads all rows of the old matrix, so writing in place would corrupt the
    // later rows.
    std::memcpy(old, m, sizeof(m));
    multiplyInto(m, a.m, old);
}

void Matrix4::postMultiply(const Matrix4& b) {
    float old[16];
    std::memcpy(old, m, sizeof(m));
    multiplyInto(m, old, b.m);
}

void Matrix4::setProduct(const Matrix4& a, const Matrix4& b) { multiplyInto(m, a.m, b.m); }
