#include "import/skin_atlas.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Applied to each material's image on its own, before packing.
constexpr int kMaxAtlasSide = 4096;
constexpr int kSolidPatch = 4;  // pixels, for a material without an image
constexpr int kBorder = 2;      // repeated edge pixels round a shared patch

// Pixels are row by row from the top, three bytes each with no row padding; width and height are
// the size after any halving.
struct Source {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // multiplied by the factor
};

// Clamping first keeps a factor above 1 from wrapping round in the byte: 1.2 gives 255, 0.8 gives
// 204.
uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

Source materialSource(const ImportCharacter& c, int materialIndex) {
    Source s;
    std::array<float, 4> factor{0.8f, 0.8f, 0.8f, 1.0f};  // the viewer's default grey
    int imageIndex = -1;
    if (materialIndex >= 0) {
        factor = c.materials[static_cast<size_t>(materialIndex)].baseColor;
        imageIndex = c.materials[static_cast<size_t>(materialIndex)].image;
    }
    if (imageIndex < 0) {
        s.width = s.height = kSolidPatch;
        s.rgb.resize(kSolidPatch * kSolidPatch * 3);
        for (size_t i = 0; i < s.rgb.size(); ++i) s.rgb[i] = toByte(factor[i % 3]);
        return s;
    }
    const ImportImage& image = c.images[static_cast<size_t>(imageIndex)];
    int w = image.width, h = image.height;
    if (w <= kMaxAtlasSide && h <= kMaxAtlasSide) {
        // A channel's byte depends on its source byte alone: 256 of them
        // worked out once, by the same expression, stand for every pixel.
        std::array<std::array<uint8_t, 256>, 3> byteOf{};
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v) byteOf[k][v] = toByte(v / 255.0 * factor[k]);
        s.width = w;
        s.height = h;
        s.rgb.resize(static_cast<size_t>(w) * h * 3);
        for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
            for (int k = 0; k < 3; ++k) s.rgb[p * 3 + k] = byteOf[k][image.rgba[p * 4 + k]];
        return s;
    }
    // Halve (by averaging 2x2 blocks) until the image fits the atlas limit.
    std::vector<double> pixels(static_cast<size_t>(w) * h * 3);
    for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
        for (int k = 0; k < 3; ++k) pixels[p * 3 + k] = image.rgba[p * 4 + k] / 255.0 * factor[k];
    while (w > kMaxAtlasSide || h > kMaxAtlasSide) {
        const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        std::vector<double> next(static_cast<size_t>(nw) * nh * 3, 0.0);
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                for (int k = 0; k < 3; ++k) {
                    double sum = 0;
                    int n = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            const int sx = std::min(w - 1, 2 * x + dx), sy = std::min(h - 1, 2 * y + dy);
                            sum += pixels[(static_cast<size_t>(sy) * w + sx) * 3 + k];
                            ++n;
                        }
                    next[(static_cast<size_t>(y) * nw + x) * 3 + k] = sum / n;
                }
        pixels.swap(next);
        w = nw;
        h = nh;
    }
    s.width = w;
    s.height = h;
    s.rgb.resize(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) s.rgb[i] = toByte(pixels[i]);
    return s;
}

int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
}

// Half as wide and as tall, each pixel the mean of a 2x2 block.
void halve(Source& s) {
    const int nw = std::max(1, s.width / 2), nh = std::max(1, s.height / 2);
    std::vector<uint8_t> next(static_cast<size_t>(nw) * nh * 3);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int k = 0; k < 3; ++k) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = std::min(s.width - 1, 2 * x + dx), sy = std::min(s.height - 1, 2 * y + dy);
                        sum += s.rgb[(static_cast<size_t>(sy) * s.width + sx) * 3 + k];
                    }
                next[(static_cast<size_t>(y) * nw + x) * 3 + k] = static_cast<uint8_t>((sum + 2) / 4);
            }
    s.rgb.swap(next);
    s.width = nw;
    s.height = nh;
}

// Shelf packing, tallest first, into a square of `side` (doubled until the
// shelves fit in it): each patch's place, and the height the shelves take.
void packShelves(const std::vector<Source>& sources, const std::vector<size_t>& byHeight, int& side,
                 std::vector<std::array<int, 2>>& place, int& atlasHeight) {
    for (;;) {
        int x = 0, y = 0, shelf = 0;
        for (size_t m : byHeight) {
            const int w = sources[m].width + 2 * kBorder, h = sources[m].height + 2 * kBorder;
            if (x + w > side) {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            place[m] = {x + kBorder, y + kBorder};
            x += w;
            shelf = std::max(shelf, h);
        }
        atlasHeight = y + shelf;
        if (atlasHeight <= side) return;
        side *= 2;
    }
}

// Packs the patches into the smallest square side that holds them: the
// atlas may be no larger than kMaxAtlasSide either way, so when the textures
// do not fit, every texture (not the solid patches) is halved and the
// packing tried again. Returns how many times they were halved.
int fitAtlas(std::vector<Source>& sources, const std::vector<size_t>& packed, std::vector<size_t>& byHeight,
             int& side, std::vector<std::array<int, 2>>& place, int& atlasHeight) {
    for (int halvings = 0;; ++halvings) {
        size_t area = 0;
        int widest = 0;
        for (size_t m : packed) {
            area += static_cast<size_t>(sources[m].width + 2 * kBorder) * (sources[m].height + 2 * kBorder);
            widest = std::max(widest, sources[m].width + 2 * kBorder);
        }
        std::sort(byHeight.begin(), byHeight.end(),
                  [&](size_t a, size_t b) { return sources[a].height > sources[b].height; });
        side = nextPowerOfTwo(std::max(widest, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(area))))));
        packShelves(sources, byHeight, side, place, atlasHeight);
        if (side <= kMaxAtlasSide && nextPowerOfTwo(atlasHeight) <= kMaxAtlasSide) return halvings;
        bool shrunk = false;
        for (size_t m : packed)
            if (sources[m].width > kSolidPatch || sources[m].height > kSolidPatch) {
                halve(sources[m]);
                shrunk = true;
            }
        if (!shrunk) return halvings;  // only solid patches: cannot reach the cap (far more materials than any file holds)
    }
}

