// Small neutral characters made in code, for testing the conversion without
// any front end: a two-legged skinned figure under a Z-up, scaled node whose
// bind pose differs from its rest pose, and a capture-like figure with no
// skin (as a BVH arrives).
#pragma once

#include <cmath>

#include "import/character.h"
#include "import/character_pose.h"

namespace synthetic {

// The turn by `angle` about (x, y, z), stored `scale` times unit length as
// some sources store it.
inline std::array<double, 4> axisAngle(double x, double y, double z, double angle, double scale = 1.0) {
    const Quatd q = axisAngleQuat({x, y, z}, angle);
    return {scale * q[0], scale * q[1], scale * q[2], scale * q[3]};
}

inline ImportChannel rotationChannel(int joint, ImportInterpolation interpolation, std::vector<double> times,
                                     const std::vector<std::array<double, 4>>& keys) {
    ImportChannel c;
    c.joint = joint;
    c.path = ImportPath::Rotation;
    c.interpolation = interpolation;
    c.times = std::move(times);
    c.componentsPerKey = 4;
    for (const auto& k : keys) c.values.insert(c.values.end(), k.begin(), k.end());
    return c;
}

inline ImportChannel vectorChannel(int joint, ImportPath path, ImportInterpolation interpolation,
                                   std::vector<double> times, const std::vector<std::array<double, 3>>& keys) {
    ImportChannel c;
    c.joint = joint;
    c.path = path;
    c.interpolation = interpolation;
    c.times = std::move(times);
    c.componentsPerKey = 3;
    for (const auto& k : keys) c.values.insert(c.values.end(), k.begin(), k.end());
    return c;
}

// Joints (Z up in their own space): 0 hips, 1-2 left leg, 3-4 right leg,
// 5 spine, 6 head. The names of 1 to 4 collide when cut to 20 characters.
// Above the skeleton: Z up to Y up, and twice the size.
inline void addTwoLegsJoints(ImportCharacter& c) {
    auto joint = [&](const char* name, int parent, std::array<double, 3> t, std::array<double, 4> r) {
        ImportJoint j;
        j.name = name;
        j.parent = parent;
        j.rest.translation = t;
        j.rest.rotation = r;
        c.joints.push_back(j);
    };
    joint("Hips", -1, {0.02, 0.01, 1.0}, axisAngle(0, 0, 1, 0.2, 1.0004));  // slightly non-unit, as stored
    joint("Skeleton_leg_joint_L__1_", 0, {0.15, 0, -0.05}, axisAngle(1, 0, 0, 0.1));
    joint("Skeleton_leg_joint_L__2_", 1, {0, 0.02, -0.5}, axisAngle(0, 1, 0, -0.1));
    joint("Skeleton_leg_joint_R__1_", 0, {-0.15, 0, -0.05}, axisAngle(1, 0, 0, -0.1));
    joint("Skeleton_leg_joint_R__2_", 3, {0, 0.02, -0.5}, axisAngle(0, 1, 0, 0.1));
    joint("Spine", 0, {0, 0, 0.3}, axisAngle(0, 1, 0, 0.05));
    joint("Head", 5, {0, 0.03, 0.35}, axisAngle(1, 0, 0, 0.3));
    ImportMatrix above = kImportIdentity;
    above[0] = 2;
    above[5] = 0;
    above[6] = 2;
    above[9] = -2;
    above[10] = 0;
    c.joints[0].above = above;
}

// The bind pose: the rest pose with every joint turned a little more; the
// skin is modelled there, in a mesh space placed by `meshNode`. Skin: eight
// points round each joint, weighted to it and its parent; sums of 0.9 and
// 1.25 as real files have; one vertex with no weight. Two materials: a 2x2
// texture tinted by its factor, and a solid colour.
inline void addTwoLegsSkin(ImportCharacter& c) {
    ImportCharacter bind = c;
    for (size_t j = 0; j < bind.joints.size(); ++j)
        bind.joints[j].rest.rotation = axisAngle(0.3, 1, 0.2, 0.05 * static_cast<double>(j + 1));
    const std::vector<ImportMatrix> bindWorld = jointWorldMatrices(bind, sampleLocalTransforms(bind, nullptr, 0));
    ImportMatrix meshNode = kImportIdentity;
    meshNode[3] = 0.1;
    meshNode[11] = -0.2;
    ImportMatrix meshNodeInverse;
    invertMatrix(meshNode, meshNodeInverse);
    for (size_t j = 0; j < c.joints.size(); ++j) {
        ImportMatrix inverse;
        invertMatrix(bindWorld[j], inverse);
        c.joints[j].hasInverseBind = true;
        c.joints[j].inverseBind = multiplyMatrices(inverse, meshNode);
    }
    for (size_t j = 0; j < c.joints.size(); ++j) {
        for (int k = 0; k < 8; ++k) {
            const ImportVec3 local{(k & 1 ? 0.06 : -0.06), (k & 2 ? 0.06 : -0.06), (k & 4 ? 0.04 : -0.12)};
            ImportVertex v;
            v.position = transformPoint(meshNodeInverse, transformPoint(bindWorld[j], local));
            v.normal = {local[0], local[1], local[2]};
            v.texCoord = {0.1 * k, 0.1 * static_cast<double>(j)};
            const int parent = c.joints[j].parent;
            v.influences.push_back({static_cast<int>(j), parent < 0 ? 1.25f : 0.6f});
            if (parent >= 0) v.influences.push_back({parent, k < 4 ? 0.3f : 0.65f});
            v.influences.push_back({static_cast<int>((j + 3) % c.joints.size()), 0.0f});  // a zero weight, kept out
            v.homeJoint = static_cast<int>(j);
            c.vertices.push_back(v);
        }
    }
    ImportVertex loose;
    loose.position = transformPoint(meshNodeInverse, transformPoint(bindWorld[6], {0, 0, 0.2}));
    loose.homeJoint = 6;
    c.vertices.push_back(loose);
    for (uint32_t j = 0; j < c.joints.size(); ++j)
        for (uint32_t k = 0; k < 6; ++k)
            c.triangles.push_back({{8 * j + k, 8 * j + k + 1, 8 * j + k + 2}, static_cast<int>(j % 2)});
    c.triangles.push_back({{0, 1, static_cast<uint32_t>(c.vertices.size() - 1)}, -1});
    ImportImage image;
    image.width = image.height = 2;
    image.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    c.images.push_back(image);
    c.materials.push_back({"cloth", {1, 1, 0.5f, 1}, 0});
    c.materials.push_back({"skin", {0.2f, 0.4f, 0.6f, 1}, -1});
}

// "Walk": linear rotations on both legs and the hips, the hips moving
// forward (+Y in joint space, +Z once the axes are turned) and bobbing, a
// stepped turn of the spine. Starts after 0 as exported clips often do.
inline ImportClip twoLegsWalk() {
    ImportClip walk;
    walk.name = "Walk";
    const std::vector<double> t{0.04, 0.29, 0.54, 0.79, 1.04};
    walk.channels.push_back(
        rotationChannel(1, ImportInterpolation::Linear, t,
                        {axisAngle(1, 0, 0, 0.5), axisAngle(1, 0, 0, -0.4), axisAngle(1, 0.2, 0, 0.6),
                         axisAngle(1, 0, 0, -0.5), axisAngle(1, 0, 0, 0.5)}));
    walk.channels.push_back(
        rotationChannel(2, ImportInterpolation::Linear, t,
                        {axisAngle(1, 0, 0, -0.2), axisAngle(1, 0, 0, -0.9), axisAngle(1, 0, 0.1, -0.1),
                         axisAngle(1, 0, 0, -0.3), axisAngle(1, 0, 0, -0.2)}));
    walk.channels.push_back(
        rotationChannel(3, ImportInterpolation::Linear, t,
                        {axisAngle(1, 0, 0, -0.5), axisAngle(1, 0, 0, 0.4), axisAngle(1, 0, 0, -0.6),
                         axisAngle(1, 0, 0, 0.5), axisAngle(1, 0, 0, -0.5)}));
    walk.channels.push_back(
        rotationChannel(0, ImportInterpolation::Linear, {0.04, 0.54, 1.04},
                        {axisAngle(0, 0, 1, 0.2), axisAngle(0, 0, 1, 2.9), axisAngle(0, 0, 1, -2.8)}));
    walk.channels.push_back(
        vectorChannel(0, ImportPath::Translation, ImportInterpolation::Linear, t,
                      {{0.02, 0.01, 1.0}, {0.02, 0.3, 1.03}, {0.03, 0.6, 0.98}, {0.02, 0.9, 1.03}, {0.02, 1.2, 1.0}}));
    walk.channels.push_back(
        rotationChannel(5, ImportInterpolation::Step, {0.04, 0.4, 0.7},
                        {axisAngle(0, 0, 1, 0.0), axisAngle(0, 0, 1, 0.4), axisAngle(0, 0, 1, -0.3)}));
    // A constant translation at the rest value: the bind offset, no warning.
    walk.channels.push_back(vectorChannel(6, ImportPath::Translation, ImportInterpolation::Linear, {0.04, 1.04},
                                          {{0, 0.03, 0.35}, {0, 0.03, 0.35}}));
    return walk;
}

// "Idle": cubic splines (in-tangent, value, out-tangent per key).
inline ImportClip twoLegsIdle() {
    ImportClip idle;
    idle.name = "idle";
    ImportChannel spline = rotationChannel(5, ImportInterpolation::CubicSpline, {0.0, 0.6, 1.5}, {});
    const std::array<std::array<double, 4>, 3> values{axisAngle(1, 0, 0, 0.0), axisAngle(1, 0.3, 0, 0.5),
                                                      axisAngle(1, 0, 0, 0.1)};
    for (int k = 0; k < 3; ++k) {
        const std::array<double, 4> tangent{0.0, 0.4 * (k == 1 ? -1 : 1), 0.2, 0.0};
        spline.values.insert(spline.values.end(), tangent.begin(), tangent.end());
        spline.values.insert(spline.values.end(), values[k].begin(), values[k].end());
        spline.values.insert(spline.values.end(), tangent.begin(), tangent.end());
    }
    idle.channels.push_back(spline);
    ImportChannel sway =
        vectorChannel(0, ImportPath::Translation, ImportInterpolation::CubicSpline, {0.0, 0.75, 1.5}, {});
    for (int k = 0; k < 3; ++k) {
        const std::array<double, 3> tangent{0.1 * (k == 1 ? -1 : 1), 0.0, 0.05};
        const std::array<double, 3> value{0.02 + 0.03 * k * (2 - k), 0.01, 1.0 - 0.02 * k * (2 - k)};
        sway.values.insert(sway.values.end(), tangent.begin(), tangent.end());
        sway.values.insert(sway.values.end(), value.begin(), value.end());
        sway.values.insert(sway.values.end(), tangent.begin(), tangent.end());
    }
    idle.channels.push_back(sway);
    return idle;
}

// "Wiggle": a knee that stretches and a head that grows.
inline ImportClip twoLegsWiggle() {
    ImportClip wiggle;
    wiggle.name = "Wiggle";
    wiggle.channels.push_back(
        rotationChannel(1, ImportInterpolation::Linear, {0, 1}, {axisAngle(1, 0, 0, 0.3), axisAngle(1, 0, 0, -0.3)}));
    wiggle.channels.push_back(vectorChannel(2, ImportPath::Translation, ImportInterpolation::Linear, {0, 0.5, 1},
                                            {{0, 0.02, -0.5}, {0, 0.02, -0.56}, {0, 0.02, -0.5}}));
    wiggle.channels.push_back(
        vectorChannel(6, ImportPath::Scale, ImportInterpolation::Linear, {0, 1}, {{1, 1, 1}, {1.2, 1.2, 1.2}}));
    return wiggle;
}

// The two-legged figure with its skin and its three clips.
inline ImportCharacter twoLegs() {
    ImportCharacter c;
    c.format = "glTF";
    addTwoLegsJoints(c);
    addTwoLegsSkin(c);
    c.clips = {twoLegsWalk(), twoLegsIdle(), twoLegsWiggle()};
    return c;
}

// A capture-like figure: no skin, Y up, 120 frames per second of smooth
// motion on every joint, the hips travelling; end sites as joints.
inline ImportCharacter capture() {
    ImportCharacter c;
    c.format = "BVH";
    c.capturedFrames = true;
    auto joint = [&](const char* name, int parent, std::array<double, 3> t) {
        ImportJoint j;
        j.name = name;
        j.parent = parent;
        j.rest.translation = t;
        c.joints.push_back(j);
    };
    joint("Hips", -1, {0, 10, 0});
    joint("LeftUpLeg", 0, {1.5, -0.5, 0});
    joint("LeftLeg", 1, {0, -4.5, 0});
    joint("LeftLeg_end", 2, {0, -4.5, 0.5});
    joint("RightUpLeg", 0, {-1.5, -0.5, 0});
    joint("RightLeg", 4, {0, -4.5, 0});
    joint("RightLeg_end", 5, {0, -4.5, 0.5});
    joint("Spine", 0, {0, 0, 0});  // a zero-length offset, as captures have
    joint("Chest", 7, {0, 3, 0});
    joint("Head", 8, {0, 3, 0});
    joint("Head_end", 9, {0, 2, 0});
    ImportClip clip;
    clip.name = "take";
    const int frames = 240;
    std::vector<double> times;
    for (int f = 0; f < frames; ++f) times.push_back(f / 120.0);
    for (int j = 0; j < static_cast<int>(c.joints.size()); ++j) {
        if (c.joints[static_cast<size_t>(j)].name.find("_end") != std::string::npos) continue;
        std::vector<std::array<double, 4>> keys;
        for (double t : times)
            keys.push_back(
                axisAngle(1, 0.3 * j, 0.1, 0.4 * std::sin(2 * 3.14159 * (t + 0.1 * j)) + 0.02 * std::sin(40 * t)));
        clip.channels.push_back(rotationChannel(j, ImportInterpolation::Linear, times, keys));
    }
    std::vector<std::array<double, 3>> moves;
    for (double t : times) moves.push_back({0.3 * std::sin(3 * t), 10 + 0.2 * std::sin(12 * t), 3 * t});
    clip.channels.push_back(vectorChannel(0, ImportPath::Translation, ImportInterpolation::Linear, times, moves));
    c.clips.push_back(clip);
    return c;
}

// The capture with a "Root" above its hips, as some exporters write it. When
// the root travels, it carries the figure over the floor and the hips only
// bob under it; else the root bobs on the spot and the hips travel.
inline ImportCharacter captureUnderARoot(bool rootTravels) {
    ImportCharacter c = capture();
    ImportJoint root;
    root.name = "Root";
    c.joints.push_back(root);
    const int r = static_cast<int>(c.joints.size()) - 1;
    c.joints[0].parent = r;
    ImportClip& clip = c.clips[0];
    ImportChannel& hips = clip.channels.back();  // the hips' travel
    std::vector<std::array<double, 3>> moves;
    for (size_t k = 0; k < hips.times.size(); ++k) {
        const double t = hips.times[k];
        if (rootTravels) {
            moves.push_back({0.3 * std::sin(3 * t), 0, 3 * t});
            for (size_t i : {size_t{0}, size_t{2}}) hips.values[3 * k + i] = 0;
        } else {
            moves.push_back({0, 0.4 * std::sin(5 * t), 0});
        }
    }
    clip.channels.push_back(vectorChannel(r, ImportPath::Translation, ImportInterpolation::Linear, hips.times, moves));
    return c;
}

}  // namespace synthetic
