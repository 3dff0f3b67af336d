// A small reference evaluation of BVH captures for tests: the hierarchy and
// the frames parsed as the format lays them out, every joint placed by its
// OFFSET and then its channels in their listed order (angles in degrees).
// Written apart from the importer's reader, to check it.
#pragma once

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace bvh_reference {

using Mat = std::array<double, 16>;

// Matrices are row-major and act on column vectors: row i, column j sits at 4 * i + j. In mul(a,
// b) the point meets b first, then a, and a transform's translation ends up in elements 3, 7 and
// 11.
inline Mat mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return r;
}

inline Mat translation(double x, double y, double z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

// Right-handed turn about one axis: 'Z' by 90 degrees gives c = 0 and s = 1, taking +X to +Y. A
// letter other than X or Y turns about Z.
inline Mat rotation(char axis, double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
    switch (axis) {
        case 'X':
            return {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
        case 'Y':
            return {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
        default:
            return {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
}

struct BvhJoint {
    std::string name;
    // -1 marks a root. Otherwise an index into Bvh::joints, smaller than the joint's own because
    // parseBvh adds a joint before what its braces hold.
    int parent = -1;
    double offset[3] = {0, 0, 0};
    std::vector<std::string> channels;
    // Where this joint's values begin in a frame's row. After a root with 6 channels, the next
    // joint with channels starts at 6.
    size_t firstChannel = 0;
};

struct Bvh {
    std::vector<BvhJoint> joints;
    std::vector<std::vector<double>> frames;
    double frameTime = 0;
};

// A small reader of what the format lays out; enough for well-formed files.
inline bool parseBvh(const std::string& path, Bvh& bvh) {
    std::ifstream in(path);
    std::string word;
    // Joints whose braces are still open, innermost last; the back one is the parent of the next
    // joint read.
    std::vector<int> open;
    size_t channels = 0;
    int last = -1;
    while (in >> word) {
        if (word == "ROOT" || word == "JOINT" || word == "End") {
            BvhJoint j;
            in >> j.name;
            // The word after End is not a joint's name, so the parent's name with "_end" replaces
            // it. This needs a joint already open.
            if (word == "End") j.name = bvh.joints[static_cast<size_t>(open.back())].name + "_end";
            j.parent = open.empty() ? -1 : open.back();
            bvh.joints.push_back(j);
            last = static_cast<int>(bvh.joints.size()) - 1;
        } else if (word == "{") {
            open.push_back(last);
        } else if (word == "}") {
            open.pop_back();
        } else if (word == "OFFSET") {
            BvhJoint& j = bvh.joints.back();
            in >> j.offset[0] >> j.offset[1] >> j.offset[2];
        } else if (word == "CHANNELS") {
            BvhJoint& j = bvh.joints.back();
            size_t n = 0;
            in >> n;
            j.firstChannel = channels;
            for (size_t i = 0; i < n; ++i) {
                in >> word;
                j.channels.push_back(word);
            }
            channels += n;
        } else if (word == "MOTION") {
            size_t count = 0;
            in >> word >> count >> word >> word >> bvh.frameTime;  // Frames: N  Frame Time: T
            for (size_t f = 0; f < count; ++f) {
                // A row's width is the channel total counted so far, so the whole hierarchy has to
                // come before MOTION.
                std::vector<double> row(channels);
                for (double& v : row) in >> v;
                bvh.frames.push_back(row);
            }
            // A missing or unreadable number leaves the stream failed, so a file cut off within
            // its frames gives false though rows were added.
            return !in.fail();
        }
    }
    return false;
}

// Every joint's world position at one frame.
inline std::vector<std::array<double, 3>> jointPositions(const Bvh& bvh, size_t frame) {
    std::vector<Mat> world(bvh.joints.size());
    std::vector<std::array<double, 3>> out;
    for (size_t i = 0; i < bvh.joints.size(); ++i) {
        const BvhJoint& j = bvh.joints[i];
        Mat local = translation(j.offset[0], j.offset[1], j.offset[2]);
        // A position channel replaces its component of OFFSET instead of adding to it: with OFFSET
        // 0 5 0 and a Yposition of 90, y is 90.
        double position[3] = {j.offset[0], j.offset[1], j.offset[2]};
        Mat turn = translation(0, 0, 0);
        // Each rotation multiplies on the right, so channels Z, X, Y build Z * X * Y and the last
        // one listed meets a point first.
        for (size_t c = 0; c < j.channels.size(); ++c) {
            const double v = bvh.frames[frame][j.firstChannel + c];
            const std::string& ch = j.channels[c];
            if (ch.find("position") != std::string::npos)
                position[ch[0] - 'X'] = v;
            else
                turn = mul(turn, rotation(ch[0], v));
        }
        local = mul(translation(position[0], position[1], position[2]), turn);
        // The parent's matrix has to be final here, which holds because parents stand earlier in
        // the list.
        world[i] = j.parent < 0 ? local : mul(world[static_cast<size_t>(j.parent)], local);
        out.push_back({world[i][3], world[i][7], world[i][11]});
    }
    return out;
}

}  // namespace bvh_reference
