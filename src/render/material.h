// Material: the fixed-function surface of a skinned character - four RGBA
// colours, a shininess exponent and an optional 2D texture loaded from an
// image file. Only the front face is ever set.
//
// A material that holds a texture owns it and deletes it when destroyed.
// Copies copy every field, texture name included, so only materials without
// a texture may be copied; the registry builds its entries in place and never
// copies one, which keeps each texture with exactly one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Material {
public:
    Material() = default;
    virtual ~Material();
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;

    // ambient = (r, g, b, 1); nothing else changes.
    void setAmbient(float r, float g, float b);
    // Texturing on and the texture bound when there is one, off otherwise;
    // colour material off; the front face's colours and shininess set.
    void apply() const;
    // Loads the image into a new texture owned by this material, which stays
    // bound (texturing is not enabled here). False for a null name, when a
    // texture is already held (it is never replaced), or when the image
    // cannot be loaded ("IMG_Load: %s\n" on standard output).
    bool loadTexture(const char* fileName, bool flipVertically);

    std::string name;
    // ambient..shininess are 17 contiguous floats (checked below); each
    // colour goes to glMaterialfv as it lies here.
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float shininess = 0.0f;
    std::string textureFile;
    bool hasTexture = false;
    // Meaningful only while hasTexture is true.
    uint32_t textureId = ~0u;
};

// Material has a virtual destructor, so offsetof is only conditionally
// supported; GCC and Clang give the real layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Material, diffuse) == offsetof(Material, ambient) + 4 * sizeof(float),
              "material colours must be contiguous");
static_assert(offsetof(Material, specular) == offsetof(Material, ambient) + 8 * sizeof(float),
              "material colours must be contiguous");
static_assert(offsetof(Material, emission) == offsetof(Material, ambient) + 12 * sizeof(float),
              "material colours must be contiguous");
static_assert(offsetof(Material, shininess) == offsetof(Material, ambient) + 16 * sizeof(float),
              "shininess must follow the colours");
#pragma GCC diagnostic pop
