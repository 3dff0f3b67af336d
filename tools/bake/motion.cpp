#include "bake/motion.h"

#include <cmath>

#include "bake/fighter_parts.h"

namespace bake {

namespace {

M3 fromAngles(const V3& a) { return fromKeyAngles(a); }

// Orthonormal frame with first axis d and third axis (close to) n.
M3 frame(const V3& d, const V3& n) {
    const V3 a1 = normalized(d);
    const V3 a2 = normalized(cross(n, a1));
    return fromColumns(a1, a2, cross(a1, a2));
}

// Two-bone chain from joint `from` towards `target`, bending towards `pole`.
// The world rotations W1, W2 turn the bind-pose segments (directions d1b,
// d2b, bending towards pb) onto the solved ones. The reach is capped just
// short of full extension so a knee or elbow never snaps straight.
void twoBone(const V3& from, const V3& target, double l1, double l2, const V3& pole, const V3& d1b, const V3& d2b,
             const V3& pb, M3& W1, M3& W2) {
    const V3 nb = normalized(cross(d1b, pb));
    const M3 F1b = frame(d1b, nb), F2b = frame(d2b, nb);
    const V3 e = normalized(target - from);
    double dist = length(target - from);
    const double maxReach = 0.9995 * (l1 + l2), minReach = std::fabs(l1 - l2) + 1e-4;
    if (dist > maxReach) dist = maxReach;
    if (dist < minReach) dist = minReach;
    const V3 bend = normalized(pole - dot(pole, e) * e);
    const double c = (l1 * l1 + dist * dist - l2 * l2) / (2.0 * l1 * dist);
    const double a = std::acos(c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c));
    const V3 knee = from + l1 * (std::cos(a) * e + std::sin(a) * bend);
    const V3 end = from + dist * e;
    const V3 n = normalized(cross(e, bend));
    W1 = frame(knee - from, n) * transposed(F1b);
    W2 = frame(end - knee, n) * transposed(F2b);
}

double soft(double x) { return std::log1p(std::exp(x)); }
// min(a, b) with the corner rounded over about k.
double softMin(double a, double b, double k) { return b - k * soft((b - a) / k); }

}  // namespace

namespace {

// Points on the lower half of the shoe, relative to the ankle joint (both
// shoes have the same shape), for keeping a rolled foot out of the floor.
const std::vector<V3>& solePoints() {
    static const std::vector<V3> points = [] {
        std::vector<V3> out;
        for (const Sweep& s : fighterParts()) {
            if (s.kind != PartKind::Shoe || s.side != kLeft) continue;
            const SweepFrame f = sweepFrame(s);
            const V3 ankle = figureBones()[kFootL].joint;
            for (int i = 0; i <= 40; ++i)
                for (int j = 0; j < 24; ++j) {
                    const V3 p = sweepPoint(s, f, f.length * i / 40.0, thetaOfU(j / 24.0)) - ankle;
                    if (p.y < 0.03 - kAnkleHeight) out.push_back(p);
                }
        }
        return out;
    }();
    return points;
}

}  // namespace

BoneWorld plannedFoot(const FootPlan& f) {
    const double pitch = f.heelLift > f.toeLift ? f.heelLift : -f.toeLift;
    const V3 pivot = f.heelLift > f.toeLift ? V3(0, 0, kBallFront) : V3(0, 0, -kHeelBack);
    const M3 yaw = rotY(f.yaw), roll = rotX(pitch);
    BoneWorld out;
    out.rotation = yaw * roll;
    out.position = f.ground + V3(0, f.lift, 0) + yaw * (pivot + roll * (V3(0, kAnkleHeight, 0) - pivot));
    // A rigid shoe rolled far over its ball or heel would dip its tip into
    // the floor: lift it until its lowest point touches the ground instead.
    double lowest = 0.0;
    for (const V3& p : solePoints()) lowest = std::fmin(lowest, out.position.y + (out.rotation * p).y);
    out.position.y -= lowest;
    return out;
}

