/*
 * Loads whole actors from XML files on disk and checks what comes out: the model's state, the text
 * printed on the way, the registries and the texture bound in GL. SetUp writes one good skeleton,
 * animation, repertoire and skin into a temporary directory, and the tests build actor files from
 * those paths, mostly with one part left out or replaced. The registries are looked up by file
 * path and keep what they loaded after a load ends, so a second load of the same paths meets them
 * already filled. A test that needs a first load therefore has to use a new path.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "actors/actor_fixtures.h"
#include "actors/animated_model.h"
#include "actors/repertoire_registry.h"
#include "offline/bmp_writer.h"
#include "render/material.h"
#include "render/material_registry.h"
#include "render/skinned_mesh.h"
#include "skeleton/skeleton_registry.h"
#include "support/capture_stdout.h"
#include "support/gl_context.h"
#include "support/named_pipe.h"
#include "support/temp_dir.h"

using fixtures::actorXml;
using fixtures::animEntry;

// Texture uploads need a context, so the whole file runs on one.
class ActorFileTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        skeleton = fixtures::writeSkeleton(dir, "fighter.skel");
        idle = fixtures::writeAnimation(dir, "idle.anim", 1000.0f);
        // The repertoire text contains the animation's path, so idle has to be set before this
        // line.
        repertoire = dir.write("fighter_rep.xml", fixtures::repertoireXml(animEntry(idle, "idle")));
        skin = dir.file("skin.bmp");
        RgbImage image(4, 4);
        // Only the first channel of each pixel is set, because the tests ask whether a texture is
        // bound and not what it looks like.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) image.at(x, y)[0] = 200;
        writeBmp(skin, image);
    }

    // The texture applyMaterial binds for name, 0 when it applies none.
    static GLint boundSkinTexture(const std::string& name) {
        // Unbinding first means that a nonzero result can only come from applyMaterial, not from a
        // texture left bound earlier.
        glBindTexture(GL_TEXTURE_2D, 0);
        applyMaterial(name);
        GLint bound = 0;
        // A texture that is bound while texturing is disabled would not be drawn, so it counts as
        // none.
        if (glIsEnabled(GL_TEXTURE_2D)) glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        return bound;
    }

    TempDir dir;
    std::string skeleton;
    std::string idle;
    std::string repertoire;
    std::string skin;
};

TEST_F(ActorFileTest, ChildrenMayComeInAnyOrder) {
    const std::vector<std::string> files = {
        dir.write("usual.xml", actorXml(skeleton, repertoire, skin)),
        dir.write("reversed.xml", "<actor><skin name=\"" + skin + "\"/><repetoire name=\"" + repertoire +
                                      "\"/><skeleton name=\"" + skeleton + "\"/></actor>"),
    };
    for (const std::string& file : files) {
        AnimatedModel model;
        const std::string out = captureStdout([&] { EXPECT_TRUE(model.loadActorFile(file)) << file; });
        EXPECT_EQ(out, "") << file;
        EXPECT_TRUE(model.hasSkeleton) << file;
        EXPECT_EQ(model.skeletonName, skeleton);
        EXPECT_NE(findMeshInstance(skeleton, model.instanceId), nullptr);
        // The pointers are compared because the model refers to the registry's own object.
        EXPECT_EQ(model.repertoire, findRepertoire(repertoire));
        EXPECT_EQ(model.skinName, skin);
        EXPECT_TRUE(model.playAction("idle"));
    }
    EXPECT_NE(boundSkinTexture(skin), 0);
}

TEST_F(ActorFileTest, TwoActorsFromOneFileShareTheirResourcesAndGetTwoInstances) {
    const std::string file = dir.write("fighter.xml", actorXml(skeleton, repertoire, skin));
    AnimatedModel first;
    ASSERT_TRUE(first.loadActorFile(file));
    // The pointer and the texture id are kept across the second load. A material created again, or
    // an image uploaded again, would show up in the comparisons at the end of the test.
    const Material* material = materialRegistry.find(skin);
    ASSERT_NE(material, nullptr);
    ASSERT_TRUE(material->hasTexture);
    const uint32_t texture = material->textureId;
    EXPECT_EQ(material->textureFile, skin);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(material->ambient[i], 1.0f);

    // Everything but the actor file is gone: the second actor must get it all
    // from the registries, reading nothing and loading no texture.
    for (const std::string& path : {skeleton, idle, repertoire, skin}) std::remove(path.c_str());
    AnimatedModel second;
    const std::string out = captureStdout([&] { EXPECT_TRUE(second.loadActorFile(file)); });
    EXPECT_EQ(out, "");
    EXPECT_NE(first.instanceId, second.instanceId);
    SkinnedMesh* firstMesh = findMeshInstance(skeleton, first.instanceId);
    SkinnedMesh* secondMesh = findMeshInstance(skeleton, second.instanceId);
    ASSERT_NE(firstMesh, nullptr);
    ASSERT_NE(secondMesh, nullptr);
    EXPECT_NE(firstMesh, secondMesh);
    // Each model's children are keyed by mesh id, so this shows that each holds its own instance,
    // although both came from one skeleton.
    EXPECT_EQ(first.children.count(firstMesh->id), 1u);
    EXPECT_EQ(second.children.count(secondMesh->id), 1u);
    EXPECT_EQ(first.repertoire, second.repertoire);
    EXPECT_EQ(second.skinName, skin);
    EXPECT_EQ(materialRegistry.find(skin), material);
    EXPECT_EQ(material->textureId, texture);
    EXPECT_EQ(boundSkinTexture(skin), static_cast<GLint>(texture));
}

// Loading goes skeleton, repertoire, skin, and stops at the first part that fails. The parts
// before it stay set and the ones after it stay untouched, which is what the three state columns
// of the table record.
TEST_F(ActorFileTest, EveryFailureHasItsMessageAndKeepsWhatWasSet) {
    const std::string name = dir.file("actor.xml");
    const std::string badRepertoire = dir.file("absent_rep.xml");
    const std::string absentSkin = dir.file("absent.bmp");
    const std::string skeletonNode = "<skeleton name=\"" + skeleton + "\"/>";
    const std::string repertoireNode = "<repetoire name=\"" + repertoire + "\"/>";
    const std::string skinNode = "<skin name=\"" + skin + "\"/>";
    struct Case {
        const char* label;
        std::string content;  // written unless empty
        bool loaded;
        std::string message;  // a prefix when prefixOnly
        bool hasSkeleton;
        bool hasRepertoire;
        std::string skinName;
        bool prefixOnly = false;
    };
    const std::string notLoaded = "Error loading actor file: " + name + "\n";
    // Take "no repetoire": the skeleton is bound, then the load stops, so the row expects true,
    // false and an empty skin name even though the file has a good skin node. The last row
    // differs: an image that cannot be read still counts as loaded, and the skin name is kept.
    const std::vector<Case> cases = {
        {"missing file", "", false, notLoaded, false, false, ""},
        {"not well-formed", "<actor><skeleton></actor>", false, notLoaded, false, false, ""},
        {"no actor", "<fighter>" + skeletonNode + "</fighter>", false, "Bad XML format - no skeleton node\n", false,
         false, ""},
        {"no skeleton", "<actor>" + repertoireNode + skinNode + "</actor>", false,
         "Bad XML format - no skeleton node\n", false, false, ""},
        {"skeleton as text", "<actor>skeleton" + repertoireNode + "</actor>", false,
         "Bad XML format - no skeleton node\n", false, false, ""},
        {"skeleton without name", "<actor><skeleton file=\"x\"/>" + repertoireNode + skinNode + "</actor>", false,
         "Bad XML format - no skeleton name\n", false, false, ""},
        {"skeleton file missing", actorXml(dir.file("absent.skel"), repertoire, skin), false,
         "Error loading skeleton", false, false, ""},
        {"no repetoire", "<actor>" + skeletonNode + skinNode + "</actor>", false,
         "Bad XML format - no repetoire node\n", true, false, ""},
        {"repetoire without name", "<actor>" + skeletonNode + "<repetoire/>" + skinNode + "</actor>", false, "",
         true, false, ""},
        {"repertoire file missing", actorXml(skeleton, badRepertoire, skin), false,
         "Error loading actor file: " + badRepertoire + "\nError loadinf repetoire " + badRepertoire + "\n", true,
         false, ""},
        {"no skin", "<actor>" + skeletonNode + repertoireNode + "</actor>", false, "Bad XML format - no skin node\n",
         true, true, ""},
        {"skin without name", "<actor>" + skeletonNode + repertoireNode + "<skin/></actor>", false, "", true, true,
         ""},
        {"skin image missing", actorXml(skeleton, repertoire, absentSkin), true, "IMG_Load: ", true, true, absentSkin,
         true},
    };
    for (const Case& c : cases) {
        // The cases share one path so that notLoaded can be built once; without the removal,
        // "missing file" would depend on its place in the table.
        std::remove(name.c_str());
        if (!c.content.empty()) dir.write("actor.xml", c.content);
        AnimatedModel model;
        // Starting from the opposite of the expected value makes the check fail if the call never
        // assigns a result.
        bool loaded = !c.loaded;
        const std::string out = captureStdout([&] { loaded = model.loadActorFile(name); });
        EXPECT_EQ(loaded, c.loaded) << c.label;
        if (c.prefixOnly) {
            // The rest of this message is not fixed by the test. Output shorter than the prefix
            // also fails, since compare then sees unequal lengths.
            EXPECT_EQ(out.compare(0, c.message.size(), c.message), 0) << c.label << ": " << out;
        } else {
            EXPECT_EQ(out, c.message) << c.label;
        }
        EXPECT_EQ(model.hasSkeleton, c.hasSkeleton) << c.label;
        EXPECT_EQ(model.repertoire != nullptr, c.hasRepertoire) << c.label;
        EXPECT_EQ(model.skinName, c.skinName) << c.label;
        // Whatever was set works: a model with skeleton and repertoire animates.
        EXPECT_EQ(model.playAction("idle"), c.hasSkeleton && c.hasRepertoire) << c.label;
    }
}

TEST_F(ActorFileTest, UnreadableActorFilesAreRefusedWithoutCrashing) {
    std::string deep;
    // This makes 700,000 bytes of open tags with no closing ones. The text is not well-formed, so
    // refusal is the right answer; the test is that it comes without a stack overflow.
    for (int i = 0; i < 100000; ++i) deep += "<actor>";
    const std::vector<std::string> files = {
        dir.path(),                      // a directory
        dir.write("deep.xml", deep),     // nesting deep enough to exhaust a recursive parser
        dir.write("huge.xml", "<actor>" + std::string(2 << 20, ' ') + "</actor>"),
    };
    for (const std::string& file : files) {
        AnimatedModel model;
        const std::string out = captureStdout([&] { EXPECT_FALSE(model.loadActorFile(file)); });
        // The exact text matters for huge.xml, which is well-formed: had it been parsed, the
        // message would be the one about a missing skeleton node.
        EXPECT_EQ(out, "Error loading actor file: " + file + "\n");
        EXPECT_FALSE(model.hasSkeleton);
    }
}

// A named pipe where any of an actor's files should be - the actor file, the
// skeleton, the repertoire, an animation it names, the skin - is refused at
// once, with exactly what the same name prints when nothing is there.
TEST_F(ActorFileTest, APipeInPlaceOfAnyFileIsRefusedLikeAMissingFile) {
    enum Role { ActorFile, Skeleton, Repertoire, Animation, Skin };
    const Role roles[] = {ActorFile, Skeleton, Repertoire, Animation, Skin};
    // The labels are indexed by the enum value, so they must stay in the order of Role.
    const char* const labels[] = {"actor file", "skeleton", "repertoire", "animation", "skin"};
    int round = 0;
    for (Role role : roles) {
        // Fresh names each round: the registries remember what they loaded.
        struct Outcome {
            bool loaded = false;
            std::string printed;
        };
        // The lambda returns nothing because ASSERT_TRUE needs a void function. A failed assertion
        // leaves only the lambda, and the outcome then keeps its defaults.
        auto attempt = [&](bool asPipe, Outcome& outcome) {
            const std::string tag = std::to_string(round++);
            const std::string stand = dir.file("stand_in_" + tag);
            std::unique_ptr<NamedPipe> pipe;
            if (asPipe) {
                pipe = std::make_unique<NamedPipe>(stand);
                ASSERT_TRUE(pipe->valid());
            }
            // All four paths start out good and exactly one is replaced below, so a difference in
            // outcome can only come from that role.
            std::string skel = skeleton, rep = repertoire, image = skin, actor = dir.file("actor_" + tag + ".xml");
            if (role == Skeleton) skel = stand;
            if (role == Skin) image = stand;
            if (role == Repertoire) rep = stand;
            if (role == Animation)
                rep = dir.write("rep_" + tag + ".xml", fixtures::repertoireXml(animEntry(stand, "idle")));
            if (role == ActorFile)
                actor = stand;
            else
                dir.write("actor_" + tag + ".xml", actorXml(skel, rep, image));
            const bool finished = finishesWithin(
                std::chrono::milliseconds(5000),
                [&] {
                    AnimatedModel model;
                    outcome.printed = captureStdout([&] { outcome.loaded = model.loadActorFile(actor); });
                },
                pipe ? std::vector<const NamedPipe*>{pipe.get()} : std::vector<const NamedPipe*>{});
            EXPECT_TRUE(finished) << labels[role] << ": the load waited on the pipe";
            // The names made for this round are the one difference between
            // the two rounds.
            const std::pair<std::string, const char*> names[] = {{stand, "<stand-in>"}, {rep, "<repertoire>"}};
            for (const auto& [name, placeholder] : names)
                for (size_t at; (at = outcome.printed.find(name)) != std::string::npos;)
                    outcome.printed.replace(at, name.size(), placeholder);
        };
        Outcome missing, piped;
        attempt(false, missing);
        attempt(true, piped);
        // The expected value comes from the run without the file, because it depends on the role:
        // a missing skin still loads, a missing skeleton does not.
        EXPECT_EQ(piped.loaded, missing.loaded) << labels[role];
        EXPECT_EQ(piped.printed, missing.printed) << labels[role];
        // Without this, two silent runs would compare equal and pass.
        EXPECT_FALSE(piped.printed.empty()) << labels[role];
    }
}
