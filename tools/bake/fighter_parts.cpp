/*
 * Describes the fighter's surface as twelve separate tubes that overlap at the joints instead of
 * forming one welded mesh. Each builder sets an axis, ring counts, dome lengths, an atlas cell and
 * two closures: section turns a distance d along the axis, an angle theta and a scale k into an
 * outline point, and weights turns a surface point and its d into bone influences. The closures
 * outlive the builder that makes them, so they may hold only copies or refer to function statics.
 * fighterParts collects the results into one shared list.
 */
#include "bake/fighter_parts.h"

#include <algorithm>
#include <cmath>

#include "bake/figure.h"

namespace bake {

// Multiplies, for each bone, a rise across the transition before it by a fall across the one after
// it; the first bone has only the fall, the last only the rise. There must be one transition fewer
// than bones, in ascending order and with ranges that do not overlap, for the weights to sum to 1.
// With three bones and a point halfway through two overlapping blends, they would be 0.5, 0.25 and
// 0.5, which is 1.25 in all.
Influences chainWeights(double d, const std::vector<int>& bones, const std::vector<std::array<double, 2>>& transitions) {
    Influences out;
    const size_t n = bones.size();
    for (size_t k = 0; k < n; ++k) {
        double w = 1.0;
        if (k > 0) w *= smooth(d, transitions[k - 1][0] - transitions[k - 1][1], transitions[k - 1][0] + transitions[k - 1][1]);
        if (k + 1 < n) w *= 1.0 - smooth(d, transitions[k][0] - transitions[k][1], transitions[k][0] + transitions[k][1]);
        // Bones out of reach are left out, so away from the transitions the list holds a single
        // bone of weight 1.
        if (w > 0.0) out.push_back({bones[k], w});
    }
    return out;
}

namespace {

const V3& joint(int b) { return figureBones()[b].joint; }

// Distance of point p along the sweep axis from its start.
double along(const Sweep& s, const V3& p) { return dot(p - s.start, normalized(s.end - s.start)); }

// Moves a share of one bone's weight to other bones.
void shift(Influences& w, int from, const std::vector<Influence>& to, double share) {
    // Leaving early keeps targets of weight zero from being appended.
    if (share <= 0.0) return;
    for (Influence& i : w) {
        if (i.bone != from) continue;
        // Held by value because the push_back below may reallocate w and leave i dangling; for the
        // same reason the function returns before the outer loop could advance. The total weight
        // is kept only when the weights in to sum to 1. If from is not in the list, nothing
        // changes.
        const double moved = i.weight * share;
        i.weight -= moved;
        for (const Influence& t : to) {
            auto it = std::find_if(w.begin(), w.end(), [&](const Influence& x) { return x.bone == t.bone; });
            if (it != w.end()) it->weight += moved * t.weight;
            else w.push_back({t.bone, moved * t.weight});
        }
        return;
    }
}

// Atlas cell in pixels (x, y from the image's top-left, w, h); the sweep's
// texture rectangle lies 3 pixels inside it so linear filtering near its
// border still reads the part's own paint.
void place(Sweep& s, int x, int y, int w, int h) {
    const double size = kSkinTextureSize, inset = 3.0;
    s.cellX = x; s.cellY = y; s.cellW = w; s.cellH = h;
    // For the torso's cell (0, 0, 256, 256) this gives u from 3/512 to 253/512 and t from 259/512
    // to 509/512.
    s.rect.u0 = (x + inset) / size;
    s.rect.u1 = (x + w - inset) / size;
    // Image rows grow downwards, t grows upwards.
    s.rect.t1 = 1.0 - (y + inset) / size;
    s.rect.t0 = 1.0 - (y + h - inset) / size;
}

double clampTo(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

Sweep torso() {
    Sweep s;
    s.name = "torso";
    s.kind = PartKind::Torso;
    s.start = {0.0, 0.80, 0.0};
    s.end = {0.0, 1.66, 0.0};
    s.front = {0, 0, 1};
    s.around = 24;
    s.capRingsStart = 3; s.midRings = 20; s.capRingsEnd = 2;
    s.capStart = 0.08; s.capEnd = 0.04;
    // Must equal the distance from start to end, 1.66 − 0.80, since the section closure measures
    // the end dome from it.
    const double L = 0.86;
    // Keys at heights y, stored as distances y − 0.80 from the start.
    static const Curve a{{0.08, 0.150}, {0.14, 0.176}, {0.20, 0.172}, {0.25, 0.156}, {0.32, 0.142}, {0.40, 0.150},
                         {0.48, 0.170}, {0.55, 0.184}, {0.61, 0.186}, {0.645, 0.176}, {0.67, 0.148}, {0.69, 0.105},
                         {0.71, 0.068}, {0.74, 0.057},
                         {0.82, 0.054}};
    static const Curve b{{0.08, 0.100}, {0.14, 0.118}, {0.20, 0.114}, {0.25, 0.103}, {0.32, 0.097}, {0.40, 0.103},
                         {0.48, 0.114}, {0.55, 0.117}, {0.61, 0.106}, {0.66, 0.088}, {0.70, 0.066}, {0.74, 0.056},
                         {0.82, 0.054}};
    static const Curve cz{{0.08, -0.006}, {0.14, -0.014}, {0.20, -0.006}, {0.25, 0.0}, {0.32, 0.004}, {0.40, 0.006},
                          {0.48, 0.010}, {0.55, 0.007}, {0.61, 0.0}, {0.66, -0.012}, {0.70, -0.018}, {0.82, -0.012}};
    // Exponent of the outline: 2 is a plain ellipse, larger values are boxier. The trunk is
    // squarish and the neck becomes round.
    static const Curve n{{0.08, 2.4}, {0.20, 2.7}, {0.55, 2.7}, {0.64, 2.4}, {0.70, 2.0}};
    s.section = [L, capS = s.capStart, capE = s.capEnd](double d, double theta, double k, double& x, double& y) {
        // The curves are read only between the domes, here for d from 0.08 to 0.82. Inside a dome
        // the outline keeps its last size and k alone shrinks it.
        const double dd = clampTo(d, capS, L - capE);
        double px, py;
        superellipse(theta, a(dd), b(dd), n(dd), px, py);
        x = k * px;
        // k does not scale cz, so a dome closes onto the shifted centre and not onto the bare
        // axis.
        y = cz(dd) + k * py;
    };
    s.weights = [](const V3& p, double d) {
        const double y = 0.80 + d;
        // The transitions are heights, so the 0.80 above has to match s.start. From 1.62 up the
        // neck follows the head bone alone and moves with the head sweep around it.
        Influences w = chainWeights(y, {kPelvis, kSpine, kChest, kNeck, kHead},
                                    {{1.05, 0.04}, {1.22, 0.05}, {1.475, 0.03}, {1.60, 0.02}});
        // Both fades below start away from x = 0, so points on the centre line are given to
        // neither side and the switch from left to right makes no seam.
        const double ax = std::fabs(p.x);
        const bool left = p.x >= 0.0;
        // The top of the shoulders follows the collar bones and a little of
        // the upper arms.
        const double shoulder = smooth(ax, 0.09, 0.19) * smooth(y, 1.30, 1.42);
        // Where shoulder is 1, a point wholly on the chest gives away 0.8 of its weight: 0.52 goes
        // to the collar bone, 0.28 to the upper arm, and 0.2 stays.
        shift(w, kChest, {{left ? kClavicleL : kClavicleR, 0.65}, {left ? kUpperArmL : kUpperArmR, 0.35}},
              0.8 * shoulder);
        // The seat and the groin stretch with the thighs.
        const double hip = smooth(ax, 0.02, 0.12) * (1.0 - smooth(y, 0.86, 1.0));
        // At most half of the pelvis weight moves, so the seat follows a raised thigh only part of
        // the way.
        shift(w, kPelvis, {{left ? kThighL : kThighR, 1.0}}, 0.5 * hip);
        return w;
    };
    place(s, 0, 0, 256, 256);
    return s;
}

Sweep head() {
    Sweep s;
    s.name = "head";
    s.kind = PartKind::Head;
    s.start = {0.0, 1.535, -0.005};
    s.end = {0.0, 1.805, -0.005};
    s.front = {0, 0, 1};
    s.around = 28;
    s.capRingsStart = 3; s.midRings = 13; s.capRingsEnd = 4;
    s.capStart = 0.05; s.capEnd = 0.09;
    const double L = 0.27;
    // Heights y − 1.535.
    static const Curve a{{0.05, 0.050}, {0.085, 0.060}, {0.125, 0.071}, {0.165, 0.076}, {0.18, 0.076}};
    static const Curve b{{0.05, 0.066}, {0.085, 0.082}, {0.125, 0.095}, {0.165, 0.100}, {0.18, 0.099}};
    static const Curve cz{{0.05, 0.022}, {0.085, 0.014}, {0.125, 0.006}, {0.165, 0.0}, {0.18, -0.002}};
    s.section = [L, capS = s.capStart, capE = s.capEnd](double d, double theta, double k, double& x, double& y) {
        const double dd = clampTo(d, capS, L - capE);
        // Uses d and not dd, so the face features keep their true heights inside the domes; the
        // chin begins in the lower dome, which ends at 1.585, and the skull bump runs into the
        // upper one, which starts at 1.715.
        const double h = 1.535 + d;  // height of this ring
        double px, py;
        superellipse(theta, a(dd), b(dd), 2.2, px, py);
        double r = 1.0;
        const double front = std::cos(theta - 0.5 * kPi);  // 1 on the face's centre line
        // remainder wraps the difference to at most half a turn, so the angle is right on both
        // sides of theta = 0. For theta = 1.9 pi the difference of 1.4 pi becomes −0.6 pi, an
        // angle of 0.6 pi from the face's centre line.
        const double faceAngle = std::fabs(std::remainder(theta - 0.5 * kPi, 2.0 * kPi));
        const double sideAngle = std::fmin(std::fabs(std::remainder(theta, 2.0 * kPi)),
                                           std::fabs(std::remainder(theta - kPi, 2.0 * kPi)));
        // Nose: a narrow ridge on the centre line between the eyes and the mouth.
        r += 0.20 * bump(h, 1.628, 1.688) * std::fmax(0.0, 1.0 - faceAngle / 0.20) * (h < 1.675 ? 1.0 : 0.6);
        // Chin: the jaw's front stands out below the mouth.
        r += 0.10 * bump(h, 1.540, 1.600) * std::fmax(0.0, 1.0 - faceAngle / 0.55);
        // Brow ridge.
        r += 0.035 * bump(h, 1.685, 1.715) * std::fmax(0.0, 1.0 - faceAngle / 0.7);
        // Ears on both sides, slightly behind the middle.
        r += 0.16 * bump(h, 1.625, 1.695) * std::fmax(0.0, 1.0 - sideAngle / 0.22);
        // Back of the skull.
        r += 0.04 * bump(h, 1.66, 1.78) * std::fmax(0.0, -front);
        // r scales the outline about its centre: a point 0.10 in front of it moves to 0.11 when r
        // is 1.1.
        x = k * r * px;
        y = cz(dd) + k * r * py;
    };
    s.weights = [](const V3&, double d) {
        return chainWeights(1.535 + d, {kNeck, kHead}, {{1.575, 0.025}});
    };
    place(s, 256, 0, 256, 128);
    return s;
}

Sweep arm(Side side) {
    const double sg = sideSign(side);
    Sweep s;
    s.name = side == kLeft ? "arm_l" : "arm_r";
    s.kind = PartKind::Arm;
    s.side = side;
    const V3 shoulder = joint(upperArm(side));
    const V3 wrist = joint(hand(side));
    // Starts a little above the joint and towards the body, mirrored by sg, so the arm's dome
    // overlaps the torso's shoulder.
    s.start = shoulder + V3(-0.025 * sg, 0.022, 0.0);
    s.end = wrist + V3(0.002 * sg, -0.03, 0.0);
    s.front = {0, 0, 1};
    s.around = 12;
    s.capRingsStart = 3; s.midRings = 15; s.capRingsEnd = 2;
    s.capStart = 0.07; s.capEnd = 0.03;
    const double L = length(s.end - s.start);
    static const Curve a{{0.07, 0.056}, {0.13, 0.056}, {0.22, 0.046}, {0.31, 0.040}, {0.37, 0.037},
                         {0.43, 0.042}, {0.53, 0.034}, {0.62, 0.027}, {0.66, 0.026}};
    static const Curve b{{0.07, 0.060}, {0.13, 0.058}, {0.22, 0.051}, {0.31, 0.043}, {0.37, 0.040},
                         {0.43, 0.045}, {0.53, 0.039}, {0.62, 0.033}, {0.66, 0.032}};
    s.section = [L, capS = s.capStart, capE = s.capEnd](double d, double theta, double k, double& x, double& y) {
        const double dd = clampTo(d, capS, L - capE);
        double px, py;
        superellipse(theta, a(dd), b(dd), 2.0, px, py);
        x = k * px;
        y = k * py;
    };
    Sweep copy = s;
    // Joints are projected onto the sweep axis, so the blends follow a change in the skeleton. The
    // profile curves above are fixed distances and would need new keys by hand.
    const double dShoulder = along(copy, shoulder);
    const double dElbow = along(copy, joint(forearm(side)));
    const double dWrist = along(copy, wrist);
    // With the present joints dShoulder is about 0.025, so the first blend runs from about −0.03
    // to 0.04: the very start of the arm is shared with the collar bone, and the upper arm takes
    // over fully soon after.
    s.weights = [=](const V3&, double d) {
        return chainWeights(d, {clavicle(side), upperArm(side), forearm(side), hand(side)},
                            {{dShoulder - 0.02, 0.035}, {dElbow, 0.045}, {dWrist, 0.02}});
    };
    // Each side has its own cell. A new or moved cell must stay inside the 512-pixel image and
    // clear of the others, or two parts would share paint.
    place(s, side == kLeft ? 256 : 384, 128, 128, 128);
    return s;
}

Sweep handMitt(Side side) {
    const double sg = sideSign(side);
    Sweep s;
    s.name = side == kLeft ? "hand_l" : "hand_r";
    s.kind = PartKind::Hand;
    s.side = side;
    const V3 wrist = joint(hand(side));
    s.start = wrist + V3(0.0, 0.025, 0.0);
    s.end = wrist + V3(0.006 * sg, -kHandLength, 0.012);
    s.front = {0, 0, 1};
    s.around = 10;
    s.capRingsStart = 2; s.midRings = 5; s.capRingsEnd = 2;
    s.capStart = 0.02; s.capEnd = 0.04;
    const double L = length(s.end - s.start);
    static const Curve a{{0.02, 0.026}, {0.05, 0.031}, {0.08, 0.034}, {0.11, 0.033}};
    static const Curve b{{0.02, 0.034}, {0.05, 0.044}, {0.08, 0.047}, {0.11, 0.046}};
    s.section = [L, capS = s.capStart, capE = s.capEnd](double d, double theta, double k, double& x, double& y) {
        const double dd = clampTo(d, capS, L - capE);
        double px, py;
        superellipse(theta, a(dd), b(dd), 3.0, px, py);
        x = k * px;
        y = k * py;
    };
    // The sweep starts 0.025 above the wrist, so this is the joint's distance along it. The arm's
    // end overlaps this stretch and blends the same two bones around the same joint with the same
    // half-width, which keeps the two surfaces together when the wrist bends.
    const double dWrist = 0.025;
    s.weights = [=](const V3&, double d) {
        return chainWeights(d, {forearm(side), hand(side)}, {{dWrist, 0.02}});
    };
    place(s, side == kLeft ? 256 : 320, 256, 64, 64);
    return s;
}

Sweep thumb(Side side) {
    const double sg = sideSign(side);
    Sweep s;
    s.name = side == kLeft ? "thumb_l" : "thumb_r";
    s.kind = PartKind::Thumb;
    s.side = side;
    const V3 wrist = joint(hand(side));
    // Across the front of the curled fingers, on the palm side.
    s.start = wrist + V3(-0.012 * sg, -0.025, 0.03);
    s.end = wrist + V3(-0.034 * sg, -0.085, 0.018);
    // Faces the body's middle, so the section's y runs sideways here and not forwards as on the
    // hand.
    s.front = {-sg, 0, 0};
    s.around = 6;
    s.capRingsStart = 2; s.midRings = 1; s.capRingsEnd = 2;
    s.capStart = 0.02; s.capEnd = 0.02;
    s.section = [](double, double theta, double k, double& x, double& y) {
        x = k * 0.015 * std::cos(theta);
        y = k * 0.013 * std::sin(theta);
    };
    // Rigid: the whole thumb follows the hand bone, whatever the point or distance.
    s.weights = [=](const V3&, double) { return Influences{{hand(side), 1.0}}; };
    place(s, side == kLeft ? 384 : 416, 256, 32, 32);
    return s;
}

Sweep leg(Side side) {
    const double sg = sideSign(side);
    Sweep s;
    s.name = side == kLeft ? "leg_l" : "leg_r";
    s.kind = PartKind::Leg;
    s.side = side;
    const V3 hip = joint(thigh(side));
    const V3 ankle = joint(foot(side));
    // Begins 0.08 above the hip joint, so the open-looking top of the leg is buried in the torso
    // and no gap shows when the thigh swings.
    s.start = hip + V3(0.012 * sg, 0.08, 0.0);
    s.end = ankle + V3(0.0, -0.012, 0.0);
    s.front = {0, 0, 1};
    s.around = 14;
    s.capRingsStart = 3; s.midRings = 19; s.capRingsEnd = 2;
    s.capStart = 0.07; s.capEnd = 0.03;
    const double L = length(s.end - s.start);
    // Loose fighter's trousers: full at the thigh, straight below the knee.
    static const Curve a{{0.07, 0.094}, {0.15, 0.091}, {0.30, 0.079}, {0.42, 0.067}, {0.50, 0.061},
                         {0.58, 0.060}, {0.66, 0.061}, {0.78, 0.055}, {0.90, 0.052}, {0.97, 0.052}};
    static const Curve b{{0.07, 0.098}, {0.15, 0.094}, {0.30, 0.082}, {0.42, 0.069}, {0.50, 0.063},
                         {0.58, 0.062}, {0.66, 0.064}, {0.78, 0.057}, {0.90, 0.054}, {0.97, 0.054}};
    static const Curve cz{{0.07, 0.0}, {0.42, 0.004}, {0.50, 0.006}, {0.66, -0.006}, {0.97, 0.0}};
    static const Curve cx{{0.07, 0.006}, {0.30, 0.0}, {0.97, 0.0}};
    s.section = [L, sg, capS = s.capStart, capE = s.capEnd](double d, double theta, double k, double& x, double& y) {
        const double dd = clampTo(d, capS, L - capE);
        double px, py;
        superellipse(theta, a(dd), b(dd), 2.0, px, py);
        // The section's side axis points to the figure's −X for a downward
        // axis; cx moves the upper thigh outwards on both sides.
        x = -sg * cx(dd) + k * px;
        y = cz(dd) + k * py;
    };
    Sweep copy = s;
    const double dHip = along(copy, hip);
    const double dKnee = along(copy, joint(shin(side)));
    const double dAnkle = along(copy, ankle);
    // The present joints put the hip blend at about 0.025 to 0.115, the knee at 0.47 to 0.57 and
    // the ankle at 0.935 to 0.975. The last one ends just short of the sweep's end at 0.977, so
    // the hem finishes on the foot bone.
    s.weights = [=](const V3&, double d) {
        return chainWeights(d, {kPelvis, thigh(side), shin(side), foot(side)},
                            {{dHip - 0.01, 0.045}, {dKnee, 0.05}, {dAnkle - 0.01, 0.02}});
    };
    place(s, side == kLeft ? 0 : 128, 256, 128, 128);
    return s;
}

Sweep shoe(Side side) {
    Sweep s;
    s.name = side == kLeft ? "shoe_l" : "shoe_r";
    s.kind = PartKind::Shoe;
    s.side = side;
    const V3 ankle = joint(foot(side));
    const double heelZ = ankle.z - kHeelBack - 0.012, toeZ = ankle.z + kToeFront + 0.01;
    // The axis lies on the ground from heel to toe, so the y that section returns is height above
    // the sole plane.
    s.start = {ankle.x, 0.0, heelZ};
    s.end = {ankle.x, 0.0, toeZ};
    s.front = {0, 1, 0};  // the section's front axis points up: y is height
    s.around = 14;
    s.capRingsStart = 3; s.midRings = 6; s.capRingsEnd = 3;
    s.capStart = 0.05; s.capEnd = 0.065;
    const double L = toeZ - heelZ;
    // Works out at 0.077, with L at 0.302. The curve keys built from it must stay in ascending
    // order if the foot constants change.
    const double dAnkle = ankle.z - heelZ;
    // Distances from the heel end.
    const Curve a{{0.05, 0.040}, {dAnkle, 0.043}, {dAnkle + 0.07, 0.048}, {dAnkle + 0.13, 0.051}, {L - 0.065, 0.048}};
    const Curve b{{0.05, 0.050}, {dAnkle, 0.060}, {dAnkle + 0.07, 0.042}, {dAnkle + 0.13, 0.030}, {L - 0.065, 0.026}};
    // These curves depend on the ankle and so are not static as in the other builders; the closure
    // has to copy them, because they are gone once this function returns.
    s.section = [=](double d, double theta, double k, double& x, double& y) {
        const double dd = clampTo(d, 0.05, L - 0.065);
        double px, py;
        superellipse(theta, a(dd), b(dd), 3.2, px, py);
        // The sole lies on y = 0 along the middle; the toe springs up so the
        // foot can roll over the ball without the tip sinking.
        const double spring = 0.028 * std::pow(smooth(d, dAnkle + kBallFront - 0.04, L), 1.5);
        // A centre one half-height up puts the underside at b − b = 0 where there is no spring. At
        // the heel's tip, where k is 0, the dome formula below gives 0.35 × 0.050 + 0.012 = 0.0295
        // in place of 0.050; at k = 1 it equals the plain formula, so the dome joins without a
        // step.
        const double centre = b(dd) + spring;
        x = k * px;
        y = centre + k * py;
        // Inside the domes the centre sinks with the radius so the heel and
        // toe round off down to the sole, not towards the middle.
        if (k < 1.0) y = centre * (0.35 + 0.65 * k) + k * py + (1.0 - k) * 0.012;
    };
    s.weights = [=](const V3& p, double) {
        Influences w{{foot(side), 1.0}};
        // Only the collar, above 0.085, leans towards the shin, by at most half; lower points keep
        // the foot bone alone, so the sole stays rigid.
        shift(w, foot(side), {{shin(side), 1.0}}, 0.5 * smooth(p.y, 0.085, 0.125));
        return w;
    };
    place(s, side == kLeft ? 0 : 128, 384, 128, 64);
    return s;
}

}  // namespace

const std::vector<Sweep>& fighterParts() {
    // Built on the first call and kept for the rest of the program, so callers may hold on to the
    // returned reference.
    static const std::vector<Sweep> parts = {
        torso(), head(), arm(kLeft), arm(kRight), handMitt(kLeft), handMitt(kRight),
        thumb(kLeft), thumb(kRight), leg(kLeft), leg(kRight), shoe(kLeft), shoe(kRight),
    };
    return parts;
}

}  // namespace bake
