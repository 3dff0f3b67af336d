/*
 * Turns the parsed glTF node tree into the joints of one skeleton, in two stages that share a
 * GltfReading. The first fills parentOf and local, refuses cycles, then walks down from the roots
 * to get world and parentsFirst, and last finds the scene's mesh nodes. The second flags the nodes
 * that must be joints, numbers them, links each to its parent and gives skinned ones their inverse
 * binds. It leans on what the first has checked and stored, so it may run only after the first
 * returned true. A refusal returns false with its reason and can leave the reading partly filled.
 */
#include "import/gltf_hierarchy.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "import/character_pose.h"
#include "import/gltf_accessors.h"
#include "import/import_limits.h"
#include "offline/transformd.h"

namespace {

// Nodes, and a skin's inverse bind matrices: far beyond any real scene, low
// enough that a lying file cannot make the reader allocate without bound.
constexpr size_t kMaxNodes = 1000000;

// A node's matrix as T · R · S; false (with reason) for a projective matrix,
// a zero scale or a shear, which T · R · S cannot hold. A mirror is a negative
// x scale and a proper rotation.
bool decomposeMatrix(const ImportMatrix& m, ImportTransform& out, std::string& reason) {
    // The matrix is row-major here, so 12 to 15 are the bottom row, which is 0 0 0 1 in an affine
    // transform.
    if (std::fabs(m[12]) > 1e-9 || std::fabs(m[13]) > 1e-9 || std::fabs(m[14]) > 1e-9 || std::fabs(m[15] - 1) > 1e-9) {
        reason = "is not an affine transform";
        return false;
    }
    const MatrixParts parts = splitMatrix(m);
    // Written as a negated "greater than" so that a NaN scale is refused too; the absolute value
    // lets a mirror's negative x scale pass.
    for (double scale : parts.scale)
        if (!(std::fabs(scale) > 1e-12)) {
            reason = "has a zero scale";
            return false;
        }
    const ImportMatrix& block = parts.block;  // unit columns
    // Entries a, 4 + a and 8 + a are column a, so this is the dot product of columns 0·1, 0·2 and
    // 1·2. For unit columns that is the cosine of the angle between them: (1, 0, 0) and (0.6, 0.8,
    // 0) give 0.6, a shear, while 1e-4 allows about 0.006 degrees of rounding.
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (std::fabs(block[a] * block[b] + block[4 + a] * block[4 + b] + block[8 + a] * block[8 + b]) > 1e-4) {
                reason = "has a shear";
                return false;
            }
    out.translation = parts.translation;
    out.scale = parts.scale;
    out.rotation = quatFromRotation(block);
    return true;
}

// A node's local transform: from its matrix if it has one, in which case translation, rotation and
// scale are not used, else from those three. One that is absent keeps the default of
// ImportTransform.
bool nodeTransform(const tinygltf::Node& node, int index, ImportTransform& out, std::string& reason) {
    const std::string name = "node " + std::to_string(index);
    // Comes before the choice between matrix and parts, so a bad number refuses the node even in a
    // part the matrix would override.
    if (!allFiniteNumbers(node.matrix) || !allFiniteNumbers(node.translation) || !allFiniteNumbers(node.rotation) ||
        !allFiniteNumbers(node.scale)) {
        reason = name + "'s transform holds a number that is not finite";
        return false;
    }
    out = ImportTransform{};
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16) {
            reason = name + "'s matrix does not have 16 numbers";
            return false;
        }
        // decomposeMatrix gives only the end of the sentence; the node's name is put before it
        // here.
        std::string why;
        if (!decomposeMatrix(fromColumnMajor(node.matrix.data()), out, why)) {
            reason = name + "'s matrix " + why;
            return false;
        }
        return true;
    }
    if (!node.translation.empty()) {
        if (node.translation.size() != 3) {
            reason = name + "'s translation does not have 3 numbers";
            return false;
        }
        out.translation = {node.translation[0], node.translation[1], node.translation[2]};
    }
    if (!node.rotation.empty()) {
        if (node.rotation.size() != 4) {
            reason = name + "'s rotation does not have 4 numbers";
            return false;
        }
        // glTF stores x, y, z, w and ours has w first: 0, 0, 0.7071, 0.7071 becomes 0.7071, 0, 0,
        // 0.7071.
        out.rotation = {node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]};
    }
    if (!node.scale.empty()) {
        if (node.scale.size() != 3) {
            reason = name + "'s scale does not have 3 numbers";
            return false;
        }
        out.scale = {node.scale[0], node.scale[1], node.scale[2]};
    }
    return true;
}

