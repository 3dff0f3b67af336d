// Morph targets in the deformer: the blend kernel against its plain model,
// the deformer's morphed skin against an evaluation in doubles (targets
// first, then the skin), weights at 0 against a skin without targets, the
// refusals, and no allocation per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/allocation_probe.h"
#include "skel_fixtures.h"
#include "skeleton/morph_blend.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

namespace {

// A tube of rings along a chain of bones, each vertex on two or three
// bones, one normal per vertex and a few normals named by no triangle.
SkelFile tubeFigure(uint32_t rings, uint32_t perRing, uint32_t boneCount) {
    // The seed is fixed, so two calls with the same arguments build the same figure. The deformer
    // tests rely on this when they compare a skin with targets to one without.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> share(0.2f, 0.8f);
    SkelFile file;
    file.bones.resize(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        file.bones[i].name = "b" + std::to_string(i);
        // Bone 0 gets parent -1 and so is the root. Each later bone hangs on the one before it,
        // which puts parents ahead of their children.
        file.bones[i].parent = int32_t(i) - 1;
        file.bones[i].position = {0.0f, i == 0 ? 0.0f : 0.4f, 0.0f};
        file.bones[i].rotation = {0.05f * float(i % 3), 0.1f * float(i % 2), -0.04f * float(i % 4)};
    }
    // Comes after the loop because the inverse binds depend on the positions and rotations set
    // there.
    setInverseBindsFromBindPose(file);
    const uint32_t n = rings * perRing;
    file.vertices.resize(n);
    for (uint32_t v = 0; v < n; ++v) {
        const uint32_t ring = v / perRing, step = v % perRing;
        const float angle = 6.2831853f * float(step) / float(perRing);
        SkelVertexRecord& vertex = file.vertices[v];
        vertex.position = {0.3f * std::cos(angle), 0.4f * float(boneCount) * float(ring) / float(rings),
                           0.3f * std::sin(angle)};
        // Integer division shares the rings out along the chain. With 30 rings and 6 bones each
        // bone gets five: ring 4 goes to bone 0, ring 5 to bone 1 and ring 29 to bone 5.
        const int32_t bone = int32_t(ring * boneCount / rings);
        const float w = share(random);
        // The second bone wraps round, so vertices on the last bone are also tied to the root.
        vertex.bones = {bone, int32_t((bone + 1) % boneCount)};
        vertex.weights = {w, 1.0f - w};
        // Every seventh vertex gives half of w to a third bone, and the weights still add up to 1:
        // w = 0.6 becomes 0.3, 0.4 and 0.3.
        if (v % 7 == 0) {
            vertex.bones.push_back(int32_t((bone + 2) % boneCount));
            vertex.weights = {w * 0.5f, 1.0f - w, w * 0.5f};
        }
        file.normals.push_back({std::cos(angle), 0.0f, std::sin(angle)});
    }
    // These come after the vertex normals, so normal v still belongs to vertex v. 720 vertices
    // give 725 normals, the last five without a triangle.
    for (uint32_t k = 0; k < 5; ++k) file.normals.push_back({0.0f, 1.0f, 0.0f});
    file.texCoords = {{0.0f, 0.0f}};
    for (uint32_t ring = 0; ring + 1 < rings; ++ring)
        for (uint32_t step = 0; step < perRing; ++step) {
            // The modulo closes the tube: with 24 vertices to a ring, step 23 joins back to step
            // 0.
            const uint32_t a = ring * perRing + step, b = ring * perRing + (step + 1) % perRing;
            const uint32_t c = a + perRing, d = b + perRing;
            // The three triples index positions, normals and texture coordinates. The first two
            // are equal because vertex and normal numbers agree, and each corner shares the one
            // texture coordinate.
            file.triangles.push_back({{a, b, c}, {a, b, c}, {0, 0, 0}});
            file.triangles.push_back({{b, d, c}, {b, d, c}, {0, 0, 0}});
        }
    return file;
}

// Targets over vertexCount vertices and normalCount normals: even ones
// dense, odd ones sparse over every third, fifth, ... element.
std::vector<MorphTarget> randomTargets(uint32_t count, uint32_t vertexCount, uint32_t normalCount, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> delta(-0.2f, 0.2f);
    std::vector<MorphTarget> targets(count);
    for (uint32_t t = 0; t < count; ++t) {
        MorphTarget& target = targets[t];
        target.name = "shape" + std::to_string(t);
        auto fill = [&](MorphDeltas& d, uint32_t elements) {
            d.dense = t % 2 == 0;
            // Only the odd, sparse targets use the stride: 3 for target 1, 5 for target 3, 7 for
            // target 5. Adding t to e makes each of them start at element 2, so these targets
            // overlap there. Going through e upwards also keeps the indices rising, as
            // setMorphTargets demands.
            const uint32_t stride = 3 + 2 * (t / 2);
            for (uint32_t e = 0; e < elements; ++e) {
                if (!d.dense && (e + t) % stride != 0) continue;
                if (!d.dense) d.indices.push_back(e);
                d.deltas.emplace_back(delta(random), delta(random), delta(random));
            }
        };
        fill(target.positions, vertexCount);
        fill(target.normals, normalCount);
    }
    return targets;
}

Pose bentPose(uint32_t boneCount, float amount) {
    Pose pose(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        Quaternion q;
        q.setEuler(amount * 0.3f * float(i % 3), amount * 0.2f, -amount * 0.25f * float(i % 2));
        pose.setRotation(i, q);
    }
    pose.setRootHeight(amount);
    return pose;
}

// Compares bytes, so 0.0 and -0.0 count as different, which == would let pass.
bool sameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

// A kernel the machine can't run is left out, so the tests that loop over this list cover fewer
// kernels there instead of failing.
std::vector<SkinKernel> availableKernels() {
    std::vector<SkinKernel> kernels;
    for (SkinKernel k : {SkinKernel::Reference, SkinKernel::Scalar, SkinKernel::Sse2, SkinKernel::Avx2})
        if (skinKernelAvailable(k)) kernels.push_back(k);
    return kernels;
}

// The fast loop, restoring and adding target by target as the deformer's
// MorphState does, to the bit of the plain model, through weights that
// switch targets on, change them and switch them off again.
TEST(MorphBlend, FastLoopMatchesThePlainModelToTheBit) {
    const uint32_t vertexCount = 500, normalCount = 520;
    const std::vector<MorphTarget> targets = randomTargets(7, vertexCount, normalCount, 3);
    std::mt19937 random(4);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::vector<Vec3> bindPositions(vertexCount), bindNormals(normalCount);
    for (Vec3& p : bindPositions) p.set(coordinate(random), coordinate(random), coordinate(random));
    // The -0.0 makes needless additions visible: -0.0 + 0.0 is +0.0, so adding a zero to a normal
    // that no active target names would change its bits.
    for (Vec3& n : bindNormals) n.set(coordinate(random), coordinate(random), -0.0f);
    std::vector<Vec3> positions = bindPositions, normals = bindNormals;
    // The weights now contained in positions and normals. They start at 0 because both arrays
    // start as copies of the bind shape.
    std::vector<float> applied(targets.size(), 0.0f);
    const std::vector<std::vector<float>> frames = {
        {0.5f, 0, 0, 0, 0, 0, 0},           {0.5f, 0.25f, 0, 0, 0, 0, 1.0f}, {0, 0.75f, -0.5f, 0, 0.125f, 0, 1.0f},
        {1, 1, 1, 1, 1, 1, 1},              {0, 0, 0, 0, 0, 0, 0},           {0, 0, 0, 2.5f, 0, 0.3f, 0},
    };
    std::vector<Vec3> expectPositions(vertexCount), expectNormals(normalCount);
    for (const std::vector<float>& weights : frames) {
        // Restoring has to finish for all active targets before any is added. Vertex 2 is named by
        // targets 0 and 1, so restoring target 1 after adding target 0 would wipe out what target
        // 0 had just added.
        for (size_t t = 0; t < targets.size(); ++t)
            if (applied[t] != 0.0f) {
                morphRestore(targets[t].positions, bindPositions.data(), positions.data());
                morphRestore(targets[t].normals, bindNormals.data(), normals.data());
            }
        // Float sums round at each step, so the order in which targets are added matters for a
        // match to the bit.
        for (size_t t = 0; t < targets.size(); ++t)
            if (weights[t] != 0.0f) {
                morphAdd(targets[t].positions, weights[t], positions.data());
                morphAdd(targets[t].normals, weights[t], normals.data());
            }
        applied = weights;
        // The model gets the bind arrays again for each frame and carries nothing over, so
        // anything left behind by a target that was switched off shows up as a mismatch.
        morphBlendReference(targets.data(), uint32_t(targets.size()), weights.data(), bindPositions.data(),
                            vertexCount, bindNormals.data(), normalCount, expectPositions.data(),
                            expectNormals.data());
        uint32_t mismatches = 0, moved = 0;
        for (uint32_t v = 0; v < vertexCount; ++v) {
            mismatches += !sameBits(expectPositions[v], positions[v]);
            moved += !sameBits(bindPositions[v], positions[v]);
        }
        for (uint32_t k = 0; k < normalCount; ++k) mismatches += !sameBits(expectNormals[k], normals[k]);
        EXPECT_EQ(0u, mismatches);
        // The model itself moves what the weights say: nothing at all 0.
        const bool anyWeight = std::any_of(weights.begin(), weights.end(), [](float w) { return w != 0.0f; });
        // The last frame is the tightest for this bound, with only targets 3 and 5 on. They name
        // 100 and 72 vertices, 15 of them in common, which makes 157.
        if (anyWeight)
            EXPECT_GT(moved, 100u);
        else
            EXPECT_EQ(0u, moved);
    }
}

class MorphDeformerTest : public ::testing::Test {
protected:
    // Both skeletons hold the same figure of 720 vertices on 6 bones, and only morphed gets
    // targets. A fatal failure here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(loadSkel(plain, tubeFigure(30, 24, 6)));
        ASSERT_TRUE(loadSkel(morphed, tubeFigure(30, 24, 6)));
        std::string reason;
        ASSERT_TRUE(morphed.setMorphTargets(randomTargets(5, morphed.vertexCount, morphed.normalCount, 9), reason))
            << reason;
    }
    Skeleton plain;
    Skeleton morphed;
};

