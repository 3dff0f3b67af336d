/*
 * Runs a frame in up to three steps. First each instance is posed and, unless its skin is cut into
 * blocks, skinned to the end, directly or through a scratch; then the blocks of the cut skins are
 * blended in whatever order the threads take them; last the caller closes those skins. Adding an
 * instance settles beforehand which way its skin can go, in vectors indexed like instances_. In
 * the first step a thread writes the instances of its own range and the scratch of its own arena
 * slot, so no locks are needed.
 */
#include "crowd/crowd.h"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "crowd/crowd_stream.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_blocks.h"

struct Crowd::Workers {
    // The count includes the slot the arena keeps for the thread that calls execute, so 8 means
    // the caller and at most 7 workers.
    explicit Workers(unsigned threads) : arena(int(threads)) {
        arena.initialize();
        gather(threads);
    }
    // Brings every worker into the arena once, now, so that what a thread
    // sets up on joining is set up before the first frame rather than in
    // it. Each of the threads tasks waits until all have started, or for at
    // most 100 ms on a machine too busy to give them their threads.
    void gather(unsigned threads) {
        std::atomic<unsigned> started{0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        arena.execute([&] {
            // A waiting task holds on to its thread, so the remaining tasks can only be started by
            // other threads; without the wait a few threads could finish them all and the rest
            // would not join.
            tbb::parallel_for(0u, threads, [&](unsigned) {
                started.fetch_add(1);
                while (started.load() < threads && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            });
        });
    }
    tbb::task_arena arena;
};

Crowd::Crowd(unsigned threads) { setThreads(threads); }

Crowd::~Crowd() = default;

unsigned Crowd::availableThreads() {
    const int n = tbb::info::default_concurrency();
    return n > 0 ? unsigned(n) : 1u;
}

void Crowd::setThreads(unsigned threads) {
    threads_ = threads == 0 ? availableThreads() : threads;
    sizeScratches();
    // One thread needs no arena: the frame runs on the caller as a loop.
    workers_.reset(threads_ > 1 ? new Workers(threads_) : nullptr);
}

CrowdInstance& Crowd::add(Skeleton* skeleton) {
    instances_.emplace_back(new CrowdInstance(skeleton));
    return added();
}

CrowdInstance& Crowd::add(SkinDeformer& mesh) {
    instances_.emplace_back(new CrowdInstance(mesh));
    return added();
}

namespace {

// Whether every position and every normal of skeleton is written by a
// record of its skin pack, so that a scratch the pack has been blended into
// holds the whole of an instance's outputs.
bool packWritesEveryOutput(const Skeleton& skeleton) {
    const SkinPack& pack = skeleton.pack();
    if (!pack.usable || pack.groups.empty()) return false;
    // Positions take the first vertexCount flags and normals follow: with 100 vertices, normal 5
    // is flag 105.
    std::vector<uint8_t> written(size_t(skeleton.vertexCount) + skeleton.normalCount, 0);
    for (const SkinPackVertex& record : pack.vertices) {
        if (record.position < skeleton.vertexCount) written[record.position] = 1;
        if (record.normal < skeleton.normalCount) written[skeleton.vertexCount + size_t(record.normal)] = 1;
    }
    // One unwritten output is enough to refuse: the copy out of a scratch takes the whole array,
    // so that element would get what another instance left there.
    for (uint8_t w : written)
        if (!w) return false;
    return true;
}

}  // namespace

CrowdInstance& Crowd::added() {
    const uint32_t i = uint32_t(instances_.size() - 1);
    // The entry must exist before planBlocksOf writes blocked_[i]. Bytes rather than vector<bool>
    // let threads write neighbouring entries of pending_ at once.
    blocked_.push_back(0);
    pending_.push_back(0);
    planBlocksOf(i);
    const Skeleton* skeleton = instances_[i]->deformer.skeleton;
    auto covered = covered_.find(skeleton);
    if (covered == covered_.end()) covered = covered_.emplace(skeleton, packWritesEveryOutput(*skeleton)).first;
    streamable_.push_back(covered->second ? 1 : 0);
    outputBytes_ += sizeof(Vec3) * (size_t(skeleton->vertexCount) + skeleton->normalCount);
    if (covered->second) {
        scratchPositions_ = std::max(scratchPositions_, size_t(skeleton->vertexCount));
        scratchNormals_ = std::max(scratchNormals_, size_t(skeleton->normalCount));
        sizeScratches();
    }
    return *instances_.back();
}

void Crowd::sizeScratches() {
    scratches_.resize(threads_);
    for (Scratch& scratch : scratches_) {
        if (scratch.positions.size() < scratchPositions_) scratch.positions.resize(scratchPositions_);
        if (scratch.normals.size() < scratchNormals_) scratch.normals.resize(scratchNormals_);
    }
}

size_t Crowd::streamingBytes() {
    static const size_t bytes = lastLevelCacheBytes() / 4 * 3;
    return bytes;
}

bool Crowd::streamsOutputs() const {
    return stores_ == CrowdStores::Streamed || (stores_ == CrowdStores::Automatic && outputBytes_ > streamingBytes());
}

void Crowd::setBlockRecords(size_t records) {
    blockRecords_ = records == 0 ? 1 : records;
    // The kept cuts were made for the old block size; left in place, planBlocks would find and
    // reuse them.
    cuts_.clear();
    planBlocks();
}

void Crowd::planBlocks() {
    blocks_.clear();
    for (uint32_t i = 0; i < instances_.size(); ++i) planBlocksOf(i);
}

void Crowd::planBlocksOf(uint32_t instance) {
    Skeleton* skeleton = instances_[instance]->deformer.skeleton;
    const SkinPack& pack = skeleton->pack();
    blocked_[instance] = 0;
    // With the default 8192, a pack of 16384 records is blended whole and one of 16385 goes on to
    // be cut.
    if (!pack.usable || pack.vertices.size() <= 2 * blockRecords_) return;
    auto found = cuts_.find(skeleton);
    if (found == cuts_.end()) {
        found = cuts_.emplace(skeleton, std::vector<size_t>()).first;
        cutSkinBlocks(pack, blockRecords_, found->second);
    }
    const std::vector<size_t>& starts = found->second;
    if (starts.size() < 2) return;
    blocked_[instance] = 1;
    for (size_t b = 0; b < starts.size(); ++b) {
        // A block ends where the next starts, the last at the pack's end: starts 0 and 9000 in
        // 20000 records give 0 to 9000 and 9000 to 20000, ends excluded.
        const size_t end = b + 1 < starts.size() ? starts[b + 1] : pack.vertices.size();
        blocks_.push_back(SkinBlock{instance, starts[b], end});
    }
}

namespace {

// evaluateInstance, with the skin blended into scratch and streamed from
// there to the instance's own arrays.
void evaluateThroughScratch(CrowdInstance& instance, std::vector<Vec3>& positions, std::vector<Vec3>& normals) {
    instance.poseFrame();
    SkinDeformer& deformer = instance.deformer;
    if (!deformer.beginDeform()) return;
    deformer.blendSkinInto(positions.data(), normals.data());
    // The scratch may be longer than this skin, so the count comes from the instance's own arrays,
    // taken as three packed floats per element.
    streamFloats(&deformer.deformedPositions.data()->x, &positions.data()->x, 3 * deformer.deformedPositions.size());
    streamFloats(&deformer.deformedNormals.data()->x, &normals.data()->x, 3 * deformer.deformedNormals.size());
    deformer.endDeform();
}

}  // namespace

void Crowd::evaluateOn(size_t first, size_t end, Scratch& scratch, bool streamed) {
    for (size_t i = first; i < end; ++i) {
        CrowdInstance& instance = *instances_[i];
        // A crowd too large for the cache finds little of the next
        // instance's state there.
        if (streamed && i + 1 < end) instances_[i + 1]->prefetch();
        // Tested first, so a cut skin does not go through a scratch even in a streamed frame: its
        // blocks may be on several threads at once.
        if (blocked_[i]) {
            instance.poseFrame();
            pending_[i] = instance.deformer.beginDeform() ? 1 : 0;
        } else if (streamed && streamable_[i]) {
            evaluateThroughScratch(instance, scratch.positions, scratch.normals);
        } else {
            evaluateInstance(instance);
        }
    }
    // Fenced once per range, before parallel_for can count the range as done, so that the caller
    // sees the streamed floats.
    if (streamed) streamFence();
}

void Crowd::evaluate() {
    const size_t n = instances_.size();
    const bool streamed = streamsOutputs();
    if (!workers_) {
        evaluateOn(0, n, scratches_[0], streamed);
        for (const SkinBlock& block : blocks_)
            if (pending_[block.instance])
                instances_[block.instance]->deformer.blendSkinRecords(block.firstRecord, block.endRecord);
    } else {
        workers_->arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, n),
                              [&](const tbb::blocked_range<size_t>& r) {
                // Two threads inside the arena at the same time have different slots, all below
                // threads_, so no scratch is shared while in use.
                Scratch& scratch = scratches_[size_t(tbb::this_task_arena::current_thread_index())];
                evaluateOn(r.begin(), r.end(), scratch, streamed);
            });
            if (blocks_.empty()) return;
            // The first parallel_for has returned, so every cut skin has been posed and pending_
            // is only read here.
            tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks_.size()), [&](const tbb::blocked_range<size_t>& r) {
                for (size_t b = r.begin(); b < r.end(); ++b) {
                    const SkinBlock& block = blocks_[b];
                    if (pending_[block.instance])
                        instances_[block.instance]->deformer.blendSkinRecords(block.firstRecord, block.endRecord);
                }
            });
        });
    }
    for (size_t i = 0; i < n; ++i)
        if (pending_[i]) {
            // Once per skin, after its last block; the flag is then cleared for the next frame.
            instances_[i]->deformer.endDeform();
            pending_[i] = 0;
        }
}
