// The process-wide objects. They are defined together, in one translation
// unit, so they are constructed in this order before main runs and destroyed
// in reverse after it ends: the font registry, the animation registry, the
// World (whose camera prints the first line of output), the material
// registry, the repertoire registry, the skeleton registry.
#pragma once

class World;
extern World world;
