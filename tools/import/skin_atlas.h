// One skin texture for every material: each material's base-colour image,
// multiplied by its factor, packed into one atlas; a material without an
// image becomes a small solid patch of its factor colour. Texture
// coordinates are then remapped into the material's patch.
#pragma once

#include <string>
#include <vector>

#include "import/character.h"
#include "offline/bmp_writer.h"

struct AtlasPatch {
    // Where the material's [0, 1]² lands in the atlas, in atlas texture
    // coordinates with v = 0 at the image's top row (as glTF counts).
    double u0 = 0, v0 = 0, du = 1, dv = 1;
    // A patch shared with others cannot repeat: coordinates are clamped into it.
    bool clampToPatch = false;
};

struct SkinAtlas {
    RgbImage image;
    std::vector<AtlasPatch> patches;  // one per material, then one for "no material"
    std::vector<std::string> lines;   // for the report
};

// Materials used by no triangle still get a patch (they are cheap); images
// wider than the atlas limit are halved until they fit.
SkinAtlas packSkinAtlas(const ImportCharacter& character);

// The atlas coordinate of a material's texture coordinate (v from the top),
// as the viewer samples it: v flipped, since the skin is loaded bottom row
// first. `clamped` is set when (u, v) lay outside [0, 1] and were clamped.
void atlasTexCoord(const AtlasPatch& patch, double u, double v, float& outU, float& outV, bool& clamped);
