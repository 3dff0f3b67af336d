// The content folder's XML as the viewer reads it back: names with markup
// characters in them arrive as written, each entry keeps its action and
// style, and an entry without a style carries none.
#include "offline/content_xml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "actors/actor_xml.h"
#include "actors/repertoire.h"
#include "bake/motion.h"
#include "offline/anim_writer.h"
#include "support/temp_dir.h"

namespace {

// Each case makes the full round trip: a clip saved under its awkward name, an entry in the XML
// text, then a lookup in the loaded repertoire by the same path.
TEST(ContentXml, TheViewersRepertoireReadsBackEveryEntryAsWritten) {
    TempDir dir;
    struct Case {
        std::string file, style, action;
    };
    const Case cases[] = {
        {"idle.anim", "", "idle"},
        {"step & \"quick\".anim", "amateur", "step_forward"},
        {"<energetic>.anim", "a \"loud\" <style> & more", "step_forward"},
        {"wave.anim", "", "wave & bow"},
    };
    std::vector<RepertoireEntry> entries;
    const AnimFile clip = bake::bakeClip(bake::idleClip());
    for (const Case& c : cases) {
        ASSERT_TRUE(writeAnim(dir.file(c.file), clip)) << c.file;
        entries.push_back({dir.file(c.file), c.style, c.action});
    }
    const std::string file = dir.write("rep.xml", repertoireXml(entries));

    Repertoire repertoire;
    ASSERT_TRUE(repertoire.load(file));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The count is asserted first because at() throws on a missing key.
        ASSERT_EQ(repertoire.actions.count(c.action), 1u);
        const Action& action = repertoire.actions.at(c.action);
        ASSERT_EQ(action.profiles.count(dir.file(c.file)), 1u);
        // No style must give no weights at all, not a weight under an empty name; a named style
        // gives exactly one weight of 1.0.
        const StyleWeights expected = c.style.empty() ? StyleWeights{} : StyleWeights{{c.style, 1.0f}};
        EXPECT_EQ(action.profiles.at(dir.file(c.file)), expected);
    }
    // Four entries make three actions, because both step_forward clips are profiles of one action.
    EXPECT_EQ(repertoire.actions.size(), 3u);
}

TEST(ContentXml, TheActorFileNamesItsThreeFilesAsWritten) {
    const ActorFiles files{"a & b.skel", "<rep>.xml", "skin \"1\".png"};
    const std::string xml = actorXml(files);
    TiXmlDocument document;
    ASSERT_TRUE(parseXmlText(document, xml.c_str(), xml.size()));
    // The handle passes a missing element on as null, so a document without an actor fails at the
    // null check in the loop.
    TiXmlHandle actor = TiXmlHandle(&document).FirstChild("actor");
    const struct {
        const char* element;
        const std::string& name;
    } named[] = {{"skeleton", files.skeleton}, {"repetoire", files.repertoire}, {"skin", files.skin}};
    for (const auto& n : named) {
        const TiXmlElement* element = actor.FirstChild(n.element).ToElement();
        ASSERT_NE(element, nullptr) << n.element;
        // A std::string must not be built from null, so the attribute is checked before the
        // comparison.
        ASSERT_NE(element->Attribute("name"), nullptr) << n.element;
        EXPECT_EQ(std::string(element->Attribute("name")), n.name) << n.element;
    }
}

}  // namespace