// Targets first, then the skin: each vertex is bind + Σ weight · delta, in
// doubles, then Σ w_j · modelMatrix_j · inverseBind_j applied to that.
TEST_F(MorphDeformerTest, EveryKernelMorphsTheBindShapeThenSkinsIt) {
    // Targets 1 and 3 are sparse and target 4 is dense, so both kinds of list are mixed in one
    // shape, one of them with a negative weight.
    const std::vector<float> weights = {0.0f, 0.6f, 0.0f, 0.3f, -0.4f};
    const std::vector<MorphTarget>& targets = morphed.morphs().targets;
    for (SkinKernel kernel : availableKernels()) {
        SCOPED_TRACE(int(kernel));
        SkinDeformer mesh(&morphed);
        mesh.setSkinKernel(kernel);
        ASSERT_EQ(5u, mesh.morphTargetCount());
        mesh.applyPose(bentPose(morphed.boneCount, 0.4f));
        // Must follow applyPose, which puts the weights back to their defaults when the pose
        // carries none, as this one does.
        mesh.setMorphWeights(weights.data(), uint32_t(weights.size()));
        mesh.deform();
        // Evaluates one element the slow way. The member pointer picks the position or the normal
        // deltas, and point says whether the matrices' translations apply, which they do for
        // positions but not for normals.
        auto expected = [&](const SkinVertex& vertex, Vec3 bind, const MorphDeltas MorphTarget::*attribute,
                            uint32_t element, bool point) {
            double in[3] = {bind.x, bind.y, bind.z};
            for (size_t t = 0; t < targets.size(); ++t) {
                const MorphDeltas& d = targets[t].*attribute;
                // Goes through the whole list, as element(j) gives the element that entry j moves
                // whether the list is dense or sparse.
                for (uint32_t j = 0; j < d.size(); ++j)
                    if (d.element(j) == element) {
                        in[0] += weights[t] * double(d.deltas[j].x);
                        in[1] += weights[t] * double(d.deltas[j].y);
                        in[2] += weights[t] * double(d.deltas[j].z);
                    }
            }
            double out[3] = {0, 0, 0};
            for (uint32_t j = 0; j < vertex.influenceCount; ++j) {
                // Taken from the deformer itself after deform, so this test checks the morphing
                // and the blending of the skin, not how the bone matrices came about.
                const Matrix4& m = mesh.boneStates[vertex.bones[j]].modelMatrix;
                const Matrix4& ib = morphed.bones[vertex.bones[j]].inverseBind;
                double local[3];
                for (int r = 0; r < 3; ++r)
                    local[r] = ib.m[4 * r] * in[0] + ib.m[4 * r + 1] * in[1] + ib.m[4 * r + 2] * in[2] +
                               (point ? ib.m[4 * r + 3] : 0.0);
                // The weighted sum is left as it is. Normals aren't brought back to unit length,
                // so the deformer's normals are expected without that too.
                for (int r = 0; r < 3; ++r)
                    out[r] += vertex.weights[j] * (m.m[4 * r] * local[0] + m.m[4 * r + 1] * local[1] +
                                                   m.m[4 * r + 2] * local[2] + (point ? m.m[4 * r + 3] : 0.0));
            }
            return Vec3(float(out[0]), float(out[1]), float(out[2]));
        };
        uint32_t off = 0;
        for (uint32_t v = 0; v < morphed.vertexCount; ++v) {
            const SkinVertex& vertex = morphed.vertices[v];
            off += !vecNear(expected(vertex, vertex.position, &MorphTarget::positions, v, true),
                            mesh.deformedPositions[v], 2e-6f);
        }
        for (uint32_t k = 0; k < morphed.normalCount; ++k) {
            const SkinNormal& normal = morphed.normals[k];
            // The five normals without a triangle have no vertex, and so no bones to work out an
            // expected value from.
            if (normal.vertex < 0) continue;
            off += !vecNear(expected(morphed.vertices[normal.vertex], normal.normal, &MorphTarget::normals, k, false),
                            mesh.deformedNormals[k], 2e-6f);
        }
        EXPECT_EQ(0u, off);
    }
}

