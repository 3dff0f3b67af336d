/*
 * Turns a pose into a skinned mesh on the processor and draws the result with immediate-mode
 * OpenGL. A pose first becomes one local matrix per bone; deform then chains these into model
 * matrices, blends positions and normals from them, and clears the dirty flags. The bone states
 * carry everything between these steps, so a new pose shows in the drawing or in a bone query only
 * after the next deform. The matrix products go through a function chosen by the current kernel.
 */
#include "skeleton/skinned_mesh.h"

#include <GL/gl.h>

#include <algorithm>

#include "math/quaternion.h"
#include "skeleton/skeleton.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bone-matrix products, out = a · b, out aliasing neither operand. All three
// give the bits Matrix4::setProduct gives: each element is
// ((a0·b0 + a1·b1) + a2·b2) + a3·b3 with the row of a and the column of b.
using MultiplyFn = void (*)(Matrix4& out, const Matrix4& a, const Matrix4& b);

void multiplyReference(Matrix4& out, const Matrix4& a, const Matrix4& b) { out.setProduct(a, b); }

#if defined(__x86_64__)
// One row of out per pass, four columns at a time.
void multiplySse2(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    const __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 4);
    const __m128 b2 = _mm_loadu_ps(b.m + 8), b3 = _mm_loadu_ps(b.m + 12);
    for (int r = 0; r < 4; ++r) {
        const float* ar = a.m + 4 * r;
        __m128 row = _mm_mul_ps(_mm_set1_ps(ar[0]), b0);
        // The terms are added strictly left to right; another grouping could round differently and
        // break the bit-for-bit match with the other versions.
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[1]), b1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[2]), b2));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[3]), b3));
        _mm_storeu_ps(out.m + 4 * r, row);
    }
}

// Two rows of out per pass. Built without FMA, so products round before
// they are added.
__attribute__((target("avx2"))) void multiplyAvx2(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    // Each row of b is copied into both 128-bit halves, so one multiply serves two rows of a.
    const __m256 b0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m));
    const __m256 b1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m + 4));
    const __m256 b2 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m + 8));
    const __m256 b3 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m + 12));
    for (int half = 0; half < 2; ++half) {
        const __m256 rows = _mm256_loadu_ps(a.m + 8 * half);
        // The permute repeats one element within each half: on the first pass 0x00 gives a[0] four
        // times, then a[4] four times, and 0x55 gives a[1] and a[5].
        __m256 row = _mm256_mul_ps(_mm256_permute_ps(rows, 0x00), b0);
        row = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0x55), b1));
        row = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0xAA), b2));
        row = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0xFF), b3));
        _mm256_storeu_ps(out.m + 8 * half, row);
    }
}
#endif

// Any kernel without a branch here, Scalar included, gets the reference product, as does every
// kernel on other processors.
MultiplyFn multiplyFor(SkinKernel kernel) {
#if defined(__x86_64__)
    if (kernel == SkinKernel::Avx2) return multiplyAvx2;
    if (kernel == SkinKernel::Sse2) return multiplySse2;
#endif
    (void)kernel;
    return multiplyReference;
}

inline bool isUnitScale(const Vec3& s) { return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f; }

}  // namespace

SkinnedMesh::SkinnedMesh(Skeleton* skeleton_) : skeleton(skeleton_), kernel_(bestSkinKernel()) {
    deformedNormals.assign(skeleton->normalCount, Vec3());
    deformedPositions.assign(skeleton->vertexCount, Vec3());
    boneStates.assign(skeleton->boneCount, BoneState());
    unitScaledBind_.resize(skeleton->boneCount);
    Matrix4 unitScale;
    unitScale.setScale(1.0f, 1.0f, 1.0f);
    for (uint32_t k = 0; k < skeleton->boneCount; ++k)
        unitScaledBind_[k].setProduct(unitScale, skeleton->bones[k].bindLocal);
    const SkinPack& pack = skeleton->pack();
    // Positions and normals are blended one after the other through the same scratch buffer, so it
    // is sized for the larger need: capacities of 10 and 6 give 4 · 11 = 44 floats.
    const uint32_t slots = std::max(pack.positions.slotCapacity, pack.normals.slotCapacity);
    if (!pack.positions.chunks.empty() || !pack.normals.chunks.empty()) products_.assign(4 * (size_t(slots) + 1), 0.0f);
    // Must come last, since it reads the bone states, the precomputed bind products and the
    // scratch buffer.
    deform();
}

uint32_t SkinnedMesh::boneCount() const { return skeleton->boneCount; }

