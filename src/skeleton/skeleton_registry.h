// SkeletonRegistry: one Skeleton per name, loaded on first request and kept
// until the registry goes, and the deformable instances made from them,
// identified by ids that are unique across the whole registry and never
// reused. The actor loader uses a skeleton's file path as its name.
//
// An instance is a SkinDeformer; the viewer's instances are SkinnedMesh
// scene nodes (render/skinned_mesh.h), made through the maker that
// createInstance is given, so this layer needs no scene and no OpenGL.
//
// Each name remembers the file it was loaded from: asking for a registered
// name with another file is refused with a message, since the caller would
// otherwise silently get the first file's skeleton.
#pragma once

#include <map>
#include <memory>
#include <string>

class Skeleton;
class SkinDeformer;

// Makes a new instance of a loaded skeleton, showing the bind pose.
using InstanceMaker = std::unique_ptr<SkinDeformer> (*)(Skeleton* skeleton);

class SkeletonRegistry {
public:
    SkeletonRegistry();
    ~SkeletonRegistry();
    SkeletonRegistry(const SkeletonRegistry&) = delete;
    SkeletonRegistry& operator=(const SkeletonRegistry&) = delete;

    // True when name is registered from path (the file is not read again)
    // or has now been loaded from it. False, printing nothing, when the load
    // fails; false with "Attempted to load different skeleton files with the
    // same name <name>" when name is registered from another file.
    bool loadSkeleton(const std::string& name, const std::string& path);
    // A new instance of the named skeleton, showing the bind pose: its id,
    // or -1 (and no id used up) when name is not registered. make null
    // makes a plain SkinDeformer.
    int createInstance(const std::string& name, InstanceMaker make = nullptr);
    // The instance, or null when the name or the id is not found (an id made
    // from another skeleton is not found).
    SkinDeformer* findInstance(const std::string& name, int id);
    // Destroys the instance; nothing when the name or the id is not found.
    // Taking it out of its parent node first is the caller's business.
    void destroyInstance(const std::string& name, int id);
    // The named skeleton, or null.
    Skeleton* findSkeleton(const std::string& name);

private:
    struct Entry {
        std::string path;
        std::unique_ptr<Skeleton> skeleton;
    };
    std::map<std::string, Entry> skeletons_;
    int nextInstanceId_ = 0;
};

// The process-wide registry; its place in the order of construction is in
// core/process_order.h.
extern SkeletonRegistry skeletonRegistry;

// The operations above on skeletonRegistry.
bool loadSkeleton(const std::string& name, const std::string& path);
int createInstance(const std::string& name, InstanceMaker make = nullptr);
SkinDeformer* findInstance(const std::string& name, int id);
void destroyInstance(const std::string& name, int id);
