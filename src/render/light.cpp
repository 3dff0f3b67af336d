/*
 * Maps scene lights onto OpenGL's eight fixed light slots. OpenGL's own enable flags are the
 * shared record of which slots are taken, while bound and lightIndex remember what this light
 * holds. Binding sends everything; after that, ambient changes and positions are sent separately,
 * until switching off or destruction frees the slot.
 */
#include "render/light.h"

#include <GL/gl.h>

Light::~Light() { setEnabled(false); }

void Light::sendPosition() const {
    // The fourth component 1 makes the light positional. OpenGL transforms the point when it is
    // sent, so a changed view needs a new send.
    const float p[4] = {position.x, position.y, position.z, 1.0f};
    glLightfv(GL_LIGHT0 + lightIndex, GL_POSITION, p);
}

void Light::setAmbient(float r, float g, float b) {
    ambient[0] = r;
    ambient[1] = g;
    ambient[2] = b;
    // While unbound, the colour is only stored; binding sends it later.
    if (bound) glLightfv(GL_LIGHT0 + lightIndex, GL_AMBIENT, ambient);
}

bool Light::setEnabled(bool on) {
    if (!on) {
        // A light that never bound holds no slot: touching the slot numbered
        // by lightIndex would move whichever light owns it.
        if (bound) {
            glDisable(GL_LIGHT0 + lightIndex);
            bound = false;
        }
        return true;
    }
    // Colours are not sent again here, so a diffuse or specular written after binding takes effect
    // only after switching off and on.
    if (bound) {
        sendPosition();
        return true;
    }
    for (int i = 0; i < 8; ++i) {
        const GLenum slot = GL_LIGHT0 + i;
        // If slots 0 and 1 are enabled, the search settles on i = 2, GL_LIGHT2.
        if (glIsEnabled(slot)) continue;
        glLightfv(slot, GL_AMBIENT, ambient);
        glLightfv(slot, GL_DIFFUSE, diffuse);
        glLightfv(slot, GL_SPECULAR, specular);
        // sendPosition reads lightIndex, so the index is set first.
        lightIndex = i;
        sendPosition();
        glEnable(slot);
        bound = true;
        return true;
    }
    return false;
}

void Light::draw() {
    sendPosition();
    const bool lighting = glIsEnabled(GL_LIGHTING);
    // glColor has no direct effect on lit geometry, so lighting is suspended for the marker and
    // restored only if it was on.
    if (lighting) glDisable(GL_LIGHTING);
    if (bound) glColor3f(diffuse[0], diffuse[1], diffuse[2]);
    else glColor3f(0.5f, 0.5f, 0.5f);
    const float T[3] = {0, 0.125f, 0}, B[3] = {0, -0.125f, 0};
    const float P1[3] = {0.125f, 0, -0.125f}, P2[3] = {-0.125f, 0, -0.125f}, P3[3] = {0, 0, 0.125f};
    const float* triangles[6][3] = {{T, P1, P2}, {T, P3, P1}, {T, P2, P3}, {B, P2, P1}, {B, P1, P3}, {B, P3, P2}};
    glBegin(GL_TRIANGLES);
    for (auto& t : triangles)
        for (const float* v : t) glVertex3fv(v);
    glEnd();
    if (lighting) glEnable(GL_LIGHTING);
}
