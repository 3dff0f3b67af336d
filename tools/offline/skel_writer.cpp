/*
 * Turns the records of a skeleton into file bytes, and derives two things they hold: inverse bind
 * matrices and compact morph deltas. encodeSkel writes the stored inverse binds as they are, so a
 * caller that wants them from the bind pose runs setInverseBindsFromBindPose first, once
 * positions, rotations, parents and bind scales are final. That function has a rigid
 * single-precision path and, when there are bind scales, a general double-precision one. Both work
 * row-major and convert through toColumnMajor at the end.
 */
#include "offline/skel_writer.h"

#include "math/matrix4.h"
#include "offline/byte_writer.h"
#include "offline/extension_writer.h"
#include "offline/matrix4d.h"
#include "skeleton/skel_format.h"

std::string encodeSkel(const SkelFile& file) {
    using namespace skel_format;
    ByteWriter out;
    out.raw(kMagic, kMagicSize);
    out.u8(file.fifthMagicByte);
    // The five counts come before any record, in the same order as the sections that follow.
    out.u32(static_cast<uint32_t>(file.bones.size()));
    out.u32(static_cast<uint32_t>(file.vertices.size()));
    out.u32(static_cast<uint32_t>(file.triangles.size()));
    out.u32(static_cast<uint32_t>(file.normals.size()));
    out.u32(static_cast<uint32_t>(file.texCoords.size()));
    for (const SkelBoneRecord& bone : file.bones) {
        out.nameField(bone.name, kBoneNameSize);
        for (float v : bone.position) out.f32(v);
        for (float v : bone.rotation) out.f32(v);
        out.i32(bone.parent);
        for (float v : bone.inverseBindColumnMajor) out.f32(v);
    }
    for (const SkelVertexRecord& vertex : file.vertices) {
        for (float v : vertex.position) out.f32(v);
        out.u32(static_cast<uint32_t>(vertex.bones.size()));
        for (int32_t b : vertex.bones) out.i32(b);
        // The count written above covers both lists, so exactly one weight goes out per bone
        // index. Bones {3, 7} with weights {1} give 1 and 0; surplus weights are dropped.
        for (size_t i = 0; i < vertex.bones.size(); ++i) out.f32(i < vertex.weights.size() ? vertex.weights[i] : 0.0f);
    }
    for (const SkelTriangleRecord& triangle : file.triangles) {
        for (uint32_t v : triangle.vertices) out.u32(v);
        for (uint32_t v : triangle.normals) out.u32(v);
        for (uint32_t v : triangle.texCoords) out.u32(v);
    }
    for (const auto& n : file.normals)
        for (float v : n) out.f32(v);
    for (const auto& t : file.texCoords)
        for (float v : t) out.f32(v);
    ExtensionWriter extension;
    if (!file.bindScales.empty()) {
        // Each payload is built in a writer of its own, because its size is written ahead of it.
        // This one is bare floats, three to a scale, without a count.
        ByteWriter scales;
        for (const auto& s : file.bindScales)
            for (float v : s) scales.f32(v);
        extension.chunk(kBindScaleTag, scales.bytes());
    }
    if (!file.morphTargets.empty()) {
        ByteWriter morphs;
        morphs.u32(static_cast<uint32_t>(file.morphTargets.size()));
        for (const MorphTarget& target : file.morphTargets) {
            // Unlike a bone's name, which goes into a fixed-size field, a target's name is stored
            // behind its length and kept whole.
            morphs.u32(static_cast<uint32_t>(target.name.size()));
            morphs.raw(target.name.data(), target.name.size());
            morphs.f32(target.defaultWeight);
            // Positions and normals share one layout: the form, the count, the element indices if
            // sparse, then the deltas. Each list carries its own form, so one target can mix
            // sparse positions with dense normals.
            for (const MorphDeltas* list : {&target.positions, &target.normals}) {
                morphs.u32(list->dense ? kMorphDense : kMorphSparse);
                morphs.u32(list->size());
                if (!list->dense)
                    for (uint32_t e : list->indices) morphs.u32(e);
                for (const Vec3& d : list->deltas) {
                    morphs.f32(d.x);
                    morphs.f32(d.y);
                    morphs.f32(d.z);
                }
            }
        }
        extension.chunk(kMorphTag, morphs.bytes());
    }
    extension.appendTo(out);
    return out.take();
}

MorphDeltas morphDeltasFrom(const std::vector<Vec3>& perElement) {
    using namespace skel_format;
    MorphDeltas sparse;
    for (uint32_t e = 0; e < uint32_t(perElement.size()); ++e) {
        const Vec3& d = perElement[e];
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) continue;
        // indices and deltas grow together, so entry i of one belongs to entry i of the other, and
        // the indices ascend. Only an exact zero is left out; a tiny delta is kept.
        sparse.indices.push_back(e);
        sparse.deltas.push_back(d);
    }
    // An index and a delta against a delta alone.
    if (uint64_t(sparse.size()) * (kMorphIndexSize + kMorphDeltaSize) < uint64_t(perElement.size()) * kMorphDeltaSize)
        return sparse;
    // A tie ends here, as does an empty input. With the 4-byte index and 12-byte delta that
    // encodeSkel writes, 100 elements take 1200 bytes dense; 74 moved ones take 1184 and stay
    // sparse, 75 take 1200 and go dense.
    MorphDeltas dense;
    dense.dense = true;
    dense.deltas = perElement;
    return dense;
}

