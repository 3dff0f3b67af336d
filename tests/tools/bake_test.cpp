// The baked demo content: determinism, a closed outward-facing skin, sound
// weights and inverse binds, animations that fit the skeleton, travel the
// stated distances, end in the idle stance and keep the feet on the ground.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "bake/bake_math.h"
#include "bake/content.h"
#include "bake/fighter_parts.h"
#include "bake/figure.h"
#include "bake/motion.h"
#include "bake/skin_mesh.h"
#include "bake/skin_texture.h"
#include "math/matrix4.h"
#include "support/temp_dir.h"

using namespace bake;

namespace {

// A file that cannot be opened gives an empty string, which the bake test below rejects before
// comparing.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only files listed here are compared between two bakes, so a newly baked file needs its name
// added.
const char* const kAllFiles[] = {kSkeletonFile, kSkinFile, kRepertoireFile, kActorFile,
                                 kIdleFile,     kAmateurStepFile, kEnergeticStepFile};

// Built at the first call and then shared by the tests of the run; it is const so that no test can
// change what another one sees.
const SkelFile& fighter() {
    static const SkelFile file = buildFighterSkel();
    return file;
}

V3 toV3(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// Skins the baked vertices with a solved pose (linear blend, bind
// orientations are the identity).
std::vector<V3> skinned(const SkelFile& file, const WorldPose& world) {
    // Subtracting the joint gives the vertex in its bone's own frame, which works without a
    // rotation because the bind orientations are the identity. The bone's pose then carries it
    // into the world, and the weights mix the results. A vertex lying on the joint of its only
    // bone lands on that bone's position, whatever the rotation.
    std::vector<V3> out;
    for (const SkelVertexRecord& v : file.vertices) {
        V3 p;
        for (size_t i = 0; i < v.bones.size(); ++i) {
            const int b = v.bones[i];
            const V3 local = toV3(v.position) - figureBones()[b].joint;
            p = p + v.weights[i] * (world[b].position + world[b].rotation * local);
        }
        out.push_back(p);
    }
    return out;
}

// The largest difference between matching elements, 0 for equal rotations; for a small angle it is
// at most about that angle in radians. Comparing matrices avoids false alarms from different angle
// triples that describe the same rotation.
double maxRotationDifference(const M3& a, const M3& b) {
    double d = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a.r[i][j] - b.r[i][j]));
    return d;
}

}  // namespace

TEST(BakeContent, WritesEveryFileAndTwoBakesAreByteIdentical) {
    // Two separate folders, so that a path, a time or an uninitialised byte leaking into the
    // output has a chance to show as a difference.
    TempDir first, second;
    std::string error;
    ASSERT_TRUE(bakeContent(first.path(), error)) << error;
    ASSERT_TRUE(bakeContent(second.path(), error)) << error;
    for (const char* name : kAllFiles) {
        const std::string a = readBytes(first.file(name)), b = readBytes(second.file(name));
        EXPECT_FALSE(a.empty()) << name;
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing whole binary
        // files.
        EXPECT_TRUE(a == b) << name << " differs between two bakes";
    }
}

TEST(BakeContent, ReportsAFolderItCannotWrite) {
    std::string error;
    EXPECT_FALSE(bakeContent("/nonexistent-folder/for/dravik", error));
    // The message has to name the file that could not be written, and the test expects the
    // skeleton file to be the one reported.
    EXPECT_NE(error.find(kSkeletonFile), std::string::npos) << error;
}

