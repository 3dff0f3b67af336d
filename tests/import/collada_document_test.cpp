/*
 * Checks two steps of reading COLLADA animation: cutChannel, which takes a time span out of a
 * channel and moves it to start at 0, and colladaClips, which lists the document's clips with the
 * nodes each one drives.
 */
#include "import/collada_document.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {

// Translation keys at 0, 1, 2, 3 s: x = 0, 10, 20, 30.
ImportChannel rampChannel() {
    ImportChannel c;
    c.path = ImportPath::Translation;
    c.componentsPerKey = 3;
    c.times = {0, 1, 2, 3};
    c.values = {0, 0, 0, 10, 0, 0, 20, 0, 0, 30, 0, 0};
    return c;
}

// The stride of 3 fits translation keys without tangents, such as rampChannel's.
std::vector<double> xs(const ImportChannel& c) {
    std::vector<double> out;
    for (size_t k = 0; k < c.times.size(); ++k) out.push_back(c.values[3 * k]);
    return out;
}

// Cutting 0.5 to 2.5 puts an interpolated key, x = 5, at the new time 0, moves the keys at 1 and 2
// to 0.5 and 1.5, and closes with x = 25 at 2.0. An end that falls on a key must not add a second
// key there.
TEST(ColladaDocument, CutChannelKeepsTheKeysInsideAndTheValuesAtEachEnd) {
    struct Case {
        double start, end;
        std::vector<double> times, x;
    } cases[] = {
        //  keys:   0    1    2    3
        //  cut:       [.5 ------ 2.5]
        {0.5, 2.5, {0, 0.5, 1.5, 2.0}, {5, 10, 20, 25}},
        //  cut on keys: nothing added
        {1, 2, {0, 1}, {10, 20}},
        //  past the last key: the last value held to the end
        {2.5, 4, {0, 0.5, 1.5}, {25, 30, 30}},
        //  before the first key
        {-1, 0, {0, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
        const ImportChannel cut = cutChannel(rampChannel(), c.start, c.end);
        ASSERT_EQ(cut.times.size(), c.times.size());
        for (size_t k = 0; k < c.times.size(); ++k) {
            EXPECT_NEAR(cut.times[k], c.times[k], 1e-12) << k;
            EXPECT_NEAR(xs(cut)[k], c.x[k], 1e-12) << k;
        }
        EXPECT_EQ(cut.values.size(), 3 * cut.times.size());
    }
}

// A clip reaches its nodes through the animation it names, nested animations included: Walk names
// outer, but the channel sits in inner. The part of a target before the slash is a node id, which
// is then exchanged for the node's name. The reference to #missing is passed over without losing
// the clip.
TEST(ColladaDocument, ClipsNameTheNodesTheirAnimationsDriveByTheNodesNames) {
    TiXmlDocument doc;
    doc.Parse(R"(<COLLADA>
      <library_animations>
        <animation id="outer"><animation id="inner"><channel source="#s" target="hip_id/transform"/></animation></animation>
        <animation id="other"><channel source="#s" target="knee_id/rotateX.ANGLE"/></animation>
      </library_animations>
      <library_animation_clips>
        <animation_clip id="walk_id" name="Walk" start="1" end="2"><instance_animation url="#outer"/></animation_clip>
        <animation_clip id="kick_id"><instance_animation url="#other"/><instance_animation url="#missing"/></animation_clip>
      </library_animation_clips>
      <library_visual_scenes><visual_scene id="s">
        <node id="hip_id" name="Hip"><node id="knee_id"/></node>
      </visual_scene></library_visual_scenes>
    </COLLADA>)");
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
    const std::vector<ColladaClip> clips = colladaClips(doc.RootElement());
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].name, "Walk");
    EXPECT_EQ(clips[0].start, 1);
    EXPECT_EQ(clips[0].end, 2);
    EXPECT_EQ(clips[0].nodeIds, (std::set<std::string>{"Hip"}));
    EXPECT_EQ(clips[1].name, "kick_id");
    EXPECT_LT(clips[1].end, clips[1].start) << "no end: to the end of the keys";
    EXPECT_EQ(clips[1].nodeIds, (std::set<std::string>{"knee_id"})) << "a node with no name goes by its id";
}

}  // namespace
