// The skeleton file's records: our bones, and the source's skin placed in our
// model space with every non-zero influence kept and its weights normalised,
// or a generated mannequin when the source has no skin.
#include <algorithm>
#include <cmath>
#include <map>

#include "import/conversion.h"
#include "import/mannequin.h"
#include "import/skin_atlas.h"

namespace {

std::array<float, 3> toFloat3(const ImportVec3& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Row-major double matrix to the file's column-major floats.
std::array<float, 16> columnMajor(const ImportMatrix& m) {
    // Element (row, col) moves from index 4 * row + col to 4 * col + row. The x translation, for
    // example, sits at m[3] (row 0, column 3) and lands in out[12].
    std::array<float, 16> out{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) out[4 * col + row] = static_cast<float>(m[4 * row + col]);
    return out;
}

// Vertices: placed in our model space; weights normalised over the non-zero
// influences; a vertex with none follows its home joint. One normal per
// vertex, turned into our axes (a similarity keeps directions up to its
// scale, which the unit length removes).
void addVertices(const ImportCharacter& c, const ConvertedSkeleton& sk, const ImportMatrix& normalPlacement,
                 ConvertedSkin& skin) {
    SkelFile& file = skin.skel;
    // Starting from the largest double lets the first weighted vertex replace it. If no vertex has
    // weight, the minimum stays above the maximum, which the test after the loop recognises and
    // turns into 0 for both.
    skin.minWeightSum = std::numeric_limits<double>::max();
    skin.maxWeightSum = 0;
    for (const ImportVertex& v : c.vertices) {
        SkelVertexRecord record;
        record.position = toFloat3(transformPoint(sk.skinPlacement, v.position));
        // Only positive weights enter the sum, so negative ones and NaN count as absent. Weights
        // 0.5, 0 and 0.3 give a total of 0.8 and are stored as 0.625 and 0.375, the zero one
        // dropped.
        double total = 0;
        for (const ImportInfluence& inf : v.influences)
            if (inf.weight > 0) total += inf.weight;
        if (total > 0) {
            skin.minWeightSum = std::min(skin.minWeightSum, total);
            skin.maxWeightSum = std::max(skin.maxWeightSum, total);
            // This only tallies vertices whose sum was noticeably off 1; the division below is
            // done for every weighted vertex.
            if (std::fabs(total - 1.0) > 1e-6) ++skin.weightsNormalised;
            for (const ImportInfluence& inf : v.influences) {
                // This must stay the same test as in the sum above, or the stored weights would no
                // longer add up to 1. Written as a negation, it skips NaN too.
                if (!(inf.weight > 0)) continue;
                // Joint numbers are the source's, bone numbers ours, so inf.joint must be a valid
                // index into boneOfJoint. Bones and weights are pushed in pairs and stay parallel.
                // Two joints that map to one bone give two entries, which are not merged.
                record.bones.push_back(sk.boneOfJoint[static_cast<size_t>(inf.joint)]);
                record.weights.push_back(static_cast<float>(inf.weight / total));
            }
        } else {
            ++skin.unweighted;
            record.bones.push_back(sk.boneOfJoint[static_cast<size_t>(v.homeJoint)]);
            record.weights.push_back(1.0f);
        }
        // The counts are taken before the record is moved into the file, since the move may leave
        // its bones empty. A vertex bound to its home joint counts as one influence.
        skin.influences += record.bones.size();
        skin.maxInfluences = std::max(skin.maxInfluences, static_cast<int>(record.bones.size()));
        file.vertices.push_back(std::move(record));
        ImportVec3 n = transformDirection(normalPlacement, v.normal);
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A normal of no length has no direction to keep, so it becomes +y rather than a division
        // by zero. One normal is pushed for each vertex even then, because addTriangles uses the
        // vertex index as the normal index.
        if (len > 1e-12)
            for (double& x : n) x /= len;
        else
            n = {0, 1, 0};
        file.normals.push_back(toFloat3(n));
    }
    if (skin.minWeightSum > skin.maxWeightSum) skin.minWeightSum = skin.maxWeightSum = 0;
}

// Morph targets: each delta a direction, placed as the vertices are, a
// normal's delta scaled as its normal is made unit.
void addMorphTargets(const ImportCharacter& c, const ImportMatrix& normalPlacement, SkelFile& file,
                     std::vector<std::string>& notes) {
    for (const ImportMorphTarget& target : c.morphTargets) {
        // Both delta arrays of a target must hold an entry for each vertex, in vertex order, as
        // they are indexed by v.
        std::vector<Vec3> positions(c.vertices.size()), normals(c.vertices.size());
        for (size_t v = 0; v < c.vertices.size(); ++v) {
            const std::array<float, 3> p = toFloat3(transformDirection(normalPlacement, target.positionDeltas[v]));
            positions[v] = Vec3(p[0], p[1], p[2]);
            const ImportVec3 base = transformDirection(normalPlacement, c.vertices[v].normal);
            // The divisor is the length of the placed base normal, not of the delta, so that base
            // and delta shrink alike. With a placement scale of 0.01 and a unit normal, len is
            // 0.01, and a delta of 0.5 becomes 0.005 and then 0.5 again. When the base has no
            // length the delta keeps the placement's scale.
            const double len = std::sqrt(base[0] * base[0] + base[1] * base[1] + base[2] * base[2]);
            ImportVec3 dn = transformDirection(normalPlacement, target.normalDeltas[v]);
            if (len > 1e-12)
                for (double& x : dn) x /= len;
            const std::array<float, 3> n = toFloat3(dn);
            normals[v] = Vec3(n[0], n[1], n[2]);
        }
        MorphTarget ours;
        ours.name = target.name;
        ours.defaultWeight = static_cast<float>(target.defaultWeight);
        ours.positions = morphDeltasFrom(positions);
        ours.normals = morphDeltasFrom(normals);
        // The note is made before the push, so the size of morphTargets is still this target's own
        // index, and before the move, while ours.positions can still be read.
        notes.push_back("morph target " + std::to_string(file.morphTargets.size()) + " '" + target.name +
                        "': " + std::to_string(ours.positions.size()) + " vertices moved" +
                        (ours.positions.dense ? "" : " (sparse)") + ", default weight " +
                        std::to_string(target.defaultWeight));
        file.morphTargets.push_back(std::move(ours));
    }
}

// The atlas, and the triangles with one texture coordinate per vertex and
// material.
void addTriangles(const ImportCharacter& c, ConvertedSkin& skin) {
    SkelFile& file = skin.skel;
    // The image and report lines are moved out of the atlas, but its patches stay behind, as the
    // loop below needs them.
    SkinAtlas atlas = packSkinAtlas(c);
    skin.texture = std::move(atlas.image);
    skin.atlasLines = std::move(atlas.lines);
    // Maps a vertex and patch to an index in file.texCoords. A vertex used by materials 0 and 2
    // gets two coordinates, one in each patch, while triangles of one material that meet at the
    // vertex share a single one.
    std::map<std::pair<uint32_t, int>, uint32_t> texCoordOf;
    for (const ImportTriangle& t : c.triangles) {
        SkelTriangleRecord record;
        // A negative material means none, and its patch follows those of the materials: with 3
        // materials it is patch 3.
        const size_t patch = t.material < 0 ? c.materials.size() : static_cast<size_t>(t.material);
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = t.vertices[static_cast<size_t>(k)];
            record.vertices[static_cast<size_t>(k)] = v;
            record.normals[static_cast<size_t>(k)] = v;
            const auto key = std::make_pair(v, static_cast<int>(patch));
            auto found = texCoordOf.find(key);
            if (found == texCoordOf.end()) {
                float u = 0, w = 0;
                bool clamped = false;
                atlasTexCoord(atlas.patches[patch], c.vertices[v].texCoord[0], c.vertices[v].texCoord[1], u, w,
                              clamped);
                // Counted when a coordinate is first made, so a vertex shared by several triangles
                // of one material adds 1 and not one per corner.
                if (clamped) ++skin.texCoordsClamped;
                // The index is the size before the push, so the map entry has to be made before
                // the coordinate is appended.
                found = texCoordOf.emplace(key, static_cast<uint32_t>(file.texCoords.size())).first;
                file.texCoords.push_back({u, w});
            }
            record.texCoords[static_cast<size_t>(k)] = found->second;
        }
        file.triangles.push_back(record);
    }
}

}  // namespace