// Copies one patch into the atlas with its border of edge pixels, and says
// where it went.
void copyPatch(const ImportCharacter& c, const Source& s, size_t m, const std::array<int, 2>& at, SkinAtlas& atlas) {
    const int side = atlas.image.width, atlasHeight = atlas.image.height;
    for (int y = -kBorder; y < s.height + kBorder; ++y)
        for (int x = -kBorder; x < s.width + kBorder; ++x) {
            const int sx = std::clamp(x, 0, s.width - 1), sy = std::clamp(y, 0, s.height - 1);
            const uint8_t* from = &s.rgb[(static_cast<size_t>(sy) * s.width + sx) * 3];
            uint8_t* to = atlas.image.at(at[0] + x, at[1] + y);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    AtlasPatch& p = atlas.patches[m];
    p.u0 = static_cast<double>(at[0]) / side;
    p.v0 = static_cast<double>(at[1]) / atlasHeight;
    p.du = static_cast<double>(s.width) / side;
    p.dv = static_cast<double>(s.height) / atlasHeight;
    p.clampToPatch = true;
    const std::string name = m < c.materials.size() ? "material " + std::to_string(m) + " '" + c.materials[m].name + "'"
                                                    : "triangles without material";
    const bool solid = m >= c.materials.size() || c.materials[m].image < 0;
    atlas.lines.push_back(name + (solid ? " (solid colour)" : " (texture)") + ": " + std::to_string(s.width) + "x" +
                          std::to_string(s.height) + " at " + std::to_string(at[0]) + "," + std::to_string(at[1]));
}

}  // namespace

SkinAtlas packSkinAtlas(const ImportCharacter& c) {
    SkinAtlas atlas;
    const size_t count = c.materials.size() + 1;  // the last: triangles with no material
    std::vector<Source> sources(count);
    for (size_t m = 0; m < count; ++m)
        sources[m] = materialSource(c, m < c.materials.size() ? static_cast<int>(m) : -1);
    atlas.patches.resize(count);

    // Only the patches some triangle uses are packed (plus the first, so the
    // atlas is never empty); the rest point at the first patch.
    std::vector<bool> used(count, false);
    for (const ImportTriangle& t : c.triangles)
        used[t.material < 0 ? count - 1 : static_cast<size_t>(t.material)] = true;
    std::vector<size_t> packed;
    for (size_t m = 0; m < count; ++m)
        if (used[m]) packed.push_back(m);
    if (packed.empty()) packed.push_back(count - 1);

    if (packed.size() == 1) {
        // One material: its image is the texture as it stands.
        const Source& s = sources[packed[0]];
        atlas.image = RgbImage(s.width, s.height);
        atlas.image.rgb = s.rgb;
        for (AtlasPatch& p : atlas.patches) p = AtlasPatch{};
        atlas.lines.push_back("one material: its texture is the skin, " + std::to_string(s.width) + "x" +
                              std::to_string(s.height));
        return atlas;
    }

    // Shelf packing, tallest first, each patch with a border of its own edge
    // pixels so linear filtering does not bleed between materials.
    std::vector<size_t> byHeight = packed;
    std::sort(byHeight.begin(), byHeight.end(),
              [&](size_t a, size_t b) { return sources[a].height > sources[b].height; });
    int side = 0, atlasHeight = 0;
    std::vector<std::array<int, 2>> place(count, {0, 0});
    const int halvings = fitAtlas(sources, packed, byHeight, side, place, atlasHeight);
    if (halvings > 0)
        atlas.lines.push_back("textures scaled to 1/" + std::to_string(1 << halvings) +
                              " of their size to keep the atlas within " + std::to_string(kMaxAtlasSide) + "x" +
                              std::to_string(kMaxAtlasSide));
    atlasHeight = nextPowerOfTwo(atlasHeight);
    atlas.image = RgbImage(side, atlasHeight);
    for (size_t m : packed) copyPatch(c, sources[m], m, place[m], atlas);
    for (size_t m = 0; m < count; ++m)
        if (std::find(packed.begin(), packed.end(), m) == packed.end()) atlas.patches[m] = atlas.patches[packed[0]];
    atlas.lines.push_back("atlas " + std::to_string(side) + "x" + std::to_string(atlasHeight) + " for " +
                          std::to_string(packed.size()) + " materials");
    return atlas;
}

// For a patch that does not clamp, `clamped` stays false whatever the coordinates, and only the
// flip of v changes them: (1.5, 0.25) becomes (1.5, 0.75).
void atlasTexCoord(const AtlasPatch& patch, double u, double v, float& outU, float& outV, bool& clamped) {
    clamped = patch.clampToPatch && (u < 0 || u > 1 || v < 0 || v > 1);
    if (patch.clampToPatch) {
        u = std::clamp(u, 0.0, 1.0);
        v = std::clamp(v, 0.0, 1.0);
    }
    outU = static_cast<float>(patch.u0 + u * patch.du);
    outV = static_cast<float>(1.0 - (patch.v0 + v * patch.dv));
}
