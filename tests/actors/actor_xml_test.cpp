#include "actors/actor_xml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "support/temp_dir.h"

TEST(ActorXml, MarkupLimitBoundsTheElementCount) {
    TempDir dir;
    // <r><c/><c/>...</r>: two '<' for the root, one per child.
    auto document = [](size_t markup) {
        std::string xml = "<r>";
        for (size_t i = 0; i + 2 < markup; ++i) xml += "<c/>";
        return xml + "</r>";
    };
    TiXmlDocument atLimit;
    EXPECT_TRUE(loadXmlFile(atLimit, dir.write("at.xml", document(kMaxXmlMarkup))));
    TiXmlDocument pastLimit;
    EXPECT_FALSE(loadXmlFile(pastLimit, dir.write("past.xml", document(kMaxXmlMarkup + 1))));
}

TEST(ActorXml, SizeLimit) {
    TempDir dir;
    const std::string frame = "<r></r>";
    TiXmlDocument atLimit;
    EXPECT_TRUE(loadXmlFile(atLimit, dir.write("at.xml", frame + std::string(kMaxXmlFileBytes - frame.size(), ' '))));
    TiXmlDocument pastLimit;
    EXPECT_FALSE(
        loadXmlFile(pastLimit, dir.write("past.xml", frame + std::string(kMaxXmlFileBytes - frame.size() + 1, ' '))));
}

TEST(ActorXml, OnlyRegularReadableWellFormedFilesLoad) {
    TempDir dir;
    TiXmlDocument document;
    EXPECT_FALSE(loadXmlFile(document, dir.path()));
    EXPECT_FALSE(loadXmlFile(document, dir.file("absent.xml")));
    EXPECT_FALSE(loadXmlFile(document, dir.write("bad.xml", "<r><c></r>")));
    EXPECT_FALSE(loadXmlFile(document, "/dev/zero"));
    EXPECT_TRUE(loadXmlFile(document, dir.write("good.xml", "<r a=\"1\"/>")));
    EXPECT_STREQ(document.FirstChildElement("r")->Attribute("a"), "1");
}