SolvedPose solve(const BodyPlan& plan) {
    const auto& bones = figureBones();
    SolvedPose pose;
    std::array<M3, kBoneCount> W;   // world rotations
    std::array<V3, kBoneCount> P;   // world joint positions

    const M3 pelvisRot = fromAngles(plan.pelvisAngles);
    // Lower the pelvis where the planted legs could not reach it: each hip
    // must stay within reach of its ankle target.
    V3 pelvis = plan.pelvis;
    for (int s = 0; s < 2; ++s) {
        const Side side = static_cast<Side>(s);
        const V3 hipOffset = pelvisRot * bindOffset(thigh(side));
        const V3 ankle = plannedFoot(plan.feet[s]).position;
        const double reach = 0.985 * (length(bindOffset(shin(side))) + length(bindOffset(foot(side))));
        const double dx = pelvis.x + hipOffset.x - ankle.x, dz = pelvis.z + hipOffset.z - ankle.z;
        const double h2 = reach * reach - dx * dx - dz * dz;
        if (h2 <= 0.0) continue;
        const double maxY = ankle.y - hipOffset.y + std::sqrt(h2);
        pelvis.y = softMin(pelvis.y, maxY, 0.008);
    }

    pose.root = V3(pelvis.x, pelvis.y - bones[kPelvis].joint.y, pelvis.z);
    W[kRoot] = M3();
    P[kRoot] = V3(pose.root.x, pose.root.y, pose.root.z);
    pose.local[kRoot] = M3();

    auto place = [&](int b, const M3& local) {
        const int parent = bones[b].parent;
        pose.local[b] = local;
        W[b] = W[parent] * local;
        P[b] = P[parent] + W[parent] * bindOffset(b);
    };
    auto placeWorld = [&](int b, const M3& world) { place(b, transposed(W[bones[b].parent]) * world); };

    placeWorld(kPelvis, pelvisRot);
    place(kSpine, fromAngles(plan.spineAngles));
    place(kChest, fromAngles(plan.chestAngles));
    place(kNeck, fromAngles(plan.neckAngles));
    placeWorld(kHead, fromAngles(plan.headAngles));

    for (int s = 0; s < 2; ++s) {
        const Side side = static_cast<Side>(s);
        const double sg = sideSign(side);
        place(clavicle(side), rotZ(sg * plan.shrug[s]));
        // Arm: wrist target and elbow direction ride with the chest.
        const HandPlan& hp = plan.hands[s];
        const V3 wrist = P[kChest] + W[kChest] * hp.wrist;
        const V3 shoulder = P[clavicle(side)] + W[clavicle(side)] * bindOffset(upperArm(side));
        M3 W1, W2;
        twoBone(shoulder, wrist, length(bindOffset(forearm(side))), length(bindOffset(hand(side))),
                W[kChest] * hp.elbow, normalized(bindOffset(forearm(side))), normalized(bindOffset(hand(side))),
                V3(0, 0, -1), W1, W2);
        placeWorld(upperArm(side), W1);
        placeWorld(forearm(side), W2);
        place(hand(side), fromAngles(hp.handAngles));

        // Leg: the ankle goes where the foot plan puts it, the knee bends
        // towards the toes.
        const BoneWorld footWorld = plannedFoot(plan.feet[s]);
        const V3 hip = P[kPelvis] + W[kPelvis] * bindOffset(thigh(side));
        const V3 toe = footWorld.rotation * V3(0, 0, 1);
        const V3 kneePole = normalized(V3(toe.x + 0.15 * sg, 0.0, toe.z));
        twoBone(hip, footWorld.position, length(bindOffset(shin(side))), length(bindOffset(foot(side))), kneePole,
                normalized(bindOffset(shin(side))), normalized(bindOffset(foot(side))), V3(0, 0, 1), W1, W2);
        placeWorld(thigh(side), W1);
        placeWorld(shin(side), W2);
        placeWorld(foot(side), footWorld.rotation);
    }
    return pose;
}

