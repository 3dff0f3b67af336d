/*
 * Draws the axis arrows and the floor from fixed coordinates. One arrow is compiled into a display
 * list on first use and replayed for all three axes at all four corners, with colour and direction
 * set outside the list. Under lighting, the glColor calls show only while colour-material tracking
 * is on; drawAxisMarker turns it on, drawFloor does not.
 */
#include "render/props.h"

// OpenGL never hands out 0 as a list name, so 0 can mean not built yet.
GLuint axisArrowList = 0;

// Needs a current context. Each call takes a new list name, so drawAxisMarker calls it only while
// the stored name is 0.
void buildAxisArrowList() {
    axisArrowList = glGenLists(1);
    glNewList(axisArrowList, GL_COMPILE);

    // Head sides: a four-sided pyramid from y = 0.6 to the tip.
    glBegin(GL_TRIANGLES);
    // Each side rises 0.4 while it narrows by 0.25, so its normal is (0, 0.25, 0.4) scaled to unit
    // length, about (0, 0.53, 0.85).
    glNormal3f(0.0f, 0.53f, 0.84f);
    glVertex3f(0, 1, 0); glVertex3f(-0.25f, 0.6f, 0.25f); glVertex3f(0.25f, 0.6f, 0.25f);
    glNormal3f(0.84f, 0.53f, 0.0f);
    glVertex3f(0, 1, 0); glVertex3f(0.25f, 0.6f, 0.25f); glVertex3f(0.25f, 0.6f, -0.25f);
    glNormal3f(0.0f, 0.53f, -0.84f);
    glVertex3f(0, 1, 0); glVertex3f(0.25f, 0.6f, -0.25f); glVertex3f(-0.25f, 0.6f, -0.25f);
    glNormal3f(-0.84f, 0.53f, 0.0f);
    glVertex3f(0, 1, 0); glVertex3f(-0.25f, 0.6f, -0.25f); glVertex3f(-0.25f, 0.6f, 0.25f);
    glEnd();

    // Head base, then the shaft's four sides and bottom.
    glBegin(GL_QUADS);
    glNormal3f(0, -1, 0);
    glVertex3f(-0.25f, 0.6f, 0.25f); glVertex3f(-0.25f, 0.6f, -0.25f);
    glVertex3f(0.25f, 0.6f, -0.25f); glVertex3f(0.25f, 0.6f, 0.25f);
    glNormal3f(0, 0, 1);
    glVertex3f(0.05f, 0.6f, 0.05f); glVertex3f(-0.05f, 0.6f, 0.05f);
    glVertex3f(-0.05f, 0.0f, 0.05f); glVertex3f(0.05f, 0.0f, 0.05f);
    glNormal3f(1, 0, 0);
    glVertex3f(0.05f, 0.6f, -0.05f); glVertex3f(0.05f, 0.6f, 0.05f);
    glVertex3f(0.05f, 0.0f, 0.05f); glVertex3f(0.05f, 0.0f, -0.05f);
    glNormal3f(0, 0, -1);
    glVertex3f(0.05f, 0.6f, -0.05f); glVertex3f(0.05f, 0.0f, -0.05f);
    glVertex3f(-0.05f, 0.0f, -0.05f); glVertex3f(-0.05f, 0.6f, -0.05f);
    glNormal3f(-1, 0, 0);
    glVertex3f(-0.05f, 0.6f, -0.05f); glVertex3f(-0.05f, 0.0f, -0.05f);
    glVertex3f(-0.05f, 0.0f, 0.05f); glVertex3f(-0.05f, 0.6f, 0.05f);
    glNormal3f(0, -1, 0);
    glVertex3f(-0.05f, 0.0f, 0.05f); glVertex3f(-0.05f, 0.0f, -0.05f);
    glVertex3f(0.05f, 0.0f, -0.05f); glVertex3f(0.05f, 0.0f, 0.05f);
    glEnd();

    glEndList();
}

void drawAxisMarker() {
    glEnable(GL_COLOR_MATERIAL);
    // GL_COMPILE records without drawing, so the first marker still replays the list like later
    // ones.
    if (axisArrowList == 0) buildAxisArrowList();

    glPushMatrix();
    // Thins the arrow without shortening it: the head's half-width goes from 0.25 to 0.125, and
    // the length stays 1.
    glScalef(0.5f, 1.0f, 0.5f);
    glColor3f(0, 1, 0);
    glCallList(axisArrowList);
    glPopMatrix();

    glPushMatrix();
    // Turns +Y onto +X. The scale comes after the rotation in code, so it acts first, in the
    // arrow's own frame.
    glRotatef(-90.0f, 0, 0, 1);
    glScalef(0.5f, 1.0f, 0.5f);
    glColor3f(1, 0, 0);
    glCallList(axisArrowList);
    glPopMatrix();

    glPushMatrix();
    // Turns +Y onto +Z.
    glRotatef(90.0f, 1, 0, 0);
    glScalef(0.5f, 1.0f, 0.5f);
    glColor3f(0, 0, 1);
    glCallList(axisArrowList);
    glPopMatrix();
}

void drawCornerMarkers() {
    static const float corners[4][2] = {{10, 10}, {-10, 10}, {10, -10}, {-10, -10}};
    for (const auto& corner : corners) {
        // Saving the matrix for each corner keeps the translations from adding up.
        glPushMatrix();
        glTranslatef(corner[0], 0.0f, corner[1]);
        drawAxisMarker();
        glPopMatrix();
    }
}

void drawFloor() {
    glColor3f(0.3f, 0.3f, 0.3f);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    // Counter-clockwise seen from above, matching the upward normal.
    glVertex3f(-10, 0, 10);
    glVertex3f(10, 0, 10);
    glVertex3f(10, 0, -10);
    glVertex3f(-10, 0, -10);
    glEnd();
}
