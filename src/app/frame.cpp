/*
 * Sets the lasting OpenGL state once, then draws each frame as a perspective pass with a
 * pixel-space pass after it. Before each of the application's two drawing calls the projection is
 * replaced and the modelview matrix is left current at identity.
 */
#include "app/frame.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "app/application.h"

void initGl() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glMatrixMode(GL_MODELVIEW);
}

void renderPasses(Application& app) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(4.0f / 3.0f), 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    app.draw3D();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Passing 768 as bottom and 0 as top makes y grow downwards.
    glOrtho(0.0, 1024.0, 768.0, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    app.drawOverlay();

    glFlush();
}