TEST(BakeContent, ActorAndRepertoireFilesNameTheBakedFiles) {
    TiXmlDocument actor;
    ASSERT_TRUE(actor.Parse(actorXml().c_str()) || !actor.Error());
    // A handle passes a missing node along the chain as null, so the check below catches a gap at
    // either level.
    TiXmlHandle a(&actor);
    ASSERT_NE(a.FirstChild("actor").FirstChild("skeleton").ToElement(), nullptr);
    EXPECT_STREQ(a.FirstChild("actor").FirstChild("skeleton").ToElement()->Attribute("name"), kSkeletonFile);
    // The tag is looked up under the spelling "repetoire", which the baked XML has to share.
    EXPECT_STREQ(a.FirstChild("actor").FirstChild("repetoire").ToElement()->Attribute("name"), kRepertoireFile);
    EXPECT_STREQ(a.FirstChild("actor").FirstChild("skin").ToElement()->Attribute("name"), kSkinFile);

    TiXmlDocument rep;
    rep.Parse(repertoireXml().c_str());
    ASSERT_FALSE(rep.Error());
    TiXmlElement* anim = TiXmlHandle(&rep).FirstChild("repetoire").FirstChild("animations").FirstChildElement("anim").ToElement();
    // name -> (action, style profile)
    std::map<std::string, std::pair<std::string, std::map<std::string, double>>> entries;
    // Steps through the siblings whatever their tag, so another element among the animations would
    // also need a name and an action.
    for (; anim; anim = anim->NextSiblingElement()) {
        ASSERT_NE(anim->Attribute("name"), nullptr);
        auto& entry = entries[anim->Attribute("name")];
        for (TiXmlElement* att = anim->FirstChildElement("att"); att; att = att->NextSiblingElement("att")) {
            // Starts at a weight that no expected profile contains, so a missing or malformed
            // attribute also fails the map comparison below.
            double w = -1.0;
            EXPECT_EQ(att->QueryDoubleAttribute("w", &w), TIXML_SUCCESS);
            entry.second[att->Attribute("s")] = w;
        }
        ASSERT_NE(anim->FirstChildElement("action"), nullptr);
        entry.first = anim->FirstChildElement("action")->Attribute("s");
    }
    // Has to come before the lookups below, because operator[] adds an entry for a name it does
    // not find and would change the count.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[kIdleFile].first, "idle");
    EXPECT_TRUE(entries[kIdleFile].second.empty());
    EXPECT_EQ(entries[kAmateurStepFile].first, "step_forward");
    // Comparing the whole map also rules out additional styles, not just a wrong weight.
    EXPECT_EQ(entries[kAmateurStepFile].second, (std::map<std::string, double>{{"amateur", 1.0}}));
    EXPECT_EQ(entries[kEnergeticStepFile].first, "step_forward");
    EXPECT_EQ(entries[kEnergeticStepFile].second, (std::map<std::string, double>{{"energetic", 1.0}}));
}

TEST(FighterSkeleton, HasTheNamedBonesParentsFirst) {
    const SkelFile& f = fighter();
    ASSERT_EQ(f.bones.size(), static_cast<size_t>(kBoneCount));
    EXPECT_EQ(f.bones[0].parent, -1);
    std::set<std::string> names;
    for (size_t i = 0; i < f.bones.size(); ++i) {
        names.insert(f.bones[i].name);
        EXPECT_LE(f.bones[i].name.size(), 20u);
        if (i > 0) {
            EXPECT_GE(f.bones[i].parent, 0) << f.bones[i].name;
            // With each parent before its children, one pass from front to back finds the parent's
            // matrix ready; the next test builds its world matrices that way.
            EXPECT_LT(f.bones[i].parent, static_cast<int32_t>(i)) << f.bones[i].name;
        }
    }
    // The set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(names.size(), f.bones.size()) << "bone names must be unique";
    for (const char* n : {"root", "pelvis", "spine", "chest", "neck", "head", "upperarm_l", "forearm_l", "hand_l",
                          "upperarm_r", "forearm_r", "hand_r", "thigh_l", "shin_l", "foot_l", "thigh_r", "shin_r",
                          "foot_r"})
        EXPECT_TRUE(names.count(n)) << n;
}