// Each node's parent and local rest transform.
bool readNodes(GltfReading& r, std::string& reason) {
    const size_t count = r.model.nodes.size();
    // Tested before the two arrays below are sized by it.
    if (count > kMaxNodes) {
        reason = "has " + std::to_string(count) + " nodes, more than the reader accepts";
        return false;
    }
    // -1 stands for no parent and is how every later step recognises a root.
    r.parentOf.assign(count, -1);
    r.local.resize(count);
    for (size_t n = 0; n < count; ++n) {
        if (!nodeTransform(r.model.nodes[n], static_cast<int>(n), r.local[n], reason)) return false;
        for (int child : r.model.nodes[n].children) {
            if (child < 0 || static_cast<size_t>(child) >= count) {
                reason = "node " + std::to_string(n) + " names child " + std::to_string(child) +
                         ", which does not exist";
                return false;
            }
            // A child listed twice is caught here as well: with children 4, 4 the first sets
            // parentOf[4] and the second finds it set. One parent per node is what lets the later
            // walks visit a node at most once.
            if (r.parentOf[static_cast<size_t>(child)] != -1 || child == static_cast<int>(n)) {
                reason = "node " + std::to_string(child) + " has more than one parent";
                return false;
            }
            r.parentOf[static_cast<size_t>(child)] = static_cast<int>(n);
        }
    }
    return true;
}

// With one parent each, a cycle is a loop with no root: walking up from any
// node must reach a root within `count` steps.
bool refuseCycles(const GltfReading& r, std::string& reason) {
    const size_t count = r.parentOf.size();
    // Nodes already proven to lead to a root. A later walk stops at the first of them, so a long
    // chain is not climbed again from each of its nodes.
    std::vector<char> reachesRoot(count, 0);
    for (size_t n = 0; n < count; ++n) {
        std::vector<size_t> walked;
        size_t at = n;
        bool ok = false;
        // A path without a cycle has at most `count` nodes, so `count` + 1 visits are enough. If
        // nodes 0 and 1 are each other's parent, the walk sees 0, 1, 0 and ends with ok still
        // false.
        for (size_t steps = 0; steps <= count; ++steps) {
            if (reachesRoot[at]) {
                ok = true;
                break;
            }
            walked.push_back(at);
            if (r.parentOf[at] < 0) {
                ok = true;
                break;
            }
            at = static_cast<size_t>(r.parentOf[at]);
        }
        if (!ok) {
            reason = "the node hierarchy has a cycle through node " + std::to_string(n);
            return false;
        }
        // Only after a successful walk: everything on the way up shares the root it found.
        for (size_t w : walked) reachesRoot[w] = 1;
    }
    return true;
}

// Rest world matrices, parents first by walking down from the roots.
void restWorldMatrices(GltfReading& r) {
    // Needs refuseCycles to have passed: nodes in a cycle hang from no root, so this walk would
    // never reach them and they would be absent from parentsFirst.
    const size_t count = r.parentOf.size();
    r.world.assign(count, kImportIdentity);
    std::vector<int> stack;
    for (size_t n = 0; n < count; ++n)
        if (r.parentOf[n] < 0) stack.push_back(static_cast<int>(n));
    // Children are pushed only when their parent is popped, so the parent's world matrix is
    // finished before a child needs it.
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        // Appended without clearing, so the reading must arrive with this list empty.
        r.parentsFirst.push_back(n);
        const ImportMatrix local = transformMatrix(r.local[static_cast<size_t>(n)]);
        const int p = r.parentOf[static_cast<size_t>(n)];
        // Parent on the left: the local transform applies first, then everything above it.
        r.world[static_cast<size_t>(n)] = p < 0 ? local : multiplyMatrices(r.world[static_cast<size_t>(p)], local);
        for (int child : r.model.nodes[static_cast<size_t>(n)].children) stack.push_back(child);
    }
}

