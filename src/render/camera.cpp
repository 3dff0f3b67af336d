/*
 * Places a camera on a sphere round a target and loads its view into OpenGL. The setters only
 * store distance, yaw and pitch; updatePlacement turns them, with the target, into the node's
 * position and orientation, and applyView inverts that placement. So updatePlacement has to run
 * after a change and before applyView, or the view shows the old placement. draw is separate: it
 * renders a small camera-shaped body in the node's own frame.
 */
#include "render/camera.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

Camera::Camera() { std::printf("Created new Camera id %d \n", id); }

void Camera::setDistance(float d) {
    // The comparison is also false for NaN, so a NaN distance is ignored like zero or a negative
    // one.
    if (d > 0.0f) distance = d;
}

void Camera::setAngles(float yaw_, float pitch_) {
    if (pitch_ < 0.0f) pitch_ = 0.0f;
    if (pitch_ > kMaxPitch) pitch_ = kMaxPitch;
    pitch = pitch_;
    yaw = yaw_;
}

void Camera::updatePlacement() {
    // The C library's double-precision sine and cosine, rounded to floats:
    // the float versions differ in the last place for some angles.
    const float cp = static_cast<float>(std::cos(static_cast<double>(pitch)));
    const float sp = static_cast<float>(std::sin(static_cast<double>(pitch)));
    const float cy = static_cast<float>(std::cos(static_cast<double>(yaw)));
    const float sy = static_cast<float>(std::sin(static_cast<double>(yaw)));
    // With the target at the origin, distance 5 and both angles 0, this gives (5, 0, 0); raising
    // pitch to kMaxPitch moves it to about (0, 5, 0).
    position = Vec3(target.x + distance * (cp * cy), target.y + distance * sp, target.z + distance * (cp * sy));
    Matrix4 r, rx;
    // kMaxPitch serves here as a quarter turn. At yaw 0 the camera sits on the +X side, and the
    // quarter turn brings its own +Z onto +X, so −Z looks back at the target.
    r.setRotationY(kMaxPitch - yaw);
    rx.setRotationX(-pitch);
    // Pitch is multiplied on the right, so it tilts about the camera's own X axis before yaw turns
    // the result.
    r.postMultiply(rx);
    orientation.setFromMatrix(r);
}

void Camera::applyView() const {
    // This discards the current matrix, so the view has to be applied before any object transform.
    glLoadIdentity();
    Matrix4 view;
    inverseWorldMatrix(view);
    // The inverse is row-major, while glMultMatrixf reads column-major.
    view.transpose();
    glMultMatrixf(view.data());
}

namespace {

// Call between glBegin(GL_QUADS) and glEnd. The corners run counter-clockwise seen from the side
// the normal points to.
void quad(float nx, float ny, float nz, const float (*v)[3]) {
    glNormal3f(nx, ny, nz);
    for (int i = 0; i < 4; ++i) glVertex3fv(v[i]);
}

}  // namespace

void Camera::draw() {
    // The body is modelled facing +X; this turns it to −Z, the viewing direction. The turn stays
    // on the current matrix until drawTree pops it.
    glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    const float x0 = -0.4f, x1 = 0.3f, h = 0.25f;
    glBegin(GL_QUADS);
    glColor3f(0.5f, 0.5f, 0.5f);
    const float front[4][3] = {{x1, -h, -h}, {x1, h, -h}, {x1, h, h}, {x1, -h, h}};
    quad(1, 0, 0, front);
    const float back[4][3] = {{x0, -h, -h}, {x0, -h, h}, {x0, h, h}, {x0, h, -h}};
    quad(-1, 0, 0, back);
    const float top[4][3] = {{x0, h, -h}, {x0, h, h}, {x1, h, h}, {x1, h, -h}};
    quad(0, 1, 0, top);
    const float bottom[4][3] = {{x0, -h, -h}, {x1, -h, -h}, {x1, -h, h}, {x0, -h, h}};
    quad(0, -1, 0, bottom);
    const float nearSide[4][3] = {{x0, -h, h}, {x1, -h, h}, {x1, h, h}, {x0, h, h}};
    quad(0, 0, 1, nearSide);
    const float farSide[4][3] = {{x0, -h, -h}, {x0, h, -h}, {x1, h, -h}, {x1, -h, -h}};
    quad(0, 0, -1, farSide);
    glColor3f(0.4f, 0.4f, 0.6f);
    const float lens[4][3] = {{0.6f, h, -h}, {0.6f, h, h}, {0.6f, -h, h}, {0.6f, -h, -h}};
    quad(1, 0, 0, lens);
    glEnd();

    glColor3f(0.25f, 0.25f, 0.25f);
    glBegin(GL_TRIANGLES);
    // The four sides run from the origin, inside the box, to the lens square at x = 0.6. A rise of
    // 0.25 over 0.6 gives the normal (−0.25, 0.6) / 0.65, about (−0.385, 0.923).
    glNormal3f(-0.385f, 0.0f, 0.923f);
    glVertex3f(0.6f, h, h); glVertex3f(0, 0, 0); glVertex3f(0.6f, -h, h);
    glNormal3f(-0.385f, 0.923f, 0.0f);
    glVertex3f(0.6f, h, -h); glVertex3f(0, 0, 0); glVertex3f(0.6f, h, h);
    glNormal3f(-0.385f, 0.0f, -0.923f);
    glVertex3f(0.6f, -h, -h); glVertex3f(0, 0, 0); glVertex3f(0.6f, h, -h);
    glNormal3f(-0.385f, -0.923f, 0.0f);
    glVertex3f(0.6f, -h, h); glVertex3f(0, 0, 0); glVertex3f(0.6f, -h, -h);
    glEnd();
}
