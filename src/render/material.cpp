#include "render/material.h"

#include <GL/gl.h>
#include <SDL_image.h>

#include <cstdio>

#include "render/surface_to_rgb.h"

Material::~Material() {
    // The registry that owns textured materials is destroyed after the
    // window, and with it the OpenGL context, has gone. The runtime links
    // GLVND's libOpenGL, whose entry points dispatch to no-op stubs while no
    // context is current, so this call is then harmless; the texture itself
    // was freed with its context.
    if (hasTexture) {
        const GLuint texture = textureId;
        glDeleteTextures(1, &texture);
    }
}

void Material::setAmbient(float r, float g, float b) {
    ambient[0] = r;
    ambient[1] = g;
    ambient[2] = b;
    ambient[3] = 1.0f;
}

void Material::apply() const {
    if (hasTexture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textureId);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_COLOR_MATERIAL);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT, GL_EMISSION, emission);
    glMaterialf(GL_FRONT, GL_SHININESS, shininess);
}

bool Material::loadTexture(const char* fileName, bool flipVertically) {
    if (!fileName || hasTexture) return false;
    SDL_Surface* image = loadImageFile(fileName);
    if (!image) {
        std::printf("IMG_Load: %s\n", SDL_GetError());
        return false;
    }
    textureId = uploadRgbTexture(image, flipVertically);
    SDL_FreeSurface(image);
    hasTexture = true;
    textureFile = fileName;
    return true;
}
