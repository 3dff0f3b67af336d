// The FBX blend-shape reading on what assimp could hand over: a mesh, its
// anim meshes and an animation's morph channel built from the input's bytes
// (counts that need not agree, names that repeat, numbers that need not be
// finite, keys that need not rise), read by the morph functions alone. A
// refusal is one line; what is read holds one delta per vertex in every
// target and weights channels naming targets that are there.
#include <assimp/anim.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "import/assimp_morphs.h"

namespace {

// The input read a piece at a time; zeros once it runs out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
    float number() {
        // Mostly small whole and half numbers; now and then any float at all.
        const unsigned b = byte();
        if (b < 240) return (static_cast<float>(b) - 120.0f) / 2.0f;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 8) | byte();
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    aiVector3D vector() {
        const float x = number(), y = number();
        return {x, y, number()};
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const char* const kNames[] = {"Stretch", "Bulge", "Stretch", ""};
const char* const kChannelNames[] = {"Cube*0", "Cube*1", "Other*0", "Cube", "*0", "Cube**0"};

aiMesh* buildMesh(Bytes& in) {
    aiMesh* mesh = new aiMesh;
    mesh->mName.Set("Cube");
    mesh->mNumVertices = 1 + in.byte() % 12;
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    const bool normals = in.byte() % 4 != 0;
    if (normals) mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        mesh->mVertices[v] = in.vector();
        if (normals) mesh->mNormals[v] = in.vector();
    }
    mesh->mNumAnimMeshes = in.byte() % 6;
    if (mesh->mNumAnimMeshes == 0) return mesh;
    mesh->mAnimMeshes = new aiAnimMesh*[mesh->mNumAnimMeshes];
    for (unsigned a = 0; a < mesh->mNumAnimMeshes; ++a) {
        const unsigned shape = in.byte();
        if (shape % 16 == 15) {
            mesh->mAnimMeshes[a] = nullptr;
            continue;
        }
        aiAnimMesh* anim = new aiAnimMesh;
        anim->mName.Set(kNames[shape % 4]);
        // Mostly the mesh's own count; now and then one fewer or one more.
        const unsigned off = (shape / 16) % 4;
        anim->mNumVertices = mesh->mNumVertices + (off == 3 ? 1 : 0) - (off == 2 ? 1 : 0);
        if (anim->mNumVertices == 0) anim->mNumVertices = 1;
        anim->mVertices = new aiVector3D[anim->mNumVertices];
        if (shape / 128) anim->mNormals = new aiVector3D[anim->mNumVertices];
        for (unsigned v = 0; v < anim->mNumVertices; ++v) {
            anim->mVertices[v] = in.vector();
            if (anim->mNormals) anim->mNormals[v] = in.vector();
        }
        mesh->mAnimMeshes[a] = anim;
    }
    return mesh;
}

aiAnimation* buildAnimation(Bytes& in) {
    aiAnimation* anim = new aiAnimation;
    anim->mTicksPerSecond = 30;
    anim->mNumMorphMeshChannels = in.byte() % 3;
    if (anim->mNumMorphMeshChannels == 0) return anim;
    anim->mMorphMeshChannels = new aiMeshMorphAnim*[anim->mNumMorphMeshChannels];
    for (unsigned c = 0; c < anim->mNumMorphMeshChannels; ++c) {
        aiMeshMorphAnim* channel = new aiMeshMorphAnim;
        channel->mName.Set(kChannelNames[in.byte() % 6]);
        channel->mNumKeys = in.byte() % 8;
        if (channel->mNumKeys > 0) channel->mKeys = new aiMeshMorphKey[channel->mNumKeys];
        double time = 0;
        for (unsigned k = 0; k < channel->mNumKeys; ++k) {
            aiMeshMorphKey& key = channel->mKeys[k];
            time += in.number();
            key.mTime = time;
            key.mNumValuesAndWeights = in.byte() % 4;
            if (key.mNumValuesAndWeights == 0) continue;
            key.mValues = new unsigned[key.mNumValuesAndWeights];
            key.mWeights = new double[key.mNumValuesAndWeights];
            for (unsigned i = 0; i < key.mNumValuesAndWeights; ++i) {
                key.mValues[i] = in.byte() % 8;
                key.mWeights[i] = in.number();
            }
        }
        anim->mMorphMeshChannels[c] = channel;
    }
    return anim;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    aiNode node("Cube");
    aiMesh* mesh = buildMesh(in);
    aiAnimation* anim = buildAnimation(in);

    ImportCharacter character;
    character.joints.resize(1);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        ImportVertex vertex;
        vertex.position = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
        character.vertices.push_back(vertex);
    }
    // A turn and a scale, so that normals are placed by a matrix of their own.
    const ImportMatrix meshToWorld{0, 0, 2, 1, 0, 2, 0, 0, -2, 0, 0, 3, 0, 0, 0, 1};
    const ImportMatrix normalMatrix{0, 0, 0.5, 0, 0, 0.5, 0, 0, -0.5, 0, 0, 0, 0, 0, 0, 1};
    AssimpMorphs morphs;
    ImportClip clip;
    std::string reason;
    const bool read = morphs.addMesh(node, *mesh, 0, 0, meshToWorld, normalMatrix, character, reason) &&
                      morphs.finish(character, reason) &&
                      morphs.readChannels(*anim, anim->mTicksPerSecond, "clip 1", clip, character, reason);
    if (!read) {
        fuzz::checkOneLine(reason);
    } else {
        for (const ImportMorphTarget& target : character.morphTargets)
            if (target.positionDeltas.size() != character.vertices.size() ||
                target.normalDeltas.size() != character.vertices.size())
                std::abort();
        for (const ImportChannel& channel : clip.channels) {
            if (channel.firstMorphTarget < 0 ||
                static_cast<size_t>(channel.firstMorphTarget) >= character.morphTargets.size() ||
                channel.times.size() != channel.values.size() || channel.times.empty())
                std::abort();
            for (size_t k = 1; k < channel.times.size(); ++k)
                if (!(channel.times[k] > channel.times[k - 1])) std::abort();
        }
    }
    delete anim;
    delete mesh;
    return 0;
}
