// Paints the fighter's skin texture: skin tone on the face, neck, arms and
// fingers; a red tank top, navy trousers with a side stripe, a black belt,
// white hand wraps and white shoes; hair, brows, eyes and mouth on the face.
// Every texel is painted from the body point it shows (found through the
// same sweeps that build the mesh), so features land where the geometry is.
#pragma once

#include "offline/bmp_writer.h"

namespace bake {

// kSkinTextureSize square, top row first (the BMP writer's order); the
// viewer flips it on load, so the image's bottom row is texture t = 0.
RgbImage paintFighterSkin();

}  // namespace bake
