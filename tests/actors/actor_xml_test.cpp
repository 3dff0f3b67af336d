#include "actors/actor_xml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "support/temp_dir.h"

TEST(ActorXml, NestingDepthCountsElementsOnly) {
    struct Case {
        const char* xml;
        size_t depth;
    };
    const Case cases[] = {
        {"<r/>", 1},
        {"<r><a/><b><c/></b></r>", 3},
        {"<?xml version=\"1.0\"?><!-- <a><b><c> --><r><![CDATA[<x><y>]]></r>", 1},
        {"<!DOCTYPE r><r>text</r>", 1},
        {"<r><a x=\"1\"/><a/></r>", 2},
        {"<r><a><b>", 3},  // unterminated: as deep as a parser would get
        // A ">" or "/>" inside a quoted attribute value ends no tag.
        {"<r><e x=\"/>\"><f/></e></r>", 3},
        {"<r><e x='a>b' y=\"'\"><f/></e></r>", 3},
        {"<r><e x=\"/>", 2},
        // Where TinyXML ends other markup: a processing instruction or a
        // "<" not followed by a name at its first ">", the XML declaration
        // at its first ">" outside a quoted version, encoding or standalone.
        {"<?pi ><r><a/></r>", 2},
        {"<1 x=\"><r><a/></r>", 2},
        {"<?xml version=\"1>0\" standalone='>'?><r><a/></r>", 2},
        {"<?XML foo=\"a><r><a/></r>", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(xmlNestingDepth(c.xml), c.depth) << c.xml;
}

// Deep nesting would overflow the stack of TinyXML's recursive parser; wide
// files of many elements are fine.
TEST(ActorXml, DepthLimitRefusesDeepNestingButNotManyElements) {
    TempDir dir;
    auto nested = [](size_t depth) {
        std::string open, close;
        for (size_t i = 0; i < depth; ++i) {
            open += "<e>";
            close += "</e>";
        }
        return open + close;
    };
    TiXmlDocument atLimit;
    EXPECT_TRUE(loadXmlFile(atLimit, dir.write("at.xml", nested(kMaxXmlDepth))));
    TiXmlDocument pastLimit;
    EXPECT_FALSE(loadXmlFile(pastLimit, dir.write("past.xml", nested(kMaxXmlDepth + 1))));
    TiXmlDocument hostile;
    EXPECT_FALSE(loadXmlFile(hostile, dir.write("deep.xml", nested(60000))));
    // The same depth hidden behind attribute values that look like "/>".
    std::string disguised;
    for (int i = 0; i < 60000; ++i) disguised += "<e x=\"/>\">";
    TiXmlDocument disguisedDeep;
    EXPECT_FALSE(loadXmlFile(disguisedDeep, dir.write("disguised.xml", disguised)));
    // And behind markup that TinyXML ends at its first ">".
    for (const char* opener : {"<?pi >", "<?xml >", "<!x >", "<1>"}) {
        TiXmlDocument hidden;
        EXPECT_FALSE(loadXmlFile(hidden, dir.write("hidden.xml", opener + nested(60000) + "?>")));
    }

    std::string wide = "<r>";
    for (int i = 0; i < 20000; ++i) wide += "<c/>";
    TiXmlDocument many;
    EXPECT_TRUE(loadXmlFile(many, dir.write("wide.xml", wide + "</r>")));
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
    // A second load replaces the first document; Windows line ends are fine.
    EXPECT_TRUE(loadXmlFile(document, dir.write("crlf.xml", "<?xml version=\"1.0\" ?>\r\n<s>\r\n <c b=\"2\"/>\r\n</s>\r\n")));
    EXPECT_EQ(document.FirstChildElement("r"), nullptr);
    EXPECT_STREQ(document.FirstChildElement("s")->FirstChildElement("c")->Attribute("b"), "2");
}