// The scene's root nodes: the default scene's, else the first's; without
// scenes every root.
bool sceneRoots(GltfReading& r, std::vector<int>& roots, std::string& reason) {
    if (r.model.scenes.empty()) {
        for (size_t n = 0; n < r.parentOf.size(); ++n)
            if (r.parentOf[n] < 0) roots.push_back(static_cast<int>(n));
        r.out.notes.push_back("the file has no scene: every root node is read");
        return true;
    }
    // A negative index means that the file names no default scene.
    int scene = r.model.defaultScene;
    if (scene < 0) scene = 0;
    if (static_cast<size_t>(scene) >= r.model.scenes.size()) {
        reason = "the default scene " + std::to_string(scene) + " does not exist";
        return false;
    }
    // Copied as the file lists them; markScene checks that each exists and is a root.
    roots = r.model.scenes[static_cast<size_t>(scene)].nodes;
    if (r.model.scenes.size() > 1)
        r.out.notes.push_back("the file has " + std::to_string(r.model.scenes.size()) + " scenes: scene " +
                              std::to_string(scene) + " is read, the others are not");
    return true;
}

// Marks the nodes below the scene's roots, and lists those with a mesh.
bool markScene(GltfReading& r, std::string& reason) {
    const size_t count = r.parentOf.size();
    r.inScene.assign(count, 0);
    std::vector<int> roots;
    if (!sceneRoots(r, roots, reason)) return false;
    std::vector<int> stack;
    for (int root : roots) {
        if (root < 0 || static_cast<size_t>(root) >= count) {
            reason = "the scene names node " + std::to_string(root) + ", which does not exist";
            return false;
        }
        // The inScene test catches a root listed twice: for nodes 0, 0 the second finds its mark
        // already set. Distinct roots have separate trees, so the walk below meets no node twice.
        if (r.parentOf[static_cast<size_t>(root)] >= 0 || r.inScene[static_cast<size_t>(root)]) {
            reason = "the scene names node " + std::to_string(root) + ", which is not a root node";
            return false;
        }
        stack.push_back(root);
        // Finishes one root's tree before the next root is checked, since that check reads the
        // marks made here.
        while (!stack.empty()) {
            const int n = stack.back();
            stack.pop_back();
            r.inScene[static_cast<size_t>(n)] = 1;
            for (int child : r.model.nodes[static_cast<size_t>(n)].children) stack.push_back(child);
        }
    }
    // A separate pass, so that meshNodes is in node order and not in the order of the walk.
    for (size_t n = 0; n < count; ++n)
        if (r.inScene[n] && r.model.nodes[n].mesh >= 0) r.meshNodes.push_back(static_cast<int>(n));
    if (r.meshNodes.empty()) {
        reason = "has no mesh in its scene";
        return false;
    }
    return true;
}

// The skins the scene's meshes use; the node of a mesh without one is a joint.
bool markMeshJoints(const GltfReading& r, std::vector<char>& isJoint, std::set<int>& skinsUsed,
                    std::string& reason) {
    for (int n : r.meshNodes) {
        const tinygltf::Node& node = r.model.nodes[static_cast<size_t>(n)];
        // markScene only made sure that the index is not negative; its upper bound is checked
        // here.
        if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= r.model.meshes.size()) {
            reason =
                "node " + std::to_string(n) + " names mesh " + std::to_string(node.mesh) + ", which does not exist";
            return false;
        }
        if (node.skin >= 0) {
            if (static_cast<size_t>(node.skin) >= r.model.skins.size()) {
                reason = "node " + std::to_string(n) + " names skin " + std::to_string(node.skin) +
                         ", which does not exist";
                return false;
            }
            skinsUsed.insert(node.skin);
        } else {
            isJoint[static_cast<size_t>(n)] = 1;  // a rigid mesh follows its node
        }
    }
    // The set holds a skin once however many meshes share it, and gives the skins in ascending
    // order.
    for (int s : skinsUsed) {
        const tinygltf::Skin& skin = r.model.skins[static_cast<size_t>(s)];
        if (skin.joints.empty()) {
            reason = "skin " + std::to_string(s) + " has no joints";
            return false;
        }
        // The range check here is what lets addJoints and readInverseBinds use these indices
        // unchecked. A joint counts whether or not it lies in the scene.
        for (int j : skin.joints) {
            if (j < 0 || static_cast<size_t>(j) >= isJoint.size()) {
                reason = "skin " + std::to_string(s) + " names joint node " + std::to_string(j) +
                         ", which does not exist";
                return false;
            }
            isJoint[static_cast<size_t>(j)] = 1;
        }
    }
    return true;
}