bool writeSkel(const std::string& path, const SkelFile& file) { return writeFileBytes(path, encodeSkel(file)); }

std::array<float, 16> toColumnMajor(const float rowMajor[16]) {
    std::array<float, 16> out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * c + r] = rowMajor[4 * r + c];
    return out;
}

namespace {

// The bind poses with scales, in double precision: world = parent ·
// T(position) · Euler(rotation) · S(scale), then the inverse of each affine
// world matrix (its 3 by 3 block by cofactors).
void setInverseBindsWithScales(SkelFile& file) {
    std::vector<Matrix4d> world(file.bones.size());
    for (size_t i = 0; i < file.bones.size(); ++i) {
        SkelBoneRecord& bone = file.bones[i];
        Matrix4 rotation;
        rotation.setEuler(bone.rotation[0], bone.rotation[1], bone.rotation[2]);
        Matrix4d local{};
        for (int k = 0; k < 16; ++k) local[k] = rotation.m[k];
        const std::array<float, 3> scale = i < file.bindScales.size() ? file.bindScales[i] : std::array<float, 3>{1, 1, 1};
        for (int r = 0; r < 3; ++r) {
            // Scaling column c is the product with S on the right: the scale acts along the bone's
            // own axes, before its rotation. The translation column is left out, so a bone's scale
            // stretches its children's offsets but not its own position.
            for (int c = 0; c < 3; ++c) local[4 * r + c] *= scale[c];
            local[4 * r + 3] = i == 0 ? 0.0 : bone.position[r];
        }
        // world[parent] is filled only for earlier bones, which is why parents must come first. A
        // bone whose parent is negative or not below i is treated as a root.
        world[i] = bone.parent >= 0 && size_t(bone.parent) < i ? multiplyMatrices(world[bone.parent], local) : local;
        const Matrix4d& w = world[i];
        auto at = [&](int r, int c) { return w[4 * r + c]; };
        double cof[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Taking the next two indices cyclically builds the cofactor's sign into the order
                // of the factors. For r = 0, c = 1 it gives m12 * m20 - m10 * m22, already the
                // negated minor. The transpose used for rigid bones would not do here, since scale
                // and shear make the block non-orthogonal.
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                cof[r][c] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
            }
        const double det = determinant3(w);
        float inverse[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        for (int r = 0; r < 3; ++r) {
            double t = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double v = cof[c][r] / det;  // the inverse is the transposed cofactors over det
                inverse[4 * r + c] = float(v);
                // Builds the inverse's translation, minus the inverse block times the world
                // translation, from v before it is rounded to float. With a scale of 2 and a
                // translation of 6 along x, v is 0.5 and t becomes -3.
                t -= v * at(c, 3);
            }
            inverse[4 * r + 3] = float(t);
        }
        bone.inverseBindColumnMajor = toColumnMajor(inverse);
    }
}

}  // namespace

void setInverseBindsFromBindPose(SkelFile& file) {
    if (!file.bindScales.empty()) return setInverseBindsWithScales(file);
    std::vector<Matrix4> world(file.bones.size());
    for (size_t i = 0; i < file.bones.size(); ++i) {
        SkelBoneRecord& bone = file.bones[i];
        Matrix4 translation, rotation, local;
        if (i == 0)
            translation.setIdentity();
        else
            translation.setTranslation(bone.position[0], bone.position[1], bone.position[2]);
        rotation.setEuler(bone.rotation[0], bone.rotation[1], bone.rotation[2]);
        // The rotation is applied first and the translation second, so the position stays in the
        // parent's space, unturned by the bone's own rotation.
        local.setProduct(translation, rotation);
        if (bone.parent >= 0 && size_t(bone.parent) < i)
            world[i].setProduct(world[bone.parent], local);
        else
            world[i] = local;
        // A rigid transform [R t] inverts to [Rᵀ -Rᵀt].
        const float* m = world[i].m;
        // Only the top three rows are filled below; the fourth stays as Matrix4's constructor
        // leaves it and is copied into the record with the rest.
        Matrix4 inverse;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) inverse.m[4 * r + c] = m[4 * c + r];
            // Column r of the rotation dotted with the translation, negated. Without rotation, a
            // translation of (0, 5, 0) puts -5 in row 1.
            inverse.m[4 * r + 3] = -(m[r] * m[3] + m[4 + r] * m[7] + m[8 + r] * m[11]);
        }
        bone.inverseBindColumnMajor = toColumnMajor(inverse.m);
    }
}
