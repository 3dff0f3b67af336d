#include "bake/skin_mesh.h"

#include <algorithm>
#include <cmath>

#include "bake/fighter_parts.h"
#include "bake/figure.h"

namespace bake {

namespace {

struct MeshVertex {
    V3 position;
    Influences weights;
};

struct MeshTriangle {
    uint32_t v[3];
    uint32_t t[3];
};

struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::array<double, 2>> texCoords;
    std::vector<MeshTriangle> triangles;
};

// The strongest influences, at most kMaxInfluences, rescaled to sum to 1;
// ties keep the lower bone index first, so the order never depends on
// anything but the weights.
Influences strongest(Influences w) {
    std::sort(w.begin(), w.end(), [](const Influence& a, const Influence& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return a.bone < b.bone;
    });
    while (!w.empty() && w.back().weight < 1e-4) w.pop_back();
    if (w.size() > kMaxInfluences) w.resize(kMaxInfluences);
    double sum = 0.0;
    for (const Influence& i : w) sum += i.weight;
    for (Influence& i : w) i.weight /= sum;
    return w;
}

double signedVolume(const Mesh& mesh, size_t firstTriangle) {
    double v = 0.0;
    for (size_t i = firstTriangle; i < mesh.triangles.size(); ++i) {
        const MeshTriangle& t = mesh.triangles[i];
        const V3& a = mesh.vertices[t.v[0]].position;
        const V3& b = mesh.vertices[t.v[1]].position;
        const V3& c = mesh.vertices[t.v[2]].position;
        v += dot(a, cross(b, c)) / 6.0;
    }
    return v;
}

void addSweep(Mesh& mesh, const Sweep& s) {
    const SweepFrame f = sweepFrame(s);
    const int n = s.around;
    const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
    const uint32_t texBase = static_cast<uint32_t>(mesh.texCoords.size());
    const size_t firstTriangle = mesh.triangles.size();

    // Ring distances: the domes get rings at even angles, so they round off
    // like an ellipsoid's ends; the middle is spaced evenly.
    std::vector<double> rings;
    for (int i = 1; i <= s.capRingsStart; ++i)
        rings.push_back(s.capStart * (1.0 - std::cos(0.5 * kPi * i / s.capRingsStart)));
    const double midStart = s.capStart, midEnd = f.length - s.capEnd;
    for (int i = 1; i <= s.midRings; ++i) rings.push_back(midStart + (midEnd - midStart) * i / (s.midRings + 1));
    for (int i = s.capRingsEnd; i >= 1; --i)
        rings.push_back(f.length - s.capEnd * (1.0 - std::cos(0.5 * kPi * i / s.capRingsEnd)));

    auto tOf = [&](double d) { return s.rect.t0 + (s.rect.t1 - s.rect.t0) * (d / f.length); };
    auto uOf = [&](double u) { return s.rect.u0 + (s.rect.u1 - s.rect.u0) * u; };

    const int ringCount = static_cast<int>(rings.size());
    for (int r = 0; r < ringCount; ++r) {
        for (int j = 0; j < n; ++j) {
            const double u = static_cast<double>(j) / n;
            MeshVertex v;
            v.position = sweepPoint(s, f, rings[r], thetaOfU(u));
            v.weights = strongest(s.weights(v.position, rings[r]));
            mesh.vertices.push_back(v);
        }
        // One more texture coordinate per ring closes the seam at u = 1.
        for (int j = 0; j <= n; ++j) mesh.texCoords.push_back({uOf(static_cast<double>(j) / n), tOf(rings[r])});
    }
    const uint32_t startPole = static_cast<uint32_t>(mesh.vertices.size());
    {
        MeshVertex v;
        v.position = sweepPoint(s, f, 0.0, 0.0);
        v.weights = strongest(s.weights(v.position, 0.0));
        mesh.vertices.push_back(v);
    }
    const uint32_t endPole = startPole + 1;
    {
        MeshVertex v;
        v.position = sweepPoint(s, f, f.length, 0.0);
        v.weights = strongest(s.weights(v.position, f.length));
        mesh.vertices.push_back(v);
    }
    const uint32_t startPoleTex = static_cast<uint32_t>(mesh.texCoords.size());
    for (int j = 0; j < n; ++j) mesh.texCoords.push_back({uOf((j + 0.5) / n), tOf(0.0)});
    const uint32_t endPoleTex = startPoleTex + n;
    for (int j = 0; j < n; ++j) mesh.texCoords.push_back({uOf((j + 0.5) / n), tOf(f.length)});

    auto vtx = [&](int r, int j) { return base + static_cast<uint32_t>(r * n + (j % n)); };
    auto tex = [&](int r, int j) { return texBase + static_cast<uint32_t>(r * (n + 1) + j); };
    for (int r = 0; r + 1 < ringCount; ++r) {
        for (int j = 0; j < n; ++j) {
            mesh.triangles.push_back({{vtx(r, j), vtx(r + 1, j), vtx(r + 1, j + 1)},
                                      {tex(r, j), tex(r + 1, j), tex(r + 1, j + 1)}});
            mesh.triangles.push_back({{vtx(r, j), vtx(r + 1, j + 1), vtx(r, j + 1)},
                                      {tex(r, j), tex(r + 1, j + 1), tex(r, j + 1)}});
        }
    }
    for (int j = 0; j < n; ++j) {
        mesh.triangles.push_back({{startPole, vtx(0, j), vtx(0, j + 1)},
                                  {startPoleTex + static_cast<uint32_t>(j), tex(0, j), tex(0, j + 1)}});
        const int last = ringCount - 1;
        mesh.triangles.push_back({{vtx(last, j), endPole, vtx(last, j + 1)},
                                  {tex(last, j), endPoleTex + static_cast<uint32_t>(j), tex(last, j + 1)}});
    }

    // Every piece must face outwards: the viewer culls back faces. A
    // section whose side and front axes come out mirrored winds the other
    // way, so the winding follows the piece's signed volume.
    if (signedVolume(mesh, firstTriangle) < 0.0) {
        for (size_t i = firstTriangle; i < mesh.triangles.size(); ++i) {
            std::swap(mesh.triangles[i].v[1], mesh.triangles[i].v[2]);
            std::swap(mesh.triangles[i].t[1], mesh.triangles[i].t[2]);
        }
    }
}

}  // namespace