// A node an animation moves that is above a joint moves the joints: it
// becomes a joint too rather than a fixed transform above them. Every node
// between two joints is a joint, so parents resolve. Both passes walk the
// tree once (children first, then parents first), so a deep hierarchy costs
// no more than a wide one.
void markJointsBetween(const GltfReading& r, std::vector<char>& isJoint) {
    const size_t count = isJoint.size();
    std::vector<char> animated(count, 0);
    for (const tinygltf::Animation& a : r.model.animations)
        for (const tinygltf::AnimationChannel& c : a.channels)
            if (c.target_node >= 0 && static_cast<size_t>(c.target_node) < count && c.target_path != "weights")
                animated[static_cast<size_t>(c.target_node)] = 1;
    std::vector<char> jointBelow(count, 0);  // a joint strictly below the node
    // parentsFirst backwards meets a node after all its children, so jointBelow[n] is final when n
    // is reached. Take a chain 0, 1, 2, 3 from the root down, with 3 a joint and 1 animated: 3
    // marks 2, 2 marks 1, and 1 becomes a joint and marks 0, which is not animated and stays as it
    // is.
    for (auto it = r.parentsFirst.rbegin(); it != r.parentsFirst.rend(); ++it) {
        const size_t n = static_cast<size_t>(*it);
        if (animated[n] && jointBelow[n]) isJoint[n] = 1;
        const int p = r.parentOf[n];
        if (p >= 0 && (isJoint[n] || jointBelow[n])) jointBelow[static_cast<size_t>(p)] = 1;
    }
    std::vector<char> jointAbove(count, 0);  // a joint strictly above the node
    // In the same chain, 2 now has joint 1 above and joint 3 below and becomes a joint; 0 has none
    // above and stays a fixed transform. jointBelow needs no update for a node added here: it had
    // a joint below already, so its ancestors are marked.
    for (int n : r.parentsFirst) {
        const int p = r.parentOf[static_cast<size_t>(n)];
        if (p >= 0)
            jointAbove[static_cast<size_t>(n)] = jointAbove[static_cast<size_t>(p)] || isJoint[static_cast<size_t>(p)];
        if (jointAbove[static_cast<size_t>(n)] && jointBelow[static_cast<size_t>(n)])
            isJoint[static_cast<size_t>(n)] = 1;
    }
}

// One joint of ours per joint node, in node order, with its rest, its parent
// joint or the fixed transform above it.
void addJoints(GltfReading& r, const std::vector<char>& isJoint) {
    const size_t count = isJoint.size();
    r.jointOf.assign(count, -1);
    // All joints are numbered before any is linked, because a file may list a child node before
    // its parent. A joint's parent can therefore have the higher number.
    for (size_t n = 0; n < count; ++n)
        if (isJoint[n]) {
            r.jointOf[n] = static_cast<int>(r.out.joints.size());
            r.out.joints.emplace_back();
        }
    // The joint each node moves with: its own, else the nearest one above it. A node with no joint
    // at or above it gets 0, the same value as a node that follows joint 0.
    r.homeJoint.assign(count, 0);
    for (int n : r.parentsFirst) {
        const int p = r.parentOf[static_cast<size_t>(n)];
        r.homeJoint[static_cast<size_t>(n)] = r.jointOf[static_cast<size_t>(n)] >= 0 ? r.jointOf[static_cast<size_t>(n)]
                                              : p >= 0 ? r.homeJoint[static_cast<size_t>(p)]
                                                       : 0;
    }
    for (size_t n = 0; n < count; ++n) {
        if (r.jointOf[n] < 0) continue;
        ImportJoint& joint = r.out.joints[static_cast<size_t>(r.jointOf[n])];
        joint.name = r.model.nodes[n].name;
        joint.rest = r.local[n];
        const int p = r.parentOf[n];
        // Looking at the direct parent is enough: markJointsBetween left no gap between two
        // joints, so a parent that is no joint has none above it either. Its world matrix then
        // holds the whole fixed transform down to this joint. A joint at a root keeps the defaults
        // of ImportJoint.
        if (p >= 0 && r.jointOf[static_cast<size_t>(p)] >= 0)
            joint.parent = r.jointOf[static_cast<size_t>(p)];
        else if (p >= 0)
            joint.above = r.world[static_cast<size_t>(p)];
    }
}