void SkinnedMesh::applyPose(const Pose& pose) {
    const uint32_t n = skeleton->boneCount;
    if (pose.boneCount() != n) return;
    const Quaternion* rotations = pose.rotations();
    const MultiplyFn multiply = multiplyFor(kernel_);
    Matrix4 translationMatrix;
    for (uint32_t i = 0; i < n; ++i) {
        BoneState& state = boneStates[i];
        rotations[i].toMatrix(state.rotationMatrix);
        state.dirty = true;
        // Overwrites any scale set earlier, so a custom scale has to be set after this call and
        // before deform.
        state.scale = Vec3(1.0f, 1.0f, 1.0f);
        // Only bone 0 carries the root height, whatever other roots there are.
        state.translation = i == 0 ? Vec3(0.0f, pose.rootHeight(), 0.0f) : Vec3();
        translationMatrix.setTranslation(state.translation);
        // The translation is on the right, so the rotation turns it: a root rotation that takes y
        // onto x moves the root along x by the root height.
        multiply(state.localMatrix, state.rotationMatrix, translationMatrix);
    }
}

// One forward pass is enough because a parent's index is lower than its children's, so its matrix
// and dirty flag are already final when a child reads them.
void SkinnedMesh::walkHierarchy() {
    const Bone* bones = skeleton->bones.data();
    BoneState* states = boneStates.data();
    const uint32_t n = skeleton->boneCount;
    const MultiplyFn multiply = multiplyFor(kernel_);
    Matrix4 scaled, inverseScale, local;
    for (uint32_t k = 0; k < n; ++k) {
        const Bone& bone = bones[k];
        BoneState& state = states[k];
        if (bone.parent < 0) {
            multiply(state.modelMatrix, bone.bindLocal, state.localMatrix);
            continue;
        }
        const BoneState& parent = states[bone.parent];
        const Matrix4* scaledBind = &unitScaledBind_[k];
        if (!isUnitScale(parent.scale)) {
            // Cancels the parent's scale for this bone: a parent scale of 2 gives a factor of 0.5.
            // The components must not be zero.
            inverseScale.setScale(1.0f / parent.scale.x, 1.0f / parent.scale.y, 1.0f / parent.scale.z);
            multiply(scaled, inverseScale, bone.bindLocal);
            scaledBind = &scaled;
        }
        multiply(local, *scaledBind, state.localMatrix);
        multiply(state.modelMatrix, parent.modelMatrix, local);
        // The mark travels down a whole chain in one pass: if bone 0 is dirty, its child 1 becomes
        // dirty, and then 1's child 2.
        if (parent.dirty) state.dirty = true;
    }
}

void SkinnedMesh::deform() {
    walkHierarchy();
    bool any = false, all = true;
    for (const BoneState& state : boneStates) {
        any = any || state.dirty;
        all = all && state.dirty;
    }
    const SkinPack& pack = skeleton->pack();
    // The packed blend is taken only when every bone is dirty; a partial change goes to the
    // reference blend, which is given the bone states with their flags. With no dirty bone in a
    // non-empty skeleton, neither runs and the arrays keep their last values.
    if (all && kernel_ != SkinKernel::Reference && pack.positions.usable && pack.normals.usable) {
        blendSkinPacked(pack.positions, SkinInput::Points, boneStates.data(), products_.data(),
                        deformedPositions.data(), kernel_);
        blendSkinPacked(pack.normals, SkinInput::Vectors, boneStates.data(), products_.data(),
                        deformedNormals.data(), kernel_);
    } else if (any) {
        blendSkinReference(skeleton->vertices.data(), skeleton->vertexCount, skeleton->normals.data(),
                           skeleton->normalCount, boneStates.data(), deformedPositions.data(),
                           deformedNormals.data());
    }
    // Cleared only after the blend, because the choice above and the hierarchy walk both depend on
    // the flags.
    for (BoneState& state : boneStates) state.dirty = false;
}

void SkinnedMesh::boneMatrix(const char* name, Matrix4& out) const {
    const int32_t i = skeleton->findBone(name);
    // The cast folds two tests into one: -1 becomes 4294967295, which is never below the bone
    // count. On this return out is left untouched, so the caller must have given it a value.
    if (uint32_t(i) >= skeleton->boneCount) return;
    // The node's world matrix is written first and the bone's model matrix multiplied on its
    // right, giving world · model.
    worldMatrix(out);
    out.postMultiply(boneStates[i].modelMatrix);
}

void SkinnedMesh::draw() {
    const SkinTriangle* triangles = skeleton->triangles.data();
    const TexCoord* texCoords = skeleton->texCoords.data();
    glBegin(GL_TRIANGLES);
    for (uint32_t t = 0; t < skeleton->triangleCount; ++t) {
        const SkinTriangle& triangle = triangles[t];
        for (int c = 0; c < 3; ++c) {
            // Normal and texture coordinate must precede the position, because glVertex emits the
            // corner with whatever values are current. Each corner has its own index into each of
            // the three arrays.
            glNormal3fv(&deformedNormals[triangle.normals[c]].x);
            glTexCoord2fv(&texCoords[triangle.texCoords[c]].u);
            glVertex3fv(&deformedPositions[triangle.vertices[c]].x);
        }
    }
    glEnd();
}