// With every weight 0 (never set, or set back to 0 after a shape), a skin
// with targets deforms to the bits of the same skin without them.
TEST_F(MorphDeformerTest, WeightsAtZeroGiveTheSkinWithoutTargets) {
    for (SkinKernel kernel : availableKernels()) {
        SCOPED_TRACE(int(kernel));
        SkinDeformer withTargets(&morphed), without(&plain);
        withTargets.setSkinKernel(kernel);
        without.setSkinKernel(kernel);
        EXPECT_EQ(0u, without.morphTargetCount());
        without.setMorphWeight(0, 1.0f);  // nothing to weigh: ignored
        EXPECT_EQ(0.0f, without.morphWeight(0));
        // The same two deformers go through all three weights, so the last pass shows that nothing
        // of the shape at 0.7 is left over.
        for (float w : {0.0f, 0.7f, 0.0f}) {
            // The skin without targets gets the same calls, its setMorphWeight having no effect,
            // so the targets are the only difference between the two.
            for (SkinDeformer* mesh : {&withTargets, &without}) {
                mesh->applyPose(bentPose(plain.boneCount, 0.25f));
                mesh->setMorphWeight(2, w);
                mesh->deform();
            }
            uint32_t differ = 0;
            for (uint32_t v = 0; v < plain.vertexCount; ++v)
                differ += !sameBits(withTargets.deformedPositions[v], without.deformedPositions[v]);
            for (uint32_t k = 0; k < plain.normalCount; ++k)
                differ += !sameBits(withTargets.deformedNormals[k], without.deformedNormals[k]);
            // The pass at 0.7 has to differ. Without it the equality at 0 would also hold for a
            // deformer that ignored its weights.
            if (w == 0.0f)
                EXPECT_EQ(0u, differ);
            else
                EXPECT_GT(differ, 100u);
        }
    }
}

