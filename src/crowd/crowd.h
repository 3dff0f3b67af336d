// Crowd: many CrowdInstances evaluated for one frame on several threads
// (oneTBB). The work is split by instance; an instance whose skin has more
// than twice blockRecords packed records has its skin blended in blocks of
// about blockRecords records as well, so that a few large characters use
// every thread too. Each instance comes out with the bits evaluateInstance
// gives it alone on one thread, whatever the thread count.
//
// A crowd whose skins' outputs are more than most of the last-level cache
// blends each skin into a scratch of its thread's and streams it to the
// instance's arrays past the caches (crowd_stream.h), and prefetches the
// next instance's state; smaller crowds store as a deformer alone does.
// The bits are the same either way.
//
// add and setBlockRecords allocate (instances, the block plan, the
// scratches); evaluate allocates nothing of its own. The worker threads belong to a task arena
// made by setThreads, which is where the threads' pools are allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "crowd/crowd_instance.h"

// How a frame stores the skins' outputs.
enum class CrowdStores {
    Automatic,  // streamed when outputBytes() exceeds streamingBytes()
    Cached,     // ordinary stores, left in the cache
    Streamed,   // through the scratch, past the cache
};

class Crowd {
public:
    // threads: as setThreads.
    explicit Crowd(unsigned threads = 0);
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // A new instance of skeleton (loaded, outliving the crowd), in the bind
    // pose, playing nothing.
    CrowdInstance& add(Skeleton* skeleton);
    // A new instance that poses and skins mesh (outliving the crowd).
    CrowdInstance& add(SkinDeformer& mesh);
    size_t size() const { return instances_.size(); }
    CrowdInstance& operator[](size_t i) { return *instances_[i]; }
    const CrowdInstance& operator[](size_t i) const { return *instances_[i]; }

    // At most threads threads work on a frame, the caller's among them; 0:
    // as many as the processor has (those this process may run on).
    void setThreads(unsigned threads);
    unsigned threads() const { return threads_; }
    // The size of a skin block in packed records; skins of at most twice
    // that are blended whole.
    void setBlockRecords(size_t records);
    size_t blockRecords() const { return blockRecords_; }
    // How many skin blocks the large skins are cut into (0 without any).
    size_t skinBlockCount() const { return blocks_.size(); }

    void setOutputStores(CrowdStores stores) { stores_ = stores; }
    CrowdStores outputStores() const { return stores_; }
    // The bytes of deformed positions and normals every frame writes.
    size_t outputBytes() const { return outputBytes_; }
    // Whether the next frame streams the outputs of the skins it can: those
    // blended whole whose skin pack writes every position and normal.
    bool streamsOutputs() const;
    // The outputs past which an Automatic crowd streams: three quarters of
    // the last-level cache, the last quarter left to the rest of each
    // instance's state (cursors, poses, bone states) and to other work.
    static size_t streamingBytes();

    // One frame of every instance.
    void evaluate();

    // The threads a Crowd with threads 0 uses.
    static unsigned availableThreads();

private:
    struct SkinBlock {
        uint32_t instance;
        size_t firstRecord;
        size_t endRecord;
    };
    // The bookkeeping of the instance just made.
    CrowdInstance& added();
    void planBlocks();
    void planBlocksOf(uint32_t instance);
    // One thread's scratch: a whole skin's outputs.
    struct Scratch {
        std::vector<Vec3> positions, normals;
    };
    void sizeScratches();
    void evaluateOn(size_t first, size_t end, Scratch& scratch, bool streamed);

    std::vector<std::unique_ptr<CrowdInstance>> instances_;
    // Per instance: its skin is blended in blocks, and (during a frame) its
    // palette is ready for them.
    std::vector<uint8_t> blocked_;
    std::vector<uint8_t> pending_;
    std::vector<SkinBlock> blocks_;
    std::map<const Skeleton*, std::vector<size_t>> cuts_;  // block starts per skeleton
    // Per instance: its skin may go through the scratch (see streamsOutputs).
    std::vector<uint8_t> streamable_;
    std::map<const Skeleton*, bool> covered_;  // the pack writes every output
    std::vector<Scratch> scratches_;           // one per thread
    size_t scratchPositions_ = 0, scratchNormals_ = 0;
    size_t outputBytes_ = 0;
    CrowdStores stores_ = CrowdStores::Automatic;
    size_t blockRecords_ = 8192;
    unsigned threads_ = 1;
    // The task arena of the worker threads; none for one thread.
    struct Workers;
    std::unique_ptr<Workers> workers_;
};
