// Reference meshes for the import tests: the OBJ files exporters wrote of
// their own skinned meshes, compared as point sets, and the start of an FBX
// file's take, from which the exporters count their frames.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "import/character_pose.h"

namespace reference_mesh {

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An OBJ file's positions, and per position the texture coordinate the
// faces give it (OBJ counts v = 0 at the image's bottom row).
struct ObjMesh {
    std::vector<ImportVec3> positions;
    std::vector<std::array<double, 2>> texCoords;
    std::map<size_t, size_t> texCoordOfPosition;
};

inline ObjMesh readObj(const std::string& path) {
    std::istringstream in(fileText(path));
    ObjMesh obj;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "v") {
            ImportVec3 p{};
            words >> p[0] >> p[1] >> p[2];
            obj.positions.push_back(p);
        } else if (tag == "vt") {
            std::array<double, 2> t{};
            words >> t[0] >> t[1];
            obj.texCoords.push_back(t);
        } else if (tag == "f") {
            std::string corner;
            while (words >> corner) {
                const size_t slash = corner.find('/');
                if (slash == std::string::npos) continue;
                obj.texCoordOfPosition[std::stoul(corner) - 1] = std::stoul(corner.substr(slash + 1)) - 1;
            }
        }
    }
    return obj;
}

// The farthest any point of `from` lies from its nearest point of `to`.
inline double farthestNearest(const std::vector<ImportVec3>& from, const std::vector<ImportVec3>& to) {
    double worst = 0;
    for (const ImportVec3& a : from) {
        double best = 1e300;
        for (const ImportVec3& b : to) best = std::min(best, distance(a, b));
        worst = std::max(worst, best);
    }
    return worst;
}

inline size_t nearestIndex(const ImportVec3& p, const std::vector<ImportVec3>& to) {
    size_t best = 0;
    for (size_t i = 1; i < to.size(); ++i)
        if (distance(p, to[i]) < distance(p, to[best])) best = i;
    return best;
}

// The start of an FBX file's take (AnimationStack LocalStart) in seconds,
// read from the file's bytes: the last "LocalStart" property record, whose
// value follows three strings as a 64-bit count of FBX ticks. assimp starts
// each clip there.
inline double fbxTakeStartSeconds(const std::string& bytes) {
    const size_t at = bytes.rfind("LocalStart");
    if (at == std::string::npos) return -1;
    size_t p = at + std::strlen("LocalStart");
    for (int s = 0; s < 3; ++s) {
        if (bytes[p] != 'S') return -1;
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + p + 1, 4);
        p += 5 + length;
    }
    if (bytes[p] != 'L') return -1;
    int64_t ticks = 0;
    std::memcpy(&ticks, bytes.data() + p + 1, 8);
    return static_cast<double>(ticks) / 46186158000.0;
}

}  // namespace reference_mesh