// A new weight with no new pose still re-blends the skin: the shape under
// the bones changed.
TEST_F(MorphDeformerTest, NewWeightsAloneReblendTheSkin) {
    SkinDeformer mesh(&morphed);
    mesh.applyPose(bentPose(morphed.boneCount, 0.3f));
    mesh.deform();
    // A copy, since the next deform changes the deformer's own array.
    const std::vector<Vec3> before = mesh.deformedPositions;
    mesh.setMorphWeight(1, 1.0f);
    mesh.deform();
    uint32_t moved = 0;
    for (uint32_t v = 0; v < morphed.vertexCount; ++v) moved += !sameBits(before[v], mesh.deformedPositions[v]);
    // Target 1 names every third vertex from 2 on, 240 of the 720, so 50 is a loose lower bound.
    EXPECT_GT(moved, 50u);
    // Going back to 0 is a change of weight as well and has to blend the skin again. The result
    // must return to the earlier bits, not just close to them.
    mesh.setMorphWeight(1, 0.0f);
    mesh.deform();
    for (uint32_t v = 0; v < morphed.vertexCount; ++v) ASSERT_TRUE(sameBits(before[v], mesh.deformedPositions[v]));
}

// A morphed skin blended in steps (as worker threads blend one) comes out
// as deform's, to the bit: the steps blend the morphed records too.
TEST_F(MorphDeformerTest, SteppedDeformBlendsTheMorphedShape) {
    SkinDeformer whole(&morphed), stepped(&morphed);
    for (SkinDeformer* mesh : {&whole, &stepped}) {
        mesh->setMorphWeight(0, 0.8f);
        mesh->setMorphWeight(3, -0.5f);
        mesh->applyPose(bentPose(morphed.boneCount, 0.35f));
    }
    whole.deform();
    // The stepped form of deform: beginDeform, then blendSkinRecords over ranges that together
    // cover each record once, then endDeform. The output is read only after that last call.
    ASSERT_TRUE(stepped.beginDeform());
    // The ranges count records of the pack, not vertices. They leave out their end, so the second
    // one starts at half and also takes the odd record if there is one.
    const size_t records = morphed.pack().vertices.size(), half = records / 2;
    stepped.blendSkinRecords(0, half);
    stepped.blendSkinRecords(half, records);
    stepped.endDeform();
    uint32_t differ = 0;
    for (uint32_t v = 0; v < morphed.vertexCount; ++v)
        differ += !sameBits(whole.deformedPositions[v], stepped.deformedPositions[v]);
    for (uint32_t k = 0; k < morphed.normalCount; ++k)
        differ += !sameBits(whole.deformedNormals[k], stepped.deformedNormals[k]);
    EXPECT_EQ(0u, differ);
    // A deformer left in the bind pose. Comparing with it rules out that the two results agree
    // only because neither skin moved.
    SkinDeformer bind(&morphed);
    uint32_t moved = 0;
    for (uint32_t v = 0; v < morphed.vertexCount; ++v)
        moved += !sameBits(bind.deformedPositions[v], stepped.deformedPositions[v]);
    EXPECT_GT(moved, 100u);
}

