// The static props of the scene, which are not nodes: the axis marker drawn at
// each floor corner and the floor itself.
#pragma once

#include <GL/gl.h>

// Display list of the unit arrow along +Y; 0 until the first marker is drawn.
extern GLuint axisArrowList;

// Builds the arrow list into a new display list name (first marker draw).
void buildAxisArrowList();

// Three arrows of length 1 along +X (red), +Y (green), +Z (blue) at the
// current model-view matrix. Leaves colour-material tracking on.
void drawAxisMarker();

// One axis marker at each corner of the floor: (x, z) = (10, 10), (−10, 10),
// (10, −10), (−10, −10), in this order.
void drawCornerMarkers();

// The 20 by 20 grey quad in y = 0, facing up, centred on the origin.
void drawFloor();
