#include "core/vector_isa.h"

#include <gtest/gtest.h>

#include "skeleton/skin_blend.h"

namespace {

// Gives AVX2 back whatever a test does.
struct Sse2Only {
    Sse2Only() { keepToSse2(true); }
    ~Sse2Only() { keepToSse2(false); }
};

bool processorHasAvx2() { return __builtin_cpu_supports("avx2"); }

// Kept to SSE2, no AVX2 kernel is offered and the best one (what a new
// deformer takes) is SSE2, as on a processor without AVX2; let go, the
// processor decides again.
TEST(VectorIsa, KeptToSse2TheLoopsTakeTheirSse2Forms) {
    EXPECT_EQ(processorHasAvx2(), avx2Allowed());
    EXPECT_EQ(processorHasAvx2(), skinKernelAvailable(SkinKernel::Avx2));
    {
        Sse2Only sse2;
        EXPECT_FALSE(avx2Allowed());
        EXPECT_FALSE(skinKernelAvailable(SkinKernel::Avx2));
        EXPECT_TRUE(skinKernelAvailable(SkinKernel::Sse2));
        EXPECT_EQ(SkinKernel::Sse2, bestSkinKernel());
    }
    EXPECT_EQ(processorHasAvx2(), avx2Allowed());
    EXPECT_EQ(processorHasAvx2() ? SkinKernel::Avx2 : SkinKernel::Sse2, bestSkinKernel());
}

}  // namespace
