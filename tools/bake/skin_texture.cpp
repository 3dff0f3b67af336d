#include "bake/skin_texture.h"

#include <cmath>

#include "bake/fighter_parts.h"
#include "bake/figure.h"

namespace bake {

namespace {

struct Rgb {
    double r, g, b;
};

Rgb blend(const Rgb& a, const Rgb& b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }
Rgb scale(const Rgb& a, double s) { return {a.r * s, a.g * s, a.b * s}; }

// The lights are bright (ambient alone gives 75 % of the texture colour), so
// the palette is kept a little dark and saturated.
const Rgb kSkin{196, 140, 106};
const Rgb kSkinShade{170, 112, 84};
const Rgb kTop{168, 26, 30};
const Rgb kTopTrim{110, 14, 18};
const Rgb kTrousers{50, 62, 112};
const Rgb kStripe{190, 190, 186};
const Rgb kBelt{22, 22, 24};
const Rgb kHair{44, 30, 22};
const Rgb kEyeWhite{232, 228, 220};
const Rgb kIris{52, 34, 22};
const Rgb kLips{140, 62, 56};
const Rgb kWrap{228, 226, 216};
const Rgb kShoe{222, 222, 216};
const Rgb kSole{48, 48, 52};
const Rgb kShoeAccent{170, 28, 30};

// Soft inside of an ellipse: 1 in the middle, 0 outside, a short ramp at the
// edge so features are antialiased in the texture itself.
double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double q = std::sqrt(((x - cx) / rx) * ((x - cx) / rx) + ((y - cy) / ry) * ((y - cy) / ry));
    return clamp01((1.0 - q) / 0.25);
}
double band(double v, double lo, double hi, double soft) {
    return smooth(v, lo - soft, lo + soft) * (1.0 - smooth(v, hi - soft, hi + soft));
}

Rgb paintTorso(const V3& p) {
    const double y = p.y, ax = std::fabs(p.x);
    if (y < 1.0) {
        Rgb c = kTrousers;
        // Belt ends hanging from the knot in front.
        if (p.z > 0.05 && y > 0.90 && std::fabs(p.x - 0.025) < 0.014 + 0.2 * (1.0 - y)) c = kBelt;
        return c;
    }
    if (y < 1.05) {
        Rgb c = kBelt;
        if (p.z > 0.05 && ax < 0.04) c = blend(kBelt, {60, 60, 64}, 0.6);  // the knot
        return c;
    }
    // Tank top: a scooped neckline, narrow straps, open armholes.
    bool skin = y > 1.47;
    if (p.z > 0.0 && ax < 0.095 && y > 1.35 + 0.09 * (ax / 0.095) * (ax / 0.095)) skin = true;
    if (p.z <= 0.0 && ax < 0.085 && y > 1.42 + 0.05 * (ax / 0.085) * (ax / 0.085)) skin = true;
    // Armholes: an oval round each shoulder joint.
    const double hole = ((ax - 0.20) / 0.085) * ((ax - 0.20) / 0.085) + ((y - 1.45) / 0.14) * ((y - 1.45) / 0.14);
    if (hole < 1.0) skin = true;
    if (skin) return y > 1.47 ? kSkin : blend(kSkin, kSkinShade, 0.2);
    Rgb c = kTop;
    if (y < 1.085) c = kTopTrim;  // hem
    // Trim along the neckline and the armholes.
    const bool nearNeck = p.z > 0.0 && ax < 0.105 && y > 1.33 + 0.09 * (ax / 0.105) * (ax / 0.105);
    const bool nearArm = hole < 1.25;
    if (nearNeck || nearArm) c = kTopTrim;
    return c;
}

Rgb paintHead(const V3& p) {
    const double x = p.x, y = p.y, z = p.z;
    const double ax = std::fabs(x);
    Rgb c = kSkin;
    // Slightly ruddier cheeks and nose, darker jaw line.
    c = blend(c, {200, 120, 100}, 0.35 * ellipse(ax, y, 0.045, 1.635, 0.02, 0.02) * (z > 0.04 ? 1.0 : 0.0));
    c = blend(c, kSkinShade, 0.5 * (1.0 - smooth(y, 1.545, 1.585)));
    // Hair: a short crop whose line runs from the forehead down to the nape.
    const double back = clamp01((0.07 - z) / 0.13);
    const double hairline = 1.738 - 0.135 * std::pow(back, 1.2);
    double hair = smooth(y, hairline - 0.004, hairline + 0.004);
    // Sideburns in front of the ears.
    if (ax > 0.06 && z > -0.01 && z < 0.035 && y > 1.655) hair = std::fmax(hair, 1.0);
    if (hair > 0.0) c = blend(c, kHair, hair);
    if (z > 0.035) {
        for (double sx : {-1.0, 1.0}) {
            const double ex = 0.031 * sx;
            // Eyes: white, a dark iris, a dark upper lid.
            const double white = ellipse(x, y, ex, 1.672, 0.0145, 0.0075);
            c = blend(c, kEyeWhite, white);
            c = blend(c, kIris, ellipse(x, y, ex - 0.002 * sx, 1.672, 0.0068, 0.0068) * (white > 0.0 ? 1.0 : 0.0));
            c = blend(c, {40, 26, 20}, ellipse(x, y, ex, 1.6795, 0.016, 0.0025));
            // Brows, slightly arched.
            const double bx = (x - 0.032 * sx) / 0.021;
            c = blend(c, kHair, ellipse(bx, y - 0.0035 * (1.0 - bx * bx), 0.0, 1.6925, 1.0, 0.0042));
        }
        // Nostrils and the shadow under the nose.
        c = blend(c, {120, 70, 55}, 0.7 * ellipse(ax, y, 0.0085, 1.634, 0.005, 0.003));
        // Mouth.
        c = blend(c, kLips, ellipse(x, y, 0.0, 1.603, 0.023, 0.0062));
        c = blend(c, {80, 30, 28}, ellipse(x, y, 0.0, 1.603, 0.021, 0.0016));
    }
    // Inner ear.
    if (ax > 0.07 && z < 0.015 && z > -0.03) c = blend(c, kSkinShade, 0.6 * band(y, 1.635, 1.685, 0.006));
    return c;
}

Rgb paintArm(double d, double length) {
    Rgb c = kSkin;
    // Hand wraps over the wrist.
    if (d > length - 0.075) {
        c = kWrap;
        if (std::fmod((d - (length - 0.075)) / 0.018, 1.0) < 0.12) c = scale(kWrap, 0.85);
    }
    return c;
}

Rgb paintHand(double d, double theta) {
    // Wraps cover the palm up to the knuckles; the curled fingers are bare,
    // with a crease between each.
    if (d < 0.085) {
        Rgb c = kWrap;
        if (std::fmod(d / 0.02, 1.0) < 0.12) c = scale(kWrap, 0.85);
        return c;
    }
    Rgb c = blend(kWrap, kSkin, smooth(d, 0.085, 0.095));
    const double across = std::sin(theta);  // along the width of the hand
    const double f = std::fmod((across + 1.0) / 2.0 * 4.0, 1.0);
    if (d > 0.10 && (f < 0.1 || f > 0.9)) c = blend(c, kSkinShade, 0.8);
    return c;
}

Rgb paintLeg(const Sweep& s, const V3& p, double d, double length) {
    const SweepFrame f = sweepFrame(s);
    const V3 axisPoint = s.start + d * f.axis;
    const V3 r = p - axisPoint;
    const double outward = r.x * sideSign(static_cast<Side>(s.side));
    const double radius = std::sqrt(r.x * r.x + r.z * r.z);
    Rgb c = kTrousers;
    // A stripe down the outer seam.
    if (radius > 0.0 && outward / radius > 0.93) c = kStripe;
    // Cuffs.
    if (d > length - 0.07) c = scale(kTrousers, 0.8);
    return c;
}

Rgb paintShoe(const Sweep& s, const V3& p) {
    const V3 ankle = figureBones()[foot(static_cast<Side>(s.side))].joint;
    if (p.y < 0.022) return kSole;
    Rgb c = kShoe;
    const double dz = p.z - ankle.z, dx = std::fabs(p.x - ankle.x);
    // Laces on top of the instep.
    if (dx < 0.016 && dz > 0.0 && dz < 0.12 && p.y > 0.05 && std::fmod(dz / 0.02, 1.0) < 0.45) c = {150, 150, 150};
    // A stripe along each side.
    if (dx > 0.035 && band(p.y - (0.03 + 0.25 * (dz + 0.06)), -0.006, 0.006, 0.002) > 0.5 && dz > -0.06 && dz < 0.12)
        c = kShoeAccent;
    if (p.y < 0.03) c = blend(c, kSole, 0.5);
    return c;
}

Rgb paint(const Sweep& s, const V3& p, double d, double theta, double length) {
    switch (s.kind) {
        case PartKind::Torso: return paintTorso(p);
        case PartKind::Head: return paintHead(p);
        case PartKind::Arm: return paintArm(d, length);
        case PartKind::Hand: return paintHand(d, theta);
        case PartKind::Thumb: return kSkin;
        case PartKind::Leg: return paintLeg(s, p, d, length);
        case PartKind::Shoe: return paintShoe(s, p);
    }
    return kSkin;
}

uint8_t toByte(double v) {
    const double c = v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v);
    return static_cast<uint8_t>(std::lround(c));
}

}  // namespace

RgbImage paintFighterSkin() {
    const int size = kSkinTextureSize;
    RgbImage image(size, size);
    // Unused texels: a neutral grey, so a stray coordinate shows up.
    for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = 128;
    for (const Sweep& s : fighterParts()) {
        const SweepFrame f = sweepFrame(s);
        for (int py = s.cellY; py < s.cellY + s.cellH; ++py) {
            const double t = 1.0 - (py + 0.5) / size;
            const double along = clamp01((t - s.rect.t0) / (s.rect.t1 - s.rect.t0));
            const double d = along * f.length;
            for (int px = s.cellX; px < s.cellX + s.cellW; ++px) {
                const double u = clamp01(((px + 0.5) / size - s.rect.u0) / (s.rect.u1 - s.rect.u0));
                const V3 p = sweepPoint(s, f, d, thetaOfU(u));
                const Rgb c = paint(s, p, d, thetaOfU(u), f.length);
                uint8_t* out = image.at(px, py);
                out[0] = toByte(c.r);
                out[1] = toByte(c.g);
                out[2] = toByte(c.b);
            }
        }
    }
    return image;
}

}  // namespace bake
