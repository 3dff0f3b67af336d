// The order of the process-wide objects. Each is defined in the layer that
// owns its type, so a layer's library links without the layers above it, and
// they are constructed before main in this order and destroyed after it in
// reverse: the font registry, the animation registry, the World (whose camera
// prints the first line of output), the material registry, the repertoire
// registry, the skeleton registry. GCC's init_priority keeps that order
// across translation units and libraries (lower numbers first, all of them
// before ordinary static objects).
#pragma once

#define DRAVIK_PROCESS_OBJECT(order) __attribute__((init_priority(order)))

#define DRAVIK_ORDER_FONT_REGISTRY 1001
#define DRAVIK_ORDER_ANIMATION_REGISTRY 1002
#define DRAVIK_ORDER_WORLD 1003
#define DRAVIK_ORDER_MATERIAL_REGISTRY 1004
#define DRAVIK_ORDER_REPERTOIRE_REGISTRY 1005
#define DRAVIK_ORDER_SKELETON_REGISTRY 1006
