// SceneNode: everything in the scene that has a place. The local transform is
// T(position) · R(orientation) · S(scale) · E, with E the extra matrix, which
// the node keeps in OpenGL (column-major) order. A node's world transform is
// its parent's world transform times its local transform.
//
// Nodes do not own their children; a parent stores child pointers under the
// child's id, so children draw in ascending id order.
#pragma once

#include <cstdint>
#include <map>

#include "math/matrix4.h"
#include "math/quaternion.h"
#include "math/vec3.h"

class SceneNode {
public:
    SceneNode();
    // A copy is a new node: it takes the next id, since a parent keys its
    // children by id and two nodes sharing one would replace each other.
    // Everything else is copied.
    SceneNode(const SceneNode& other);
    // Copies everything but the id: a node keeps its id for life.
    SceneNode& operator=(const SceneNode& other);
    virtual ~SceneNode() = default;

    // Draws the node in its own frame; the base draws one red point.
    virtual void draw();
    virtual void setPosition(const Vec3& v) { position = v; }
    virtual void setPosition(float x, float y, float z) { position = Vec3(x, y, z); }

    // orientation = the rotation Rz(az) · Ry(ay) · Rx(ax).
    void setOrientation(float ax, float ay, float az);
    // m is row-major; it is stored transposed, in OpenGL order.
    void setExtraMatrix(const Matrix4& m);
    // Makes child a child of this node, moving it from any other parent.
    void addChild(SceneNode* child);
    // Forgets the child stored under id, if any.
    void removeChild(int32_t childId);

    // Multiplies OpenGL's current matrix by the local transform.
    void applyTransform() const;
    // Draws this node and its subtree; leaves the model-view matrix as found.
    void drawTree();
    // out = world transform, row-major.
    void worldMatrix(Matrix4& out) const;
    // out = inverse of the world transform without the extra matrix, assuming
    // unit orientations: S⁻¹ · Rᵀ · T(−position) · (parent's inverse).
    void inverseWorldMatrix(Matrix4& out) const;

    int32_t id;
    std::map<int32_t, SceneNode*> children;
    SceneNode* parent = nullptr;
    Vec3 position;
    Quaternion orientation;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    float extraMatrix[16];

    // Ids are never reused; the first node of the program is 0.
    static int32_t nextNodeId;
};