TEST(FighterSkeleton, InverseBindMatricesInvertTheBindPose) {
    const SkelFile& f = fighter();
    // Rebuilds the bind pose from the file's local positions and rotations, bone by bone, and
    // checks it both against the stored inverse and against the figure's joints. This catches an
    // error shared by position and inverse, which the product alone would not show.
    std::vector<Matrix4> world(f.bones.size());
    for (size_t i = 0; i < f.bones.size(); ++i) {
        const SkelBoneRecord& b = f.bones[i];
        Matrix4 t, r, local;
        if (i == 0) t.setIdentity();  // the root's file position is not used
        else t.setTranslation(b.position[0], b.position[1], b.position[2]);
        r.setEuler(b.rotation[0], b.rotation[1], b.rotation[2]);
        // Translation times rotation: a point is rotated about the bone's joint first and then
        // moved to it.
        local.setProduct(t, r);
        if (b.parent < 0) world[i] = local;
        else world[i].setProduct(world[b.parent], local);

        Matrix4 inverse;
        // The file stores columns first while Matrix4 stores rows first, with the translation in
        // elements 3, 7 and 11, hence the transposition.
        inverse.set(b.inverseBindColumnMajor.data());
        inverse.transpose();
        Matrix4 product;
        product.setProduct(world[i], inverse);
        // Relies on a default-constructed Matrix4 being the identity.
        const Matrix4 identity;
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(product.m[k], identity.m[k], 1e-6f) << b.name << " element " << k;
        // The joint where the figure says it is.
        EXPECT_NEAR(world[i].m[3], figureBones()[i].joint.x, 1e-5) << b.name;
        EXPECT_NEAR(world[i].m[7], figureBones()[i].joint.y, 1e-5) << b.name;
        EXPECT_NEAR(world[i].m[11], figureBones()[i].joint.z, 1e-5) << b.name;
    }
}

TEST(FighterSkin, IsAClosedMeshOfAFewThousandTriangles) {
    const SkelFile& f = fighter();
    // A wide band, so that the parts can be reshaped without touching the test, while an empty or
    // exploding mesh still fails.
    EXPECT_GT(f.triangles.size(), 2000u);
    EXPECT_LT(f.triangles.size(), 8000u);
    // Each directed edge once and its reverse once: closed and consistently
    // wound.
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const SkelTriangleRecord& t : f.triangles) {
        for (int c = 0; c < 3; ++c) {
            // The remainder closes the loop: corners 0, 1, 2 give the edges 0-1, 1-2 and 2-0. Each
            // corner is a once, so testing a against the vertex count covers all three.
            const uint32_t a = t.vertices[c], b = t.vertices[(c + 1) % 3];
            ASSERT_NE(a, b) << "degenerate triangle";
            ASSERT_LT(a, f.vertices.size());
            ++directed[{a, b}];
        }
        // Normals and texture coordinates have index lists of their own, so a seam in the texture
        // does not split the vertices and open the mesh.
        for (int c = 0; c < 3; ++c) {
            ASSERT_LT(t.normals[c], f.normals.size());
            ASSERT_LT(t.texCoords[c], f.texCoords.size());
        }
    }
    for (const auto& [edge, count] : directed) {
        // A count of 2 means that two neighbours are wound in opposite senses or that more than
        // two triangles share the edge.
        EXPECT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second << " used twice in one direction";
        const auto reverse = directed.find({edge.second, edge.first});
        EXPECT_TRUE(reverse != directed.end()) << "open edge " << edge.first << "-" << edge.second;
    }
}

TEST(FighterSkin, FacesOutwardWithSmoothNormalsThatAgree) {
    const SkelFile& f = fighter();
    // Adds up signed tetrahedra between the origin and each triangle: corners (1,0,0), (0,1,0),
    // (0,0,1) give 1/6. For a closed mesh the sum is the enclosed volume, positive when the
    // triangles are wound counter-clockwise seen from outside and negative when it is turned
    // inside out.
    double volume = 0.0;
    int disagreeing = 0;
    for (const SkelTriangleRecord& t : f.triangles) {
        const V3 a = toV3(f.vertices[t.vertices[0]].position), b = toV3(f.vertices[t.vertices[1]].position),
                 c = toV3(f.vertices[t.vertices[2]].position);
        volume += dot(a, cross(b, c)) / 6.0;
        // Left unnormalised, since only the sign of its dot product with the normals is used.
        const V3 face = cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) {
            const V3 n = toV3(f.normals[t.normals[k]]);
            EXPECT_NEAR(length(n), 1.0, 1e-4);
            // Counts corners, while the limit below is a fraction of the triangles: with 4000
            // triangles, thus 12000 corners, at most 19 may disagree.
            if (dot(face, n) <= 0.0) ++disagreeing;
        }
    }
    // About the volume of a person of 1.8 m (65 to 110 litres).
    EXPECT_GT(volume, 0.06);
    // Cubic metres: 0.12 is 120 litres, so the band is a little wider than the one named above.
    EXPECT_LT(volume, 0.12);
    // Corners at the poles of the domes may tilt a little; none may face in.
    EXPECT_LT(disagreeing, static_cast<int>(f.triangles.size() / 200)) << disagreeing << " corners";
}

