/*
 * Checks scene nodes in two groups: ids, parent links and matrix arithmetic run as plain tests,
 * while drawing order and the matrix stack need the context that GlTest sets up. Matrix4 values
 * are row-major and OpenGL's are column-major, so matrices read back from the context are
 * transposed before they are compared. The expected world matrix is built from the nodes' fields
 * by localTransform, without calling worldMatrix. Ids come from one counter shared by all nodes,
 * so tests compare with its current value, not with fixed numbers.
 */
#include "render/scene_node.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/gl_context.h"
#include "support/math_matchers.h"

namespace {

// Records the order it is drawn in and the model-view matrix it is drawn under.
class Probe : public SceneNode {
public:
    // A null log is allowed: the probe then records only the matrix. The log is not owned and must
    // outlive the probe.
    explicit Probe(std::vector<int32_t>* log = nullptr) : log_(log) {}
    void draw() override {
        if (log_) log_->push_back(id);
        // Read inside draw() because drawTree() puts the model-view matrix back before it returns.
        glGetFloatv(GL_MODELVIEW_MATRIX, drawnUnder.m);
        drawnUnder.transpose();  // back to row-major
    }
    Matrix4 drawnUnder;

private:
    std::vector<int32_t>* log_;
};

Matrix4 translation(float x, float y, float z) {
    Matrix4 m;
    m.setTranslation(x, y, z);
    return m;
}

TEST(SceneNode, IdsAreTakenInConstructionOrderAndNeverReused) {
    const int32_t next = SceneNode::nextNodeId;
    int32_t firstId = 0;
    {
        SceneNode first;
        firstId = first.id;
        SceneNode second;
        EXPECT_EQ(first.id, next);
        EXPECT_EQ(second.id, next + 1);
    }
    // Both nodes above are destroyed by now, yet their ids stay taken: with next = 10 they had 10
    // and 11, this one gets 12 and the counter ends at 13.
    SceneNode third;
    EXPECT_EQ(third.id, firstId + 2);
    EXPECT_EQ(SceneNode::nextNodeId, next + 3);
}

// Parents key their children by id: a copy that kept the original's id
// would silently replace it among a parent's children.
TEST(SceneNode, ACopyIsANewNodeWithItsOwnId) {
    SceneNode original;
    original.setPosition(1, 2, 3);
    const int32_t next = SceneNode::nextNodeId;
    const SceneNode copy(original);
    EXPECT_EQ(copy.id, next);
    EXPECT_NE(copy.id, original.id);
    EXPECT_VEC3_NEAR(copy.position, Vec3(1, 2, 3), 0.0f);

    SceneNode parent;
    SceneNode first;
    SceneNode second(first);
    parent.addChild(&first);
    parent.addChild(&second);
    ASSERT_EQ(parent.children.size(), 2u);
    EXPECT_EQ(parent.children.at(first.id), &first);
    EXPECT_EQ(parent.children.at(second.id), &second);

    SceneNode assigned;
    const int32_t ownId = assigned.id;
    assigned = original;
    EXPECT_EQ(assigned.id, ownId) << "a node keeps its id for life";
    EXPECT_VEC3_NEAR(assigned.position, Vec3(1, 2, 3), 0.0f);
}

TEST(SceneNode, StartsAtTheOriginUnrotatedUnscaledWithIdentityExtra) {
    const SceneNode node;
    EXPECT_VEC3_NEAR(node.position, Vec3(0, 0, 0), 0.0f);
    EXPECT_QUAT_NEAR(node.orientation, Quaternion(1, 0, 0, 0), 0.0f);
    EXPECT_VEC3_NEAR(node.scale, Vec3(1, 1, 1), 0.0f);
    Matrix4 extra;
    // extraMatrix is kept transposed, but the identity is its own transpose, so it can be compared
    // as it stands.
    extra.set(node.extraMatrix);
    EXPECT_MATRIX_NEAR(extra, Matrix4(), 0.0f);
    EXPECT_EQ(node.parent, nullptr);
    EXPECT_TRUE(node.children.empty());
}

TEST(SceneNode, SetOrientationUsesTheEulerOrder) {
    SceneNode node;
    node.setOrientation(0.3f, -0.7f, 1.1f);
    Quaternion expected;
    expected.setEuler(0.3f, -0.7f, 1.1f);
    EXPECT_QUAT_NEAR(node.orientation, expected, 0.0f);
    node.setPosition(Vec3(1, 2, 3));
    EXPECT_VEC3_NEAR(node.position, Vec3(1, 2, 3), 0.0f);
    node.setPosition(4, 5, 6);
    EXPECT_VEC3_NEAR(node.position, Vec3(4, 5, 6), 0.0f);
}

TEST(SceneNode, SetExtraMatrixStoresTheTransposeForOpenGl) {
    SceneNode node;
    Matrix4 rowMajor;
    // Sixteen different values make a wrong index show: row 0, column 3 holds 3 and must land in
    // extraMatrix[12].
    for (int i = 0; i < 16; ++i) rowMajor.m[i] = static_cast<float>(i);
    node.setExtraMatrix(rowMajor);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(node.extraMatrix[4 * c + r], rowMajor.m[4 * r + c]);
}

TEST(SceneNode, AddChildTwiceStoresItOnce) {
    SceneNode parent, child;
    parent.addChild(&child);
    parent.addChild(&child);
    ASSERT_EQ(parent.children.size(), 1u);
    EXPECT_EQ(parent.children.at(child.id), &child);
    EXPECT_EQ(child.parent, &parent);
}

TEST(SceneNode, AddChildMovesAChildFromItsOldParent) {
    SceneNode oldParent, newParent, child, sibling;
    oldParent.addChild(&child);
    oldParent.addChild(&sibling);
    newParent.addChild(&child);
    EXPECT_EQ(child.parent, &newParent);
    EXPECT_EQ(oldParent.children.count(child.id), 0u);
    EXPECT_EQ(oldParent.children.count(sibling.id), 1u) << "only the moved child leaves";
    EXPECT_EQ(newParent.children.count(child.id), 1u);
}

// Row-major local transform T · R · S · E for the node's fields.
Matrix4 localTransform(const SceneNode& node) {
    Matrix4 t, r, s, e, out;
    t.setTranslation(node.position);
    node.orientation.toMatrix(r);
    s.setScale(node.scale);
    // The field is in OpenGL's order; transposing it gives the row-major form that the products
    // below need.
    e.set(node.extraMatrix);
    e.transpose();
    Matrix4 tr, trs;
    tr.setProduct(t, r);
    trs.setProduct(tr, s);
    out.setProduct(trs, e);
    return out;
}

TEST(SceneNode, WorldMatrixIsParentTimesTranslateRotateScaleExtra) {
    SceneNode parent, child;
    parent.setPosition(1, 2, 3);
    parent.setOrientation(0, 1.5707963f, 0);
    parent.scale = Vec3(2, 2, 2);
    child.setPosition(0, 0, 1);
    // A turn about X and a scale along Y leave points on the X axis alone, so the child's origin
    // can be followed by hand: (0.5, 0, 1) in the parent, (1, 0, 2) scaled, (2, 0, -1) turned, (3,
    // 2, 2) in the world.
    child.setOrientation(0.4f, 0, 0);
    child.scale = Vec3(1, 3, 1);
    child.setExtraMatrix(translation(0.5f, 0, 0));
    parent.addChild(&child);

    Matrix4 world, expected;
    child.worldMatrix(world);
    expected.setProduct(localTransform(parent), localTransform(child));
    EXPECT_MATRIX_NEAR(world, expected, 1e-6f);

    // The extra matrix applies innermost: the child's origin sits at the
    // extra translation (0.5, 0, 0), then (0, 0, 1); the parent scales by 2,
    // turns +X to -Z and +Z to +X, and moves by (1, 2, 3).
    EXPECT_VEC3_NEAR(transformPoint(world, Vec3(0, 0, 0)), Vec3(1 + 2, 2, 3 - 1), 1e-5f);
}

// A node with identity extra, no parent and a unit orientation; the scale
// is inverted by its reciprocals. With a parent the inverse chains too.
TEST(SceneNode, InverseWorldMatrixInvertsTheWorldMatrix) {
    struct Case {
        const char* name;
        Vec3 position, angles, scale;
    };
    // The last case joins a rotation with unequal scales, so an inverse that applied the
    // reciprocals (0.5, 2, 0.25) on the wrong side of the rotation would fail.
    const Case cases[] = {
        {"origin", Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 1, 1)},
        {"translated", Vec3(3, -4, 5), Vec3(0, 0, 0), Vec3(1, 1, 1)},
        {"rotated", Vec3(0, 0, 0), Vec3(0.3f, -1.2f, 2.0f), Vec3(1, 1, 1)},
        {"both", Vec3(10, 0.5f, -7), Vec3(-2.5f, 0.4f, 1.1f), Vec3(1, 1, 1)},
        {"scaled", Vec3(1, 2, 3), Vec3(0.2f, 0.3f, 0.4f), Vec3(2, 0.5f, 4)},
    };
    for (const Case& c : cases) {
        SceneNode node;
        node.setPosition(c.position);
        node.setOrientation(c.angles.x, c.angles.y, c.angles.z);
        node.scale = c.scale;
        Matrix4 world, inverse, product;
        node.worldMatrix(world);
        node.inverseWorldMatrix(inverse);
        product.setProduct(world, inverse);
        EXPECT_MATRIX_NEAR(product, Matrix4(), 2e-5f) << c.name;
        product.setProduct(inverse, world);
        EXPECT_MATRIX_NEAR(product, Matrix4(), 2e-5f) << c.name;
    }

