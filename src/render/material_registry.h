// MaterialRegistry: the materials by name (compared byte by byte). Entries
// are made once, in place, and live until the registry is destroyed; the
// first createMaterial for a name wins, which is how a skin shared by several
// actors is loaded once. All calls need a current OpenGL context.
#pragma once

#include <map>
#include <string>

#include "render/material.h"

class MaterialRegistry {
public:
    MaterialRegistry() = default;
    MaterialRegistry(const MaterialRegistry&) = delete;
    MaterialRegistry& operator=(const MaterialRegistry&) = delete;

    // A default material stored under name, for the caller to fill in place;
    // the pointer stays valid as long as the registry. Null, with nothing
    // changed, when the name is taken.
    Material* create(const std::string& name);
    // Null when absent.
    const Material* find(const std::string& name) const;
    // The named material, or the default material when there is none.
    void apply(const std::string& name) const;

private:
    std::map<std::string, Material> materials_;
};

// The process-wide registry; its place in the order of construction is in
// core/process_order.h.
extern MaterialRegistry materialRegistry;

Material* createMaterial(const std::string& name);
void applyMaterial(const std::string& name);
// Colour material and texturing off; the front face gets the default
// colours: diffuse 0.8 grey, ambient 0.2 grey, black specular and emission,
// shininess 0.
void applyDefaultMaterial();
