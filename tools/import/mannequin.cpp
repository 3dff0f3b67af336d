#include "import/mannequin.h"

#include <algorithm>
#include <cmath>

#include "offline/angles.h"
#include "offline/vec3d.h"

namespace {

constexpr int kSides = 6;
// The unit vector along a; straight up for a zero one.
ImportVec3 unit(const ImportVec3& a) {
    const double l = length(a);
    return l > 0 ? scaled(1.0 / l, a) : ImportVec3{0, 1, 0};
}

// The texture: three columns (left, middle, right), each a vertical ramp.
RgbImage paintTexture() {
    RgbImage image(64, 64);
    const double colours[3][3] = {{0.35, 0.50, 0.85}, {0.70, 0.70, 0.68}, {0.85, 0.40, 0.35}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // 64 pixels do not divide by three: x from 0 to 62 gives columns 0 to 2, and x = 63
            // would give 3, hence the min.
            const int column = std::min(2, x / 21);
            // Falls from 1.0 in the top row to 0.75 in the bottom row. The 0.85 of the first
            // colour is stored as 217 at the top and as 163 at the bottom.
            const double light = 0.75 + 0.25 * (1.0 - y / 63.0);
            uint8_t* p = image.at(x, y);
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>(std::lround(std::clamp(colours[column][k] * light, 0.0, 1.0) * 255));
        }
    return image;
}

}  // namespace

void buildMannequin(const ConvertedSkeleton& sk, ConvertedSkin& skin) {
    SkelFile& file = skin.skel;
    skin.texture = paintTexture();
    skin.mannequin = true;
    const double h = sk.height;
    for (size_t b = 1; b < sk.bones.size(); ++b) {
        const ConvertedBone& child = sk.bones[b];
        const int owner = child.parent;
        if (owner <= 0) continue;  // nothing hangs between the added root and a joint
        const ImportVec3 from = matrixTranslation(sk.bones[static_cast<size_t>(owner)].restWorld);
        const ImportVec3 to = matrixTranslation(child.restWorld);
        const ImportVec3 along = subtract(to, from);
        const double len = length(along);
        if (len < 1e-3 * h) continue;  // zero-length offsets carry no solid
        const ImportVec3 axis = unit(along);
        const ImportVec3 helper = std::fabs(axis[1]) < 0.9 ? ImportVec3{0, 1, 0} : ImportVec3{1, 0, 0};
        const ImportVec3 side1 = unit(cross(axis, helper));
        const ImportVec3 side2 = cross(axis, side1);
        // Which texture column: by the side of the body the segment lies on;
        // the middle (spine, neck, head) is drawn stouter than the limbs.
        const double midX = 0.5 * (from[0] + to[0]);
        const bool middle = std::fabs(midX) <= 0.02 * h;
        const double r0 =
            middle ? std::clamp(0.35 * len, 0.035 * h, 0.06 * h) : std::clamp(0.18 * len, 0.012 * h, 0.04 * h);
        const double r1 = (middle ? 0.8 : 0.6) * r0;
        const float column = middle ? 0.5f : midX > 0 ? 0.17f : 0.83f;

        const uint32_t base = static_cast<uint32_t>(file.vertices.size());
        auto addVertex = [&](const ImportVec3& p) {
            SkelVertexRecord v;
            v.position = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
            v.bones = {owner};
            v.weights = {1.0f};
            file.vertices.push_back(v);
        };
        // Ring 0 near the joint, ring 1 near the child, slightly inset from both ends.
        const ImportVec3 start = add(from, scaled(0.04 * len, axis));
        const ImportVec3 end = subtract(to, scaled(0.04 * len, axis));
        for (int ring = 0; ring < 2; ++ring)
            for (int s = 0; s < kSides; ++s) {
                const double a = 2 * kPi * s / kSides;
                const double r = ring == 0 ? r0 : r1;
                addVertex(add(ring == 0 ? start : end, add(scaled(r * std::cos(a), side1), scaled(r * std::sin(a), side2))));
            }
        addVertex(from);  // 12: the cap tip at the joint
        addVertex(to);    // 13: the cap tip at the child

        const uint32_t tStart = static_cast<uint32_t>(file.texCoords.size());
        file.texCoords.push_back({column, 0.95f});  // top of the ramp (v flipped on load)
        file.texCoords.push_back({column, 0.05f});
        auto addFace = [&](uint32_t a, uint32_t b2, uint32_t c, uint32_t tA, uint32_t tB, uint32_t tC) {
            const ImportVec3 pa{file.vertices[a].position[0], file.vertices[a].position[1],
                                file.vertices[a].position[2]};
            const ImportVec3 pb{file.vertices[b2].position[0], file.vertices[b2].position[1],
                                file.vertices[b2].position[2]};
            const ImportVec3 pc{file.vertices[c].position[0], file.vertices[c].position[1],
                                file.vertices[c].position[2]};
            const ImportVec3 n = unit(cross(subtract(pb, pa), subtract(pc, pa)));
            const uint32_t ni = static_cast<uint32_t>(file.normals.size());
            file.normals.push_back({static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
            SkelTriangleRecord t;
            t.vertices = {a, b2, c};
            t.normals = {ni, ni, ni};
            t.texCoords = {tA, tB, tC};
            file.triangles.push_back(t);
        };
        for (int s = 0; s < kSides; ++s) {
            const uint32_t a0 = base + s, a1 = base + (s + 1) % kSides;
            const uint32_t b0 = base + kSides + s, b1 = base + kSides + (s + 1) % kSides;
            // Sides, counter-clockwise seen from outside.
            addFace(a0, a1, b1, tStart, tStart, tStart + 1);
            addFace(a0, b1, b0, tStart, tStart + 1, tStart + 1);
            addFace(base + 12, a1, a0, tStart, tStart, tStart);
            addFace(base + 13, b0, b1, tStart + 1, tStart + 1, tStart + 1);
        }
    }
}