TEST(FighterSkin, StandsOnTheGroundAtFullHeightFacingPlusZ) {
    const SkelFile& f = fighter();
    // Starting values far outside the body; if no vertex fell into the nose's height band, noseZ
    // would stay at -1e9 and the checks at the end would fail.
    double minY = 1e9, maxY = -1e9, noseZ = -1e9, backZ = 1e9;
    for (const SkelVertexRecord& v : f.vertices) {
        minY = std::min<double>(minY, v.position[1]);
        maxY = std::max<double>(maxY, v.position[1]);
        // An 8 cm slice of the head around the nose.
        if (v.position[1] > 1.62 && v.position[1] < 1.70) {
            noseZ = std::max<double>(noseZ, v.position[2]);
            backZ = std::min<double>(backZ, v.position[2]);
        }
    }
    EXPECT_NEAR(minY, 0.0, 0.002);
    EXPECT_NEAR(maxY, 1.8, 0.03);
    // The nose sticks out further in front than the skull behind.
    EXPECT_GT(noseZ, 0.1);
    // backZ is negative, so its sign is turned to compare distances from the body's axis: a nose
    // at 0.13 passes with a back at -0.10. A figure facing the other way would fail.
    EXPECT_GT(noseZ, -backZ);
}

TEST(FighterSkin, WeightsHaveAtMostFourInfluencesSummingToOne) {
    const SkelFile& f = fighter();
    std::set<int32_t> used;
    for (const SkelVertexRecord& v : f.vertices) {
        ASSERT_FALSE(v.bones.empty());
        ASSERT_LE(v.bones.size(), kMaxInfluences);
        ASSERT_EQ(v.bones.size(), v.weights.size());
        float sum = 0.0f;
        for (size_t i = 0; i < v.bones.size(); ++i) {
            EXPECT_GE(v.bones[i], 0);
            EXPECT_LT(v.bones[i], kBoneCount);
            // Strictly positive: an influence of zero must not be stored, as it would fill one of
            // the few places and count its bone as used.
            EXPECT_GT(v.weights[i], 0.0f);
            sum += v.weights[i];
            used.insert(v.bones[i]);
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
    // Every bone but the root moves some skin.
    EXPECT_EQ(used.size(), static_cast<size_t>(kBoneCount - 1));
    // With the indices in range and one bone fewer than kBoneCount in use, the absence of the root
    // proves that each other bone is used.
    EXPECT_FALSE(used.count(kRoot));
}

TEST(FighterSkin, KneesAndElbowsBlendAcrossTheJoint) {
    const SkelFile& f = fighter();
    // Vertices near each knee and elbow are shared between the two bones.
    const std::pair<int, int> joints[] = {{kThighL, kShinL}, {kThighR, kShinR}, {kUpperArmL, kForearmL},
                                          {kUpperArmR, kForearmR}};
    for (const auto& [upper, lower] : joints) {
        // Counts vertices listing both bones, whatever their weights. With none the skin would
        // follow either bone rigidly and fold sharply at the joint.
        int blended = 0;
        for (const SkelVertexRecord& v : f.vertices) {
            bool hasUpper = false, hasLower = false;
            for (int32_t b : v.bones) {
                hasUpper |= b == upper;
                hasLower |= b == lower;
            }
            if (hasUpper && hasLower) ++blended;
        }
        EXPECT_GE(blended, 20) << figureBones()[upper].name;
    }
}

TEST(FighterSkin, TextureCoordinatesLandOnPaint) {
    const SkelFile& f = fighter();
    const RgbImage image = paintFighterSkin();
    ASSERT_EQ(image.width, kSkinTextureSize);
    ASSERT_EQ(image.height, kSkinTextureSize);
    // True only for a power of two: 1024 & 1023 is 0, while 1000 & 999 is 992.
    EXPECT_EQ(image.width & (image.width - 1), 0);
    for (const auto& tc : f.texCoords) {
        ASSERT_GE(tc[0], 0.0f);
        ASSERT_LE(tc[0], 1.0f);
        ASSERT_GE(tc[1], 0.0f);
        ASSERT_LE(tc[1], 1.0f);
        // The viewer flips the image: t = 0 is its bottom row.
        const int x = std::min(image.width - 1, static_cast<int>(tc[0] * image.width));
        // t = 1 gives row 0, and t = 0 gives image.height, one past the end, which the minimum
        // brings back to the last row.
        const int y = std::min(image.height - 1, static_cast<int>((1.0f - tc[1]) * image.height));
        // Looks at 5 by 5 texels around each coordinate, because filtering mixes in neighbours and
        // would draw unpainted background into the skin's seams.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const uint8_t* p = image.at(std::clamp(x + dx, 0, image.width - 1), std::clamp(y + dy, 0, image.height - 1));
                // Mid grey, 128 in all three channels, counts as unpainted here, so the paint
                // itself must not use exactly that colour on the skin.
                ASSERT_FALSE(p[0] == 128 && p[1] == 128 && p[2] == 128) << "unpainted texel at " << x + dx << "," << y + dy;
            }
    }
}

TEST(FighterSkin, FaceShowsSkinEyesAndHair) {
    // Paint seen where the head's front and crown are.
    const RgbImage image = paintFighterSkin();
    // The head is expected at index 1 of the parts; the check after it stops the test if their
    // order changes.
    const Sweep& head = fighterParts()[1];
    ASSERT_EQ(head.kind, PartKind::Head);
    auto texel = [&](double u, double heightY) {
        // Turns a height in metres into a share of the head's length, 0 at its start and 1 at its
        // end, then into the part's texture rectangle. A point halfway up lands in the middle
        // between t0 and t1. u runs around the head, with 0.5 at the front and 0 at the back.
        const double along = (heightY - head.start.y) / (head.end.y - head.start.y);
        const double t = head.rect.t0 + (head.rect.t1 - head.rect.t0) * along;
        const double uu = head.rect.u0 + (head.rect.u1 - head.rect.u0) * u;
        return image.at(static_cast<int>(uu * image.width), static_cast<int>((1.0 - t) * image.height));
    };
    // Slightly to the side of the middle, to land on the cheek and not on the nose line.
    const uint8_t* cheek = texel(0.5 + 0.08, 1.625);
    const uint8_t* crown = texel(0.5, 1.79);
    const uint8_t* back = texel(0.0, 1.70);
    EXPECT_GT(cheek[0], cheek[2] + 40) << "skin is warm";
    // The sum of the three channels, out of 765, serves as a simple measure of brightness.
    EXPECT_LT(crown[0] + crown[1] + crown[2], 200) << "dark hair on top";
    EXPECT_LT(back[0] + back[1] + back[2], 200) << "dark hair at the back";
}

TEST(FighterMotion, EulerKeysComposeYThenXThenZ) {
    // The key convention RotY · RotX · RotZ, checked against the runtime's
    // own rotation matrices, and the decomposition round trip.
    const V3 angles(0.3, -1.1, 0.7);
    Matrix4 ry, rx, rz, m;
    ry.setRotationY(static_cast<float>(angles.y));
    rx.setRotationX(static_cast<float>(angles.x));
    rz.setRotationZ(static_cast<float>(angles.z));
    // postMultiply puts each new factor on the right, so m becomes RotY · RotX · RotZ and a vector
    // is turned by Z first.
    m = ry;
    m.postMultiply(rx);
    m.postMultiply(rz);
    const M3 r = fromKeyAngles(angles);
    // Matrix4 keeps its rows one after the other, four elements each, so row i, column j is at 4 *
    // i + j. The tolerance is wide because its rotations are built from floats.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.r[i][j], m.m[4 * i + j], 1e-6);
    // The angles come back unchanged only because x = 0.3 lies well within a quarter turn; at a
    // quarter turn Y and Z can no longer be told apart.
    const Euler back = eulerYxzFromRotation(toMatrix4d(r));
    EXPECT_NEAR(back[0], angles.x, 1e-12);
    EXPECT_NEAR(back[1], angles.y, 1e-12);
    EXPECT_NEAR(back[2], angles.z, 1e-12);
}

// One row per clip: the function that builds it, the inclusive limits of its duration in
// milliseconds, and how far it moves along +Z in metres.
struct ClipCase {
    const char* name;
    Clip (*make)();
    double minMs, maxMs;
    double forward;
};

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipTest, FitsTheSkeletonAndIsKeyedDensely) {
    const ClipCase& c = GetParam();
    const Clip clip = c.make();
    EXPECT_GE(clip.durationMs, c.minMs);
    EXPECT_LE(clip.durationMs, c.maxMs);
    const AnimFile file = bakeClip(clip);
    ASSERT_EQ(file.bones.size(), fighter().bones.size());
    for (size_t b = 0; b < file.bones.size(); ++b) {
        // Bones are matched by index here, so names must agree position by position and not just
        // as a set.
        EXPECT_EQ(file.bones[b].name, fighter().bones[b].name);
        ASSERT_FALSE(file.bones[b].keys.empty());
        EXPECT_EQ(file.bones[b].keys.front().time, 0.0f);
        // Exact equality is intended: the last key has to carry the duration itself, converted to
        // float, with no rounding to a frame grid.
        EXPECT_EQ(file.bones[b].keys.back().time, static_cast<float>(clip.durationMs));
        for (size_t k = 1; k < file.bones[b].keys.size(); ++k) {
            // Strictly rising times rule out two keys at one moment, which would leave an interval
            // of length zero to interpolate over.
            EXPECT_GT(file.bones[b].keys[k].time, file.bones[b].keys[k - 1].time);
            // Leaves room for keys at 30 per second, which are 33.3 ms apart.
            EXPECT_LE(file.bones[b].keys[k].time - file.bones[b].keys[k - 1].time, 34.0f);
        }
    }
    // The root turns only about Y, and not at all: the heading stays put.
    for (const AnimRotationKey& k : file.bones[0].keys) {
        EXPECT_EQ(k.rx, 0.0f);
        EXPECT_EQ(k.ry, 0.0f);
        EXPECT_EQ(k.rz, 0.0f);
    }
    ASSERT_FALSE(file.translationKeys.empty());
    EXPECT_EQ(file.translationKeys.back().time, static_cast<float>(clip.durationMs));
    // The loader re-bases the planar motion on the first key; starting at
    // the origin keeps the skin where the figure's node puts it.
    EXPECT_EQ(file.translationKeys.front().x, 0.0f);
    EXPECT_EQ(file.translationKeys.front().z, 0.0f);
}

