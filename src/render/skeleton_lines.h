// The skeleton drawn over the skin: each bone as a line from its parent's
// joint to its own, each joint as a point, both taken from the last deform,
// in the mesh's model space. Drawn without depth test, lighting or texture,
// so the bones stay visible through the skin; every state it changes is
// restored.
#pragma once

class SkinDeformer;

// Draws in the current model-view frame, which the caller sets to the mesh's
// world transform.
void drawSkeletonLines(const SkinDeformer& mesh);