    // The inverse of parent · child is child⁻¹ · parent⁻¹, so the chain has to run in the opposite
    // order to the world matrix.
    SceneNode parent, child;
    parent.setPosition(1, 2, 3);
    parent.setOrientation(0.5f, 0.6f, 0.7f);
    child.setPosition(-4, 0, 2);
    child.setOrientation(-1.0f, 0.2f, 0.0f);
    parent.addChild(&child);
    Matrix4 world, inverse, product;
    child.worldMatrix(world);
    child.inverseWorldMatrix(inverse);
    product.setProduct(world, inverse);
    EXPECT_MATRIX_NEAR(product, Matrix4(), 2e-5f) << "child of a placed parent";
}

// GlTest::SetUp() has to come first, as the matrix calls need a current context. Each test then
// starts from an identity model-view.
class SceneNodeGl : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    static Matrix4 currentModelView() {
        Matrix4 m;
        glGetFloatv(GL_MODELVIEW_MATRIX, m.m);
        m.transpose();
        return m;
    }
};

TEST_F(SceneNodeGl, ChildrenAreDrawnAfterTheirParentInAscendingIdOrder) {
    std::vector<int32_t> log;
    // Construction gives ascending ids from root to grandchild. The children are added as c, a, b,
    // so insertion order would be noticed, and grandchild, with the highest id, must still come
    // straight after a: a whole subtree is drawn before the next sibling.
    Probe root(&log), a(&log), b(&log), c(&log), grandchild(&log);
    root.addChild(&c);
    root.addChild(&a);
    a.addChild(&grandchild);
    root.addChild(&b);
    root.drawTree();
    EXPECT_EQ(log, (std::vector<int32_t>{root.id, a.id, grandchild.id, b.id, c.id}));
}

