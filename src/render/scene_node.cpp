/*
 * Maintains the tree of nodes and computes their transforms in two ways: drawTree multiplies them
 * onto OpenGL's matrix stack, while worldMatrix and inverseWorldMatrix build row-major matrices by
 * walking up the parents. applyTransform and worldMatrix must keep the same factor order, or drawn
 * and computed places differ.
 */
#include "render/scene_node.h"

#include <GL/gl.h>

#include <cstring>

int32_t SceneNode::nextNodeId = 0;

SceneNode::SceneNode() : id(nextNodeId++) {
    const Matrix4 identity;
    // The identity equals its transpose, so it needs no conversion to OpenGL order.
    std::memcpy(extraMatrix, identity.m, sizeof(extraMatrix));
}

// Only pointers are copied: the parent gets no entry for the new node, and the children still name
// their earlier parent. addChild makes such links mutual.
SceneNode::SceneNode(const SceneNode& other)
    : id(nextNodeId++),
      children(other.children),
      parent(other.parent),
      position(other.position),
      orientation(other.orientation),
      scale(other.scale) {
    std::memcpy(extraMatrix, other.extraMatrix, sizeof(extraMatrix));
}

SceneNode& SceneNode::operator=(const SceneNode& other) {
    if (this == &other) return *this;
    children = other.children;
    parent = other.parent;
    position = other.position;
    orientation = other.orientation;
    scale = other.scale;
    std::memcpy(extraMatrix, other.extraMatrix, sizeof(extraMatrix));
    return *this;
}

void SceneNode::draw() {
    glBegin(GL_POINTS);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
}

void SceneNode::setOrientation(float ax, float ay, float az) { orientation.setEuler(ax, ay, az); }

void SceneNode::setExtraMatrix(const Matrix4& m) {
    Matrix4 gl = m;
    gl.transpose();
    std::memcpy(extraMatrix, gl.m, sizeof(extraMatrix));
}

void SceneNode::addChild(SceneNode* child) {
    // Leaving the old parent's map first keeps the child from being drawn under both. child must
    // not be null, nor an ancestor of this node, since drawTree would then recurse without end.
    if (child->parent && child->parent != this) child->parent->children.erase(child->id);
    children[child->id] = child;
    child->parent = this;
}

void SceneNode::removeChild(int32_t childId) {
    auto found = children.find(childId);
    if (found == children.end()) return;
    // A copied child map can list nodes that belong to another parent; their link is left alone.
    if (found->second->parent == this) found->second->parent = nullptr;
    children.erase(found);
}

void SceneNode::applyTransform() const {
    // OpenGL multiplies on the right, so a vertex meets these factors in reverse: extra matrix,
    // scale, rotation, translation.
    glTranslatef(position.x, position.y, position.z);
    Matrix4 rotation;
    orientation.toMatrix(rotation);
    rotation.transpose();
    glMultMatrixf(rotation.data());
    glScalef(scale.x, scale.y, scale.z);
    glMultMatrixf(extraMatrix);
}

void SceneNode::drawTree() {
    glPushMatrix();
    applyTransform();
    draw();
    // Children start from the matrix as draw left it, inside this node's push and pop.
    for (auto& entry : children) entry.second->drawTree();
    glPopMatrix();
}

void SceneNode::worldMatrix(Matrix4& out) const {
    Matrix4 parentWorld;
    if (parent) parent->worldMatrix(parentWorld);
    // Builds from the right, starting with the extra matrix turned back to row-major. With
    // position (1, 0, 0), scale 2 and no parent or rotation, the point (1, 0, 0) goes to 2, then
    // 3.
    out.set(extraMatrix);
    out.transpose();
    Matrix4 factor;
    factor.setScale(scale);
    out.preMultiply(factor);
    orientation.toMatrix(factor);
    out.preMultiply(factor);
    factor.setTranslation(position);
    out.preMultiply(factor);
    if (parent) out.preMultiply(parentWorld);
}

void SceneNode::inverseWorldMatrix(Matrix4& out) const {
    Matrix4 parentInverse;
    if (parent) parent->inverseWorldMatrix(parentInverse);
    out.setTranslation(-position.x, -position.y, -position.z);
    if (parent) out.postMultiply(parentInverse);
    Matrix4 factor;
    orientation.toMatrix(factor);
    factor.transpose();
    out.preMultiply(factor);
    // Undoes the scale last: the 3 of worldMatrix's example becomes 3 − 1 = 2, then 2 / 2 = 1.
    // Every scale component must be non-zero.
    factor.setScale(1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z);
    out.preMultiply(factor);
}