WorldPose forwardKinematics(const SolvedPose& pose) {
    const auto& bones = figureBones();
    WorldPose out;
    out[kRoot].rotation = pose.local[kRoot];
    out[kRoot].position = pose.root;
    for (int b = 1; b < kBoneCount; ++b) {
        const BoneWorld& parent = out[bones[b].parent];
        out[b].rotation = parent.rotation * pose.local[b];
        out[b].position = parent.position + parent.rotation * bindOffset(b);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The guard stance: orthodox, left foot forward, body turned a little to the
// right, knees soft, rear heel up, fists at chin height, elbows in.

BodyPlan stancePlan() {
    BodyPlan p;
    p.pelvis = V3(0.0, 0.948, 0.0);  // x, z 0: the root motion starts at the origin
    p.pelvisAngles = V3(0.05, -0.30, 0.0);
    p.spineAngles = V3(0.07, 0.06, 0.0);
    p.chestAngles = V3(0.05, 0.08, 0.0);
    p.neckAngles = V3(-0.02, 0.05, 0.0);
    p.headAngles = V3(0.10, -0.04, 0.0);
    p.shrug = {0.07, 0.07};
    p.feet[kLeft].ground = V3(0.12, 0.0, 0.15);
    p.feet[kLeft].yaw = -0.12;
    p.feet[kLeft].heelLift = 0.04;
    p.feet[kRight].ground = V3(-0.12, 0.0, -0.17);
    p.feet[kRight].yaw = -0.55;
    p.feet[kRight].heelLift = 0.22;
    p.hands[kLeft].wrist = V3(0.09, 0.25, 0.26);
    p.hands[kLeft].elbow = V3(0.35, -1.0, -0.2);
    p.hands[kLeft].handAngles = V3(0.75, 0.0, 0.0);
    p.hands[kRight].wrist = V3(-0.075, 0.265, 0.19);
    p.hands[kRight].elbow = V3(-0.35, -1.0, -0.2);
    p.hands[kRight].handAngles = V3(0.75, 0.0, 0.0);
    return p;
}

namespace {

BodyPlan idlePlan(double ms) {
    const double period = 2400.0;
    const double phi = 2.0 * kPi * ms / period;
    BodyPlan p = stancePlan();
    // Two light bounces per cycle: down on the knees, heels dropping.
    const double bounce = 0.5 - 0.5 * std::cos(2.0 * phi);
    p.pelvis.y -= 0.014 * bounce;
    p.feet[kRight].heelLift -= 0.07 * bounce;
    p.feet[kLeft].heelLift -= 0.03 * bounce;
    // A slow sway from foot to foot.
    p.pelvis.x += 0.012 * std::sin(phi);
    p.pelvisAngles.z += 0.02 * std::sin(phi);
    p.pelvisAngles.y += 0.03 * std::sin(phi);
    // Breathing: the chest rises and the shoulders lift once per cycle.
    const double breath = 0.5 - 0.5 * std::cos(phi);
    p.chestAngles.x -= 0.025 * breath;
    p.shrug[kLeft] += 0.03 * breath;
    p.shrug[kRight] += 0.03 * breath;
    // The guard stays alive: small circles of the fists, a nod with the bounce.
    p.hands[kLeft].wrist = p.hands[kLeft].wrist + V3(0.0, 0.012 * std::sin(phi), 0.012 * std::sin(2.0 * phi));
    p.hands[kRight].wrist = p.hands[kRight].wrist + V3(0.0, -0.010 * std::sin(phi), 0.008 * std::sin(2.0 * phi));
    p.headAngles.x += 0.02 * bounce;
    p.headAngles.y += 0.03 * std::sin(phi);
    return p;
}

BodyPlan amateurPlan(double ms) {
    const double D = 0.40;
    const double t = ms;
    BodyPlan p = stancePlan();
    FootPlan& front = p.feet[kLeft];
    FootPlan& rear = p.feet[kRight];
    // Front foot: a low, wide, flat-footed shuffle; late.
    front.ground.z += D * smooth(t, 300, 780);
    front.ground.x += 0.06 * bump(t, 300, 780);
    front.lift = 0.05 * bump(t, 300, 780);
    front.yaw += 0.35 * bump(t, 300, 800);
    front.heelLift *= 1.0 - bump(t, 300, 780);
    // Rear foot: dragged up after a wobble, toe scuffing low.
    rear.heelLift += 0.20 * bump(t, 650, 950) - 0.1 * bump(t, 950, 1300);
    rear.ground.z += D * smooth(t, 880, 1280);
    rear.ground.x -= 0.05 * bump(t, 880, 1280);
    rear.lift = 0.035 * bump(t, 880, 1280);
    // The weight follows late: first back, then forward in two lurches.
    p.pelvis.z += D * (0.45 * smooth(t, 420, 900) + 0.55 * smooth(t, 900, 1330)) - 0.03 * bump(t, 0, 600);
    p.pelvis.y += -0.03 * bump(t, 550, 1050) + 0.01 * bump(t, 1050, 1350);
    p.pelvis.x += 0.025 * bump(t, 250, 900) - 0.02 * bump(t, 900, 1400);
    // Off balance: the trunk leans back, then wobbles from side to side.
    const double wobble = std::sin(2.0 * kPi * (t - 300.0) / 640.0) * bump(t, 250, 1450);
    p.spineAngles.x -= 0.20 * bump(t, 80, 950);
    p.pelvisAngles.z += 0.06 * wobble;
    p.chestAngles.z -= 0.10 * wobble;
    p.chestAngles.y += 0.10 * bump(t, 300, 1200);
    // Eyes on the feet.
    p.headAngles.x += 0.30 * bump(t, 150, 1300);
    p.headAngles.z += 0.06 * wobble;
    // Arms thrown out for balance, windmilling.
    const double out = smooth(t, 150, 450) * (1.0 - smooth(t, 1100, 1450));
    const double w = 2.0 * kPi * (t - 150.0) / 470.0;
    const V3 flailL(0.40, 0.10 + 0.20 * std::sin(w), 0.05 + 0.26 * std::cos(w));
    const V3 flailR(-0.38, 0.06 + 0.20 * std::sin(w + 2.2), -0.02 + 0.26 * std::cos(w + 2.2));
    p.hands[kLeft].wrist = lerp(p.hands[kLeft].wrist, flailL, out);
    p.hands[kRight].wrist = lerp(p.hands[kRight].wrist, flailR, out);
    p.hands[kLeft].elbow = lerp(p.hands[kLeft].elbow, V3(0.2, -0.6, -1.0), out);
    p.hands[kRight].elbow = lerp(p.hands[kRight].elbow, V3(-0.2, -0.6, -1.0), out);
    p.hands[kLeft].handAngles = (1.0 - out) * p.hands[kLeft].handAngles + V3(0, 0, -0.4 * out * std::sin(w));
    p.hands[kRight].handAngles = (1.0 - out) * p.hands[kRight].handAngles + V3(0, 0, 0.4 * out * std::sin(w + 2.2));
    p.shrug[kLeft] += 0.12 * out;
    p.shrug[kRight] += 0.12 * out;
    return p;
}

BodyPlan energeticPlan(double ms) {
    const double D = 0.80;
    const double t = ms;
    BodyPlan p = stancePlan();
    FootPlan& front = p.feet[kLeft];
    FootPlan& rear = p.feet[kRight];
    // Push off the rear foot, lunge with the front foot: heel strike first.
    front.ground.z += D * smooth(t, 90, 390);
    front.lift = 0.085 * bump(t, 90, 390);
    front.toeLift = 0.30 * bump(t, 230, 470);
    front.heelLift *= 1.0 - bump(t, 90, 470);
    front.heelLift += 0.24 * bump(t, 470, 780);  // up on the ball during the knee drive
    rear.heelLift += 0.30 * bump(t, 40, 380);
    // Rear leg: knee driven up high and forward, then set down behind.
    // The foot swings through fast and overshoots, so the knee comes up in
    // front of the hip before the foot is set down behind the front foot.
    rear.ground.z += D * smooth(t, 330, 560) + 0.30 * bump(t, 380, 780);
    const double drive = bump(t, 330, 760);
    rear.lift = 0.34 * std::pow(drive, 0.7);
    rear.yaw += 0.50 * drive;
    rear.heelLift += 0.45 * drive;
    // Pelvis: fast forward travel, low in the lunge, up with the knee, then
    // a bounce on landing.
    p.pelvis.z += D * (0.55 * smooth(t, 60, 420) + 0.45 * smooth(t, 380, 760));
    p.pelvis.y += -0.025 * bump(t, 0, 200) - 0.05 * bump(t, 200, 500) + 0.03 * bump(t, 470, 760) -
                  0.03 * bump(t, 760, 900) + 0.008 * bump(t, 880, 1000);
    p.pelvisAngles.y += 0.28 * bump(t, 400, 850);
    p.pelvisAngles.x += 0.10 * bump(t, 420, 800);
    // Trunk drives forward.
    const double lean = smooth(t, 0, 160) * (1.0 - smooth(t, 700, 960));
    p.spineAngles.x += 0.16 * lean;
    p.chestAngles.x += 0.06 * lean;
    p.chestAngles.y -= 0.12 * bump(t, 400, 850);
    p.headAngles.x -= 0.12 * lean;
    // Lead hand stabs forward during the lunge; the rear hand stays home and
    // both drop a little as the knee comes up.
    p.hands[kLeft].wrist =
        p.hands[kLeft].wrist + bump(t, 60, 460) * V3(-0.03, -0.04, 0.16) + bump(t, 450, 820) * V3(0.0, -0.05, 0.0);
    p.hands[kRight].wrist = p.hands[kRight].wrist + bump(t, 430, 820) * V3(0.0, -0.07, 0.04);
    p.shrug[kLeft] += 0.05 * lean;
    p.shrug[kRight] += 0.05 * lean;
    return p;
}

}  // namespace

Clip idleClip() { return {"idle", 2400.0, 0.0, idlePlan}; }
Clip amateurStepClip() { return {"step_amateur", 1500.0, 0.40, amateurPlan}; }
Clip energeticStepClip() { return {"step_energetic", 1000.0, 0.80, energeticPlan}; }

std::vector<double> keyTimes(const Clip& clip) {
    const int steps = static_cast<int>(std::lround(clip.durationMs * 30.0 / 1000.0));
    std::vector<double> times;
    for (int k = 0; k <= steps; ++k) times.push_back(clip.durationMs * k / steps);
    return times;
}

AnimFile bakeClip(const Clip& clip) {
    AnimFile file;
    const auto& bones = figureBones();
    file.bones.resize(kBoneCount);
    for (int b = 0; b < kBoneCount; ++b) file.bones[b].name = bones[b].name;
    for (double t : keyTimes(clip)) {
        const SolvedPose pose = solve(clip.plan(t));
        const float time = static_cast<float>(t);
        for (int b = 0; b < kBoneCount; ++b) {
            const Euler e = eulerYxzFromRotation(toMatrix4d(pose.local[b]));
            file.bones[b].keys.push_back(
                {time, static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2])});
        }
        file.translationKeys.push_back(
            {time, static_cast<float>(pose.root.x), static_cast<float>(pose.root.y), static_cast<float>(pose.root.z)});
    }
    return file;
}

}  // namespace bake