// A pose's weights reach the deformer where it has them; elsewhere each
// target falls back to its default weight, and a cross-fade mixes weights.
TEST_F(MorphDeformerTest, PoseWeightsOrTheDefaultWeights) {
    // Needs a skeleton of its own, as the fixture's targets all have default weight 0 and couldn't
    // tell a default from a weight that was cleared.
    std::vector<MorphTarget> targets = randomTargets(3, morphed.vertexCount, morphed.normalCount, 5);
    targets[1].defaultWeight = 0.5f;
    Skeleton skeleton;
    ASSERT_TRUE(loadSkel(skeleton, tubeFigure(30, 24, 6)));
    std::string reason;
    ASSERT_TRUE(skeleton.setMorphTargets(targets, reason)) << reason;
    SkinDeformer mesh(&skeleton);
    EXPECT_EQ(0.5f, mesh.morphWeight(1));
    Pose pose = bentPose(skeleton.boneCount, 0.2f);
    // Only target 0 gets a weight from this pose. Target 1 must then show its default of 0.5 and
    // target 2 its default of 0.
    pose.setMorphWeight(0, 0.25f);
    mesh.applyPose(pose);
    EXPECT_EQ(0.25f, mesh.morphWeight(0));
    EXPECT_EQ(0.5f, mesh.morphWeight(1));
    EXPECT_EQ(0.0f, mesh.morphWeight(2));
    Pose other = bentPose(skeleton.boneCount, 0.2f);
    other.setMorphWeight(0, 0.75f);
    other.setMorphWeight(2, 1.0f);
    Pose mixed;
    // Halfway between 0.25 and 0.75 target 0 gets 0.5. Target 2 has a weight on one side only and
    // keeps the full 1.0, where mixing with its default of 0 would give 0.5.
    mixed.blend(pose, other, 0.5f);
    mesh.applyPose(mixed);
    EXPECT_EQ(0.5f, mesh.morphWeight(0));
    EXPECT_EQ(0.5f, mesh.morphWeight(1));  // neither side: the default
    EXPECT_EQ(1.0f, mesh.morphWeight(2));  // one side: held
    mesh.applyPose(bentPose(skeleton.boneCount, 0.2f));
    EXPECT_EQ(0.0f, mesh.morphWeight(0));  // a pose without weights: the defaults again
    EXPECT_EQ(0.5f, mesh.morphWeight(1));
}

