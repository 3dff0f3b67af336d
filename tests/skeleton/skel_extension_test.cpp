// The SKEL extension: bind scales in a "BSCL" chunk behind the texture
// coordinates. Spelled out byte by byte once, from the layout in
// docs/formats.md; then copies with one lie each, which are refused with one
// line saying why.
#include "skeleton/skeleton.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "offline/skel_writer.h"
#include "skel_fixtures.h"
#include "support/hex_bytes.h"

namespace {

void setU32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A SKEL file of two bones and nothing else, then its extension. Floats:
// 1.0 = 0000803f, 2.0 = 00000040, 0.5 = 0000003f, -1.0 = 000080bf.
SkelFile twoBones() {
    SkelFile file;
    file.bones.resize(2);
    file.bones[0].name = "root";
    file.bones[1].name = "arm";
    file.bones[1].parent = 0;
    return file;
}
const std::string kExtension = fromHex({
    // "DRVX", version 1, 32 bytes of chunks: "BSCL", 24 bytes, bone 0
    // (1, 1, 1), bone 1 (2, 0.5, -1).
    "44525658 01000000 20000000",
    "4253434c 18000000",
    "0000803f 0000803f 0000803f",
    "00000040 0000003f 000080bf",
});

TEST(SkelExtension, BindScalesLandWhereTheLayoutPutsThem) {
    SkelFile file = twoBones();
    const std::string sections = encodeSkel(file);
    Skeleton skeleton;
    ASSERT_TRUE(loadSkelBytes(skeleton, sections + kExtension)) << skeleton.refusal;
    EXPECT_TRUE(skeleton.hasBindScales);
    EXPECT_TRUE(vecNear(skeleton.bones[0].bindScale, Vec3(1.0f, 1.0f, 1.0f), 0.0f));
    EXPECT_TRUE(vecNear(skeleton.bones[1].bindScale, Vec3(2.0f, 0.5f, -1.0f), 0.0f));

    file.bindScales = {{1.0f, 1.0f, 1.0f}, {2.0f, 0.5f, -1.0f}};
    EXPECT_EQ(encodeSkel(file), sections + kExtension);

    Skeleton plain;
    ASSERT_TRUE(loadSkelBytes(plain, sections));
    EXPECT_FALSE(plain.hasBindScales);
    EXPECT_TRUE(vecNear(plain.bones[1].bindScale, Vec3(1.0f, 1.0f, 1.0f), 0.0f));
}

TEST(SkelExtension, AFileWithoutBindScalesIsWrittenAsBefore) {
    // The small figure's bytes end with its texture coordinates.
    const SkelFile file = smallFigure();
    const std::string bytes = encodeSkel(file);
    size_t vertexBytes = 0;
    for (const SkelVertexRecord& vertex : file.vertices) vertexBytes += 16 + 8 * vertex.bones.size();
    EXPECT_EQ(bytes.size(), 25 + 113 * file.bones.size() + vertexBytes + 36 * file.triangles.size() +
                                12 * file.normals.size() + 8 * file.texCoords.size());
}

TEST(SkelExtension, InverseBindsFollowTheBindScales) {
    SkelFile file = smallFigure();
    file.bindScales = {{1.0f, 1.0f, 1.0f}, {1.0f, 2.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {-1.0f, 1.0f, 1.0f}};
    setInverseBindsFromBindPose(file);
    Skeleton skeleton;
    ASSERT_TRUE(loadSkel(skeleton, file));
    // Each inverse bind undoes the bind-pose model transform T · E · S down
    // the chain, bind scales included.
    std::vector<Matrix4> model(skeleton.boneCount);
    for (uint32_t i = 0; i < skeleton.boneCount; ++i) {
        Matrix4 scale, local;
        scale.setScale(skeleton.bones[i].bindScale);
        local.setProduct(skeleton.bones[i].bindLocal, scale);
        const int32_t parent = skeleton.bones[i].parent;
        if (parent >= 0)
            model[i].setProduct(model[parent], local);
        else
            model[i] = local;
        Matrix4 product;
        product.setProduct(model[i], skeleton.bones[i].inverseBind);
        EXPECT_TRUE(matricesNear(product, Matrix4(), 1e-5f)) << "bone " << i;
    }
}

TEST(SkelExtension, LyingExtensionsAreRefusedWithOneLineAndLeaveNothing) {
    const std::string sections = encodeSkel(twoBones());
    const std::string good = sections + kExtension;
    const size_t ext = sections.size();
    using Change = std::function<void(std::string&)>;
    auto u32 = [](size_t at, uint32_t v) -> Change { return [=](std::string& b) { setU32(b, at, v); }; };
    auto keep = [](size_t n) -> Change { return [=](std::string& b) { b.resize(n); }; };
    const struct {
        const char* what;
        Change change;
        const char* says;
    } cases[] = {
        {"extension header cut short", keep(ext + 11), "extension header is cut short"},
        {"extension longer than the file", u32(ext + 8, 33), "claims 33 bytes of chunks, 32 are left"},
        {"chunk longer than the extension", u32(ext + 16, 25), "chunk \"BSCL\" claims 25 bytes, 24 are left"},
        {"a scale short", [&](std::string& b) {
             setU32(b, ext + 8, 28);
             setU32(b, ext + 16, 20);
         }, "chunk \"BSCL\" holds 20 bytes, 2 bones take 24"},
        {"two BSCL chunks", [&](std::string& b) {
             b.resize(ext);
             const std::string chunk = kExtension.substr(12);
             b += fromHex({"44525658 01000000 40000000"}) + chunk + chunk;
         }, "chunk \"BSCL\" appears twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.change(bytes);
        Skeleton skeleton;
        EXPECT_FALSE(loadSkelBytes(skeleton, bytes));
        EXPECT_EQ(skeleton.boneCount, 0u);
        EXPECT_TRUE(skeleton.bones.empty());
        EXPECT_FALSE(skeleton.hasBindScales);
        EXPECT_NE(skeleton.refusal.find(c.says), std::string::npos) << skeleton.refusal;
        EXPECT_EQ(skeleton.refusal.rfind("SKEL file refused: ", 0), 0u) << skeleton.refusal;
        EXPECT_EQ(skeleton.refusal.find('\n'), std::string::npos);
    }
}

}  // namespace