// Reads out.skeleton, which must be complete by now, and fills out.skin along with the notes and
// warnings. Both paths return true and leave reason untouched.
bool buildSkin(const ImportCharacter& c, Conversion& out, std::string& reason) {
    const ConvertedSkeleton& sk = out.skeleton;
    ConvertedSkin& skin = out.skin;
    SkelFile& file = skin.skel;
    file = SkelFile{};
    for (const ConvertedBone& bone : sk.bones) {
        SkelBoneRecord record;
        record.name = bone.name;
        record.position = toFloat3(matrixTranslation(bone.bindLocal));
        record.rotation = toFloat3(bone.bindEuler);
        record.parent = bone.parent;
        record.inverseBindColumnMajor = columnMajor(bone.inverseBind);
        // Records are pushed in the order of sk.bones, so a bone has the same index in both lists.
        // Parent numbers, vertex influences and the mannequin's loop below depend on that.
        file.bones.push_back(record);
    }

    if (c.vertices.empty()) {
        buildMannequin(sk, skin);
        // The mannequin is authored in the bind pose: its inverse binds are
        // the inverses of the bones' bind transforms.
        for (size_t b = 0; b < sk.bones.size(); ++b)
            file.bones[b].inverseBindColumnMajor = columnMajor(invertRigid(sk.bones[b].restWorld));
        out.notes.push_back("no skin in the source: a mannequin of " + std::to_string(file.triangles.size()) +
                            " triangles, one tapered solid per bone");
        return true;
    }

    // Entries 3, 7 and 11 are the translation column of the row-major matrix. Clearing them leaves
    // the turn and scale, which is all that normals and morph deltas should receive; an offset
    // would bend every normal and shift every delta.
    ImportMatrix normalPlacement = sk.skinPlacement;
    normalPlacement[3] = normalPlacement[7] = normalPlacement[11] = 0;
    addVertices(c, sk, normalPlacement, skin);
    addMorphTargets(c, normalPlacement, file, out.notes);
    addTriangles(c, skin);
    if (skin.unweighted > 0)
        out.warnings.push_back(std::to_string(skin.unweighted) +
                               " vertices carry no weight: each is bound to its node's joint");
    if (skin.texCoordsClamped > 0)
        out.warnings.push_back(std::to_string(skin.texCoordsClamped) +
                               " texture coordinates outside [0, 1] were clamped into their atlas patch");
    (void)reason;
    return true;
}