TEST_P(ClipTest, TravelsItsDistanceAndEndsInTheIdleStance) {
    const ClipCase& c = GetParam();
    const Clip clip = c.make();
    const AnimFile file = bakeClip(clip);
    const AnimTranslationKey& first = file.translationKeys.front();
    const AnimTranslationKey& last = file.translationKeys.back();
    EXPECT_NEAR(last.z - first.z, c.forward, 0.005);
    // The step has to go straight ahead, so sideways drift is held to 2 mm while the distance may
    // be off by 5 mm.
    EXPECT_NEAR(last.x - first.x, 0.0, 0.002);
    // Height offsets stay small: a dip or a bounce, never a jump.
    for (const AnimTranslationKey& k : file.translationKeys) EXPECT_LT(std::fabs(k.y), 0.15);

    const AnimFile idle = bakeClip(idleClip());
    // The last key is held against the first key of the idle clip, in height and in each bone's
    // rotation, so that idle can follow a step without a visible jump.
    EXPECT_NEAR(last.y, idle.translationKeys.front().y, 1e-5);
    for (size_t b = 0; b < file.bones.size(); ++b) {
        const AnimRotationKey& e = file.bones[b].keys.back();
        const AnimRotationKey& s = idle.bones[b].keys.front();
        // Compared as matrices, since equal orientations may be written with different angles.
        const double d = maxRotationDifference(fromKeyAngles(V3(e.rx, e.ry, e.rz)), fromKeyAngles(V3(s.rx, s.ry, s.rz)));
        EXPECT_LT(d, 1e-5) << file.bones[b].name;
    }
}