SkelFile buildFighterSkel() {
    Mesh mesh;
    for (const Sweep& s : fighterParts()) addSweep(mesh, s);

    SkelFile file;
    fillSkeletonBones(file);

    // Smooth normals: area-weighted face normals summed per vertex. Pieces
    // share no vertices, so each piece is shaded on its own.
    std::vector<V3> normals(mesh.vertices.size());
    for (const MeshTriangle& t : mesh.triangles) {
        const V3& a = mesh.vertices[t.v[0]].position;
        const V3& b = mesh.vertices[t.v[1]].position;
        const V3& c = mesh.vertices[t.v[2]].position;
        const V3 n = cross(b - a, c - a);
        for (uint32_t v : t.v) normals[v] = normals[v] + n;
    }

    file.vertices.reserve(mesh.vertices.size());
    for (const MeshVertex& v : mesh.vertices) {
        SkelVertexRecord record;
        record.position = {static_cast<float>(v.position.x), static_cast<float>(v.position.y),
                           static_cast<float>(v.position.z)};
        float sum = 0.0f;
        for (size_t i = 0; i < v.weights.size(); ++i) {
            record.bones.push_back(v.weights[i].bone);
            // The last weight takes up the rounding so the stored floats add
            // up to 1 as closely as single precision allows.
            const float w = i + 1 < v.weights.size() ? static_cast<float>(v.weights[i].weight) : 1.0f - sum;
            record.weights.push_back(w);
            sum += w;
        }
        file.vertices.push_back(record);
    }
    for (const V3& n : normals) {
        const V3 u = normalized(n);
        file.normals.push_back({static_cast<float>(u.x), static_cast<float>(u.y), static_cast<float>(u.z)});
    }
    for (const auto& t : mesh.texCoords) file.texCoords.push_back({static_cast<float>(t[0]), static_cast<float>(t[1])});
    for (const MeshTriangle& t : mesh.triangles) {
        SkelTriangleRecord record;
        record.vertices = {t.v[0], t.v[1], t.v[2]};
        record.normals = record.vertices;  // one normal per vertex
        record.texCoords = {t.t[0], t.t[1], t.t[2]};
        file.triangles.push_back(record);
    }
    return file;
}

}  // namespace bake