// Skin `s`'s inverse bind matrices onto its joints; a joint two skins share
// keeps the first's.
bool readInverseBinds(GltfReading& r, int s, std::string& reason) {
    const tinygltf::Skin& skin = r.model.skins[static_cast<size_t>(s)];
    GltfAccessorValues matrices;
    if (skin.inverseBindMatrices >= 0) {
        if (!readGltfAccessor(r.model, skin.inverseBindMatrices, "skin " + std::to_string(s) + " inverse binds",
                              {TINYGLTF_TYPE_MAT4}, kMaxNodes, matrices, reason))
            return false;
        // Surplus matrices are accepted and ignored. As markMeshJoints refused skins without
        // joints, passing this test means at least one matrix was read.
        if (matrices.count < skin.joints.size()) {
            reason = "skin " + std::to_string(s) + " has fewer inverse bind matrices than joints";
            return false;
        }
    }
    bool conflict = false;
    for (size_t k = 0; k < skin.joints.size(); ++k) {
        // jointOf is not -1 here, since markMeshJoints flagged every joint of the skins used and
        // addJoints numbered them.
        ImportJoint& joint = r.out.joints[static_cast<size_t>(r.jointOf[static_cast<size_t>(skin.joints[k])])];
        // glTF takes identity for each joint of a skin without inverse bind matrices.
        const ImportMatrix inverseBind =
            matrices.count ? fromColumnMajor(matrices.values.data() + 16 * k) : kImportIdentity;
        if (joint.hasInverseBind) {
            // Compared number by number, so skins that agree within 1e-6 share a joint without a
            // warning.
            for (int e = 0; e < 16; ++e)
                if (std::fabs(joint.inverseBind[e] - inverseBind[e]) > 1e-6) conflict = true;
            continue;
        }
        joint.hasInverseBind = true;
        joint.inverseBind = inverseBind;
    }
    // Once per skin, however many of its joints disagree.
    if (conflict)
        r.out.warnings.push_back("skin " + std::to_string(s) +
                                 " binds a joint another skin binds too, at another bind pose: the first "
                                 "skin's inverse bind matrix is used");
    // The skeleton node is only checked for existence; the joints are chosen without it.
    if (skin.skeleton >= 0 && static_cast<size_t>(skin.skeleton) >= r.model.nodes.size()) {
        reason = "skin " + std::to_string(s) + " names skeleton node " + std::to_string(skin.skeleton) +
                 ", which does not exist";
        return false;
    }
    return true;
}

}  // namespace

// Reads 16 numbers, so the caller checks the length first. The translation shows the change of
// order: m[12], m[13] and m[14] end up in r[3], r[7] and r[11].
ImportMatrix fromColumnMajor(const double* m) {
    ImportMatrix r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r[4 * row + col] = m[4 * col + row];
    return r;
}

bool readGltfHierarchy(GltfReading& reading, std::string& reason) {
    // Cycles can be looked for only once parentOf is complete, and the downward walks that follow
    // rely on there being none.
    if (!readNodes(reading, reason) || !refuseCycles(reading, reason)) return false;
    restWorldMatrices(reading);
    return markScene(reading, reason);
}

bool chooseGltfJoints(GltfReading& reading, std::string& reason) {
    std::vector<char> isJoint(reading.model.nodes.size(), 0);
    std::set<int> skinsUsed;
    if (!markMeshJoints(reading, isJoint, skinsUsed, reason)) return false;
    markJointsBetween(reading, isJoint);
    // Counted after markJointsBetween, so that joints it added count towards the limit, and before
    // addJoints creates any.
    const size_t joints = static_cast<size_t>(std::count(isJoint.begin(), isJoint.end(), 1));
    if (joints > import_limits::kMaxJoints) {
        reason = "has " + std::to_string(joints) + " joints, more than the reader accepts (" +
                 std::to_string(import_limits::kMaxJoints) + ")";
        return false;
    }
    addJoints(reading, isJoint);
    // Runs after addJoints, which fills jointOf. The set's ascending order makes the skin with the
    // lowest index the one whose matrix a shared joint keeps.
    for (int s : skinsUsed)
        if (!readInverseBinds(reading, s, reason)) return false;
    if (skinsUsed.size() > 1)
        reading.out.notes.push_back(std::to_string(skinsUsed.size()) + " skins merged into one skeleton");
    return true;
}