TEST_F(SceneNodeGl, DrawTreeDrawsUnderTheWorldMatrixAndRestoresTheModelView) {
    Probe parent, child;
    parent.setPosition(1, 2, 3);
    parent.setOrientation(0.3f, 0.2f, 0.1f);
    parent.scale = Vec3(2, 1, 0.5f);
    child.setPosition(0, 4, 0);
    child.setOrientation(0, 0, 1.0f);
    Matrix4 extra;
    extra.setEuler(0.5f, 0, 0);
    // In row-major order m[3] is the X translation, so this extra matrix both turns and moves.
    extra.m[3] = 0.25f;
    child.setExtraMatrix(extra);
    parent.addChild(&child);

    // Starting away from the identity shows that drawTree() multiplies onto the current matrix
    // instead of replacing it.
    glTranslatef(7, 8, 9);
    const Matrix4 before = currentModelView();
    parent.drawTree();
    // No tolerance: the old matrix has to come back exactly, not be recomputed by undoing the
    // transform.
    EXPECT_MATRIX_NEAR(currentModelView(), before, 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    Matrix4 world, expected;
    child.worldMatrix(world);
    expected.setProduct(before, world);
    EXPECT_MATRIX_NEAR(child.drawnUnder, expected, 1e-5f);
}

// The extra matrix is kept in OpenGL's order and handed over unchanged.
TEST_F(SceneNodeGl, ExtraTranslationMovesLikeGlTranslatef) {
    SceneNode node;
    node.setExtraMatrix(translation(1.5f, -2.0f, 3.25f));
    // Unlike drawTree(), this leaves the node's transform on the model-view matrix, so it can be
    // read afterwards. The identity is loaded again before glTranslatef, or the two moves would
    // add up.
    node.applyTransform();
    const Matrix4 byNode = currentModelView();
    glLoadIdentity();
    glTranslatef(1.5f, -2.0f, 3.25f);
    EXPECT_MATRIX_NEAR(byNode, currentModelView(), 0.0f);
}

}  // namespace
