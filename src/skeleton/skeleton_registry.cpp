/*
 * Keeps loaded skeletons in a map by name, with each instance stored inside the skeleton it was
 * made from. Instance calls therefore resolve the name through findSkeleton first, then use the id
 * in that skeleton's own map. A name must be loaded before it can have instances.
 */
#include "skeleton/skeleton_registry.h"

#include <cstdio>

#include "core/process_order.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

// Defined here, where Skeleton is a complete type, because destroying the map's unique_ptr values
// needs its destructor.
SkeletonRegistry::SkeletonRegistry() = default;
SkeletonRegistry::~SkeletonRegistry() = default;

bool SkeletonRegistry::loadSkeleton(const std::string& name, const std::string& path) {
    const auto found = skeletons_.find(name);
    if (found != skeletons_.end()) {
        if (found->second.path == path) return true;
        std::printf("Attempted to load different skeleton files with the same name %s\n", name.c_str());
        return false;
    }
    // Loaded before the map is touched, so a failure leaves the name unregistered and a later call
    // can retry.
    std::unique_ptr<Skeleton> skeleton(new Skeleton());
    if (!skeleton->load(path)) return false;
    Entry& entry = skeletons_[name];
    entry.path = path;
    entry.skeleton = std::move(skeleton);
    return true;
}

int SkeletonRegistry::createInstance(const std::string& name, InstanceMaker make) {
    Skeleton* skeleton = findSkeleton(name);
    if (!skeleton) return -1;
    // One counter serves all skeletons: creating on A, B, A in a fresh registry gives 0, 1, 2.
    const int id = nextInstanceId_++;
    skeleton->instances[id] = make ? make(skeleton) : std::unique_ptr<SkinDeformer>(new SkinDeformer(skeleton));
    return id;
}

SkinDeformer* SkeletonRegistry::findInstance(const std::string& name, int id) {
    Skeleton* skeleton = findSkeleton(name);
    if (!skeleton) return nullptr;
    const auto found = skeleton->instances.find(id);
    return found == skeleton->instances.end() ? nullptr : found->second.get();
}

void SkeletonRegistry::destroyInstance(const std::string& name, int id) {
    Skeleton* skeleton = findSkeleton(name);
    if (skeleton) skeleton->instances.erase(id);
}

// The pointer survives later loads: the map holds skeletons by unique_ptr and no entry is erased.
Skeleton* SkeletonRegistry::findSkeleton(const std::string& name) {
    const auto found = skeletons_.find(name);
    return found == skeletons_.end() ? nullptr : found->second.skeleton.get();
}

bool loadSkeleton(const std::string& name, const std::string& path) {
    return skeletonRegistry.loadSkeleton(name, path);
}
int createInstance(const std::string& name, InstanceMaker make) { return skeletonRegistry.createInstance(name, make); }
SkinDeformer* findInstance(const std::string& name, int id) { return skeletonRegistry.findInstance(name, id); }
void destroyInstance(const std::string& name, int id) { skeletonRegistry.destroyInstance(name, id); }

// The process-wide one; see core/process_order.h.
SkeletonRegistry skeletonRegistry DRAVIK_PROCESS_OBJECT(DRAVIK_ORDER_SKELETON_REGISTRY);
