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

namespace {

// Deepest element nesting of what TinyXML built.
size_t builtDepth(const TiXmlNode& node) {
    size_t deepest = 0;
    for (const TiXmlElement* child = node.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const size_t depth = 1 + builtDepth(*child);
        if (depth > deepest) deepest = depth;
    }
    return deepest;
}

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(ActorXml, WholeUtf8MeansEveryLeadByteHasItsContinuationBytes) {
    struct Case {
        std::string text;
        bool whole;
    };
    const Case cases[] = {
        {"plain <ascii/>", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xEF\xBB\xBF<r/>", true},          // byte order mark
        {"\xC0\xC1\xF5\xFF\x80\xBF", true},  // bytes TinyXML reads one at a time
        {"\xC8<", false},                    // a lead byte would take the "<"
        {"<a>\xC3", false},                  // cut short by the end
        {"\xE2\x82", false},
        {"\xF0\x9F\x98", false},
        {"\xE2\x82<\x80", false},
        {std::string("\xC3\0", 2), false},  // by a zero inside the file
    };
    for (const Case& c : cases) EXPECT_EQ(isWholeUtf8(c.text), c.whole) << c.text;
}

// After an XML declaration TinyXML reads UTF-8, where a lead byte takes the
// next bytes with it even when one is a "<" or the end of the text. Such
// files must neither nest deeper than the checks saw nor be read past their
// end (the sanitizer build shows the second).
TEST(ActorXml, LeadBytesNeitherHideNestingNorReadPastTheEnd) {
    TempDir dir;
    const std::string smallest("\x3c\x3f\x78\x6d\x6c\x3e\x3c\x7f\x3e\xc8\x3c\x3c\x6c", 13);
    const std::string files[] = {
        smallest,
        "<?xml?><a>" + repeated("\xDA<<a>", 200000),  // 1 MB, nested 200,000 deep once
        "<?xml?><r>" + repeated("\xDA<<a>", 100000) + "</r>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>" + repeated("\xE2<<a>\x82", 50000) + "</r>",
        "\xEF\xBB\xBF<r>" + repeated("\xC3<a>", 50000) + "</r>",
        "<?xml?><a>\xC3",  // 11 bytes: the read went past the end
        "<?xml?><a b=\"\xE2\x82",
        "<?xml?><a>text\xF0",
        "<?xml?><!-- \xF0",
    };
    ASSERT_EQ(files[5].size(), 11u);
    int n = 0;
    for (const std::string& text : files) {
        const std::string path = dir.write("lead" + std::to_string(n++) + ".xml", text);
        TiXmlDocument document;
        if (loadXmlFile(document, path)) {
            EXPECT_LE(builtDepth(document), xmlNestingDepth(text)) << path;
            EXPECT_LE(builtDepth(document), kMaxXmlDepth) << path;
        }
    }
}

// Whole UTF-8 is still read as UTF-8 (character references become UTF-8),
// and a file in another encoding still loads, byte for byte.
TEST(ActorXml, EncodingsReadAsBefore) {
    TempDir dir;
    TiXmlDocument utf8;
    ASSERT_TRUE(loadXmlFile(utf8, dir.write("utf8.xml", "<?xml version=\"1.0\"?><r a=\"caf&#233;\" b=\"\xC3\xA9\"/>")));
    EXPECT_STREQ(utf8.FirstChildElement("r")->Attribute("a"), "caf\xC3\xA9");
    EXPECT_STREQ(utf8.FirstChildElement("r")->Attribute("b"), "\xC3\xA9");
    TiXmlDocument latin1;
    ASSERT_TRUE(loadXmlFile(
        latin1, dir.write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"caf\xE9\"><c/></r>")));
    EXPECT_STREQ(latin1.FirstChildElement("r")->Attribute("a"), "caf\xE9");
    EXPECT_NE(latin1.FirstChildElement("r")->FirstChildElement("c"), nullptr);
}

TEST(ActorXml, AttributeBoundCountsEveryAttributeOfTheWidestElement) {
    struct Case {
        const char* xml;
        size_t attributes;
    };
    const Case cases[] = {
        {"<r/>", 0},
        {"<r a=\"1\" b='2'><c d=\"3\"/></r>", 2},
        {"<r a=\"x=y\" b=\"=\"/>", 2},  // "=" inside a value is no attribute
        {"<r a=b c=d/>", 2},            // unquoted values, as TinyXML reads them
        {"<r a=\"1\" b=\"2\" c=\"3", 3},  // unterminated: as many as were read
        {"<!-- <r a=\"1\" b=\"2\"/> --><r/>", 0},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(xmlMarkupBounds(c.xml).attributes, c.attributes) << c.xml;
}

// TinyXML compares each new attribute with all earlier ones of its element:
// 96,324 attributes on one element took 36 s to parse. The file below is
// well-formed, so its refusal is the limit's.
TEST(ActorXml, AttributeLimitRefusesOneElementWithTooManyAttributes) {
    TempDir dir;
    auto element = [](size_t attributes) {
        std::string xml = "<actor";
        for (size_t i = 0; i < attributes; ++i) xml += " a" + std::to_string(i) + "=\"\"";
        return xml + "/>";
    };
    TiXmlDocument atLimit;
    EXPECT_TRUE(loadXmlFile(atLimit, dir.write("at.xml", element(kMaxXmlAttributes))));
    TiXmlDocument pastLimit;
    EXPECT_FALSE(loadXmlFile(pastLimit, dir.write("past.xml", element(kMaxXmlAttributes + 1))));
    const std::string hostile = element(96324);
    ASSERT_LE(hostile.size(), kMaxXmlFileBytes);
    TiXmlDocument stall;
    EXPECT_FALSE(loadXmlFile(stall, dir.write("stall.xml", hostile)));
    // Many elements with a few attributes each are fine.
    TiXmlDocument wide;
    EXPECT_TRUE(loadXmlFile(wide, dir.write("wide.xml", "<r>" + repeated("<c a=\"1\" b=\"2\"/>", 20000) + "</r>")));
}

// TinyXML reads "&#" up to the next ";" as one character reference, across
// any "<" on the way; the markup a scan would take for an unknown node there
// is an element TinyXML opens.
TEST(ActorXml, CharacterReferencesAcrossMarkupHideNeitherNestingNorAttributes) {
    struct Case {
        std::string xml;
        size_t depth;
        size_t attributes;
    };
    const Case cases[] = {
        {"<a>&#<#;<A>", 2, 0},
        {"<a>&#<#;<A>&#<#;<A></A></A></a>", 3, 0},
        {"<a x=\"&#<#;\" y='1'/>", 1, 2},
        {"<a>&#x<b>;<c>", 1, 0},  // refused: "<" is no hex digit
        {"<a>&#12;<b/></a>", 2, 0},
        {"<a>&amp;<b c='&lt;' d='2'/></a>", 2, 2},
        // Comments and CDATA sections read no character references.
        {"<!--&#--><t", 1, 0},
        {"<a><![CDATA[&#]]><b/></a>", 2, 0},
    };
    for (const Case& c : cases) {
        const XmlMarkupBounds bounds = xmlMarkupBounds(c.xml);
        EXPECT_EQ(bounds.depth, c.depth) << c.xml;
        EXPECT_EQ(bounds.attributes, c.attributes) << c.xml;
        TiXmlDocument document;
        document.Parse(c.xml.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        EXPECT_LE(builtDepth(document), bounds.depth) << c.xml;
    }

    // A megabyte of it nested TinyXML 130,000 deep and overflowed the stack.
    TempDir dir;
    const std::string deep = "<a>" + repeated("&#<#;<A>", (kMaxXmlFileBytes - 3) / 8);
    ASSERT_LE(deep.size(), kMaxXmlFileBytes);
    TiXmlDocument hostile;
    EXPECT_FALSE(loadXmlFile(hostile, dir.write("deep.xml", deep)));
    // And 90,000 attributes on one element behind the same references.
    std::string wide = "<a>&#<#;<A";
    for (int i = 0; i < 90000; ++i) wide += " b" + std::to_string(i) + "=''";
    TiXmlDocument stall;
    EXPECT_FALSE(loadXmlFile(stall, dir.write("wide.xml", wide.substr(0, kMaxXmlFileBytes))));
}
