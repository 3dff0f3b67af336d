/*
 * Keeps materials by name and sets OpenGL's surface state from them. The free functions forward to
 * one process-wide registry, and an unknown name falls back to the default material.
 */
#include "render/material_registry.h"

#include <GL/gl.h>
#include "core/process_order.h"

Material* MaterialRegistry::create(const std::string& name) {
    // Built in place: a stored material is never a copy.
    auto [entry, inserted] = materials_.try_emplace(name);
    // Null tells the caller that the name was already set up, so it need not fill the material
    // again. Map entries do not move on later insertions, which keeps the returned pointer valid.
    return inserted ? &entry->second : nullptr;
}

const Material* MaterialRegistry::find(const std::string& name) const {
    const auto entry = materials_.find(name);
    return entry == materials_.end() ? nullptr : &entry->second;
}

void MaterialRegistry::apply(const std::string& name) const {
    if (const Material* material = find(name)) {
        material->apply();
    } else {
        // Without the fallback, the surface would keep the colours and texture of whatever was
        // drawn before.
        applyDefaultMaterial();
    }
}

Material* createMaterial(const std::string& name) { return materialRegistry.create(name); }

void applyMaterial(const std::string& name) { materialRegistry.apply(name); }

void applyDefaultMaterial() {
    static const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    static const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // While colour material is on, glColor calls overwrite the material colours it tracks, so it
    // goes off before they are set.
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT, GL_EMISSION, black);
    glMaterialf(GL_FRONT, GL_SHININESS, 0.0f);
}

// The process-wide one; see core/process_order.h.
MaterialRegistry materialRegistry DRAVIK_PROCESS_OBJECT(DRAVIK_ORDER_MATERIAL_REGISTRY);