TEST_F(MorphDeformerTest, AnimatedFramesAllocateNothing) {
    SkinDeformer mesh(&morphed);
    Pose a = bentPose(morphed.boneCount, 0.1f), b = bentPose(morphed.boneCount, 0.5f);
    // Sets the highest target the loop will use before counting starts, so any room the pose needs
    // for weights 0 to 4 is already taken.
    a.setMorphWeight(4, 0.0f);
    // No frame is deformed beforehand, so the first one counts too, and the deformer must have its
    // buffers ready once it is constructed.
    AllocationProbe probe;
    for (int frame = 0; frame < 20; ++frame) {
        // Weights from the pose, and by hand after it.
        a.setMorphWeight(uint32_t(frame % 5), 0.05f * float(frame));
        mesh.applyPose(frame % 2 ? a : b);
        mesh.setMorphWeight(uint32_t((frame + 2) % 5), 0.3f);
        mesh.deform();
    }
    // Stopped before the check, so that whatever the test framework allocates isn't counted.
    probe.stop();
    EXPECT_EQ(0, probe.count());
}

// Each fault in a table of targets is refused with one line, and the skin
// keeps no targets.
TEST_F(MorphDeformerTest, MalformedTargetsAreRefusedWithOneLine) {
    // spoil is a plain function pointer, so the lambdas can't capture anything and get the vertex
    // count as an argument.
    struct Case {
        const char* what;
        void (*spoil)(std::vector<MorphTarget>&, uint32_t vertexCount);
    };
    // Faults in the indices go into targets 1 and 3, which are sparse, and the missing delta into
    // target 0, which is dense. Target 1 starts with indices 2 and 5, so putting 0 in second place
    // breaks the rising order.
    const Case cases[] = {
        {"vertex index past the end", [](std::vector<MorphTarget>& t, uint32_t n) { t[1].positions.indices.back() = n; }},
        {"huge vertex index", [](std::vector<MorphTarget>& t, uint32_t) { t[1].positions.indices[0] = 0xFFFFFFF0u; }},
        {"normal index past the end",
         [](std::vector<MorphTarget>& t, uint32_t) { t[3].normals.indices.back() = 100000u; }},
        {"indices not rising", [](std::vector<MorphTarget>& t, uint32_t) { t[1].positions.indices[1] = 0; }},
        {"dense target one short", [](std::vector<MorphTarget>& t, uint32_t) { t[0].positions.deltas.pop_back(); }},
        {"more indices than deltas", [](std::vector<MorphTarget>& t, uint32_t) { t[1].positions.deltas.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MorphTarget> targets = randomTargets(4, morphed.vertexCount, morphed.normalCount, 2);
        c.spoil(targets, morphed.vertexCount);
        Skeleton skeleton;
        ASSERT_TRUE(loadSkel(skeleton, tubeFigure(30, 24, 6)));
        std::string reason;
        EXPECT_FALSE(skeleton.setMorphTargets(targets, reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(std::string::npos, reason.find('\n'));
        // One bad target costs the whole table: the three sound ones aren't kept either.
        EXPECT_TRUE(skeleton.morphs().empty());
        // A refused table leaves the skeleton usable, and a deformer built on it simply has no
        // targets.
        SkinDeformer mesh(&skeleton);
        EXPECT_EQ(0u, mesh.morphTargetCount());
    }
}

}  // namespace