TEST_P(ClipTest, KeepsTheFeetOnTheirPlannedPathsAndAboveTheGround) {
    const ClipCase& c = GetParam();
    const Clip clip = c.make();
    const SkelFile& skel = fighter();
    // Shoe vertices: those moved only by a foot or a shin below the ankle.
    std::vector<size_t> shoe;
    for (size_t i = 0; i < skel.vertices.size(); ++i)
        if (skel.vertices[i].position[1] < 0.05) shoe.push_back(i);
    // Makes sure the sinking check below has something to measure; with no vertices lowest would
    // stay at 1e9 and pass.
    ASSERT_GT(shoe.size(), 50u);
    double lowest = 1e9;
    // Works from the plan and not from the baked file: each key time is planned, solved into joint
    // rotations and run forward again, and the feet that come out are held against the plan. A
    // foot the leg cannot reach would show here as a gap.
    for (double t : keyTimes(clip)) {
        const BodyPlan plan = clip.plan(t);
        const WorldPose world = forwardKinematics(solve(plan));
        for (int s = 0; s < 2; ++s) {
            const BoneWorld want = plannedFoot(plan.feet[s]);
            const BoneWorld& got = world[foot(static_cast<Side>(s))];
            // 1 mm, in the figure's unit of metres.
            EXPECT_LT(length(got.position - want.position), 1e-3) << "foot " << s << " at " << t << " ms";
            EXPECT_LT(maxRotationDifference(got.rotation, want.rotation), 1e-6);
        }
        const std::vector<V3> skin = skinned(skel, world);
        // Kept over the whole clip and both shoes, so the limit of 12 mm below the floor applies
        // to the worst moment among the keys.
        for (size_t i : shoe) lowest = std::min(lowest, skin[i].y);
    }
    EXPECT_GT(lowest, -0.012) << "a sole sinks into the floor";
}

// The last argument puts the clip's name at the end of the test names instead of a number, so
// names must be unique and made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Clips, ClipTest,
                         ::testing::Values(ClipCase{"idle", idleClip, 2000.0, 3000.0, 0.0},
                                           ClipCase{"amateur", amateurStepClip, 1300.0, 1700.0, 0.40},
                                           ClipCase{"energetic", energeticStepClip, 900.0, 1100.0, 0.80}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST(FighterMotion, IdleLoopsSeamlessly) {
    // Played in a loop, the last key is followed at once by the first, so the two have to agree in
    // translation and in each bone's rotation.
    const AnimFile idle = bakeClip(idleClip());
    const AnimTranslationKey& a = idle.translationKeys.front();
    const AnimTranslationKey& b = idle.translationKeys.back();
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    EXPECT_NEAR(a.z, b.z, 1e-6);
    for (const AnimBoneRecord& bone : idle.bones) {
        const AnimRotationKey& s = bone.keys.front();
        const AnimRotationKey& e = bone.keys.back();
        EXPECT_LT(maxRotationDifference(fromKeyAngles(V3(s.rx, s.ry, s.rz)), fromKeyAngles(V3(e.rx, e.ry, e.rz))), 1e-5)
            << bone.name;
    }
}

TEST(FighterMotion, GuardHoldsTheFistsAtChinHeight) {
    // Solves the stance directly, without a clip, so a failure here points at the stance or the
    // solver and not at a movement.
    const WorldPose world = forwardKinematics(solve(stancePlan()));
    for (int s = 0; s < 2; ++s) {
        const BoneWorld& h = world[hand(static_cast<Side>(s))];
        // The fist's middle, half a hand beyond the wrist.
        const V3 fist = h.position + h.rotation * V3(0, -0.5 * kHandLength, 0);
        // Chin height: just below the head joint.
        EXPECT_NEAR(fist.y, world[kHead].position.y - 0.02, 0.05) << "side " << s;
        // Metres in front of the origin, as the figure faces +Z.
        EXPECT_GT(fist.z, 0.12) << "side " << s << ": fists in front of the face";
    }
    // Knees soft, the pelvis lower than in the bind pose.
    EXPECT_LT(world[kPelvis].position.y, 0.97);
}
