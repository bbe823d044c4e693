// From the bytes of a file to the text litehtml gets: character sets, document modes and
// the structural limits that keep litehtml's recursion and layout time bounded.
#include "miniatures/instant/CssFixups.h"
#include "miniatures/instant/HtmlSource.h"

#include <gtest/gtest.h>

namespace {

using qb::render::DocumentMode;
using qb::render::SourceLimits;
using qb::render::StructureScan;

TEST(RenderSource, CharacterSets)
{
    using qb::render::decodeToUtf8;
    // Undeclared and not UTF-8: Windows-1252, as browsers read Western pages.
    EXPECT_EQ(decodeToUtf8("<p>\x93quoted\x94 caf\xe9</p>"), "<p>\u201cquoted\u201d caf\u00e9</p>");
    // Declared Latin-1 is Windows-1252 too.
    EXPECT_EQ(decodeToUtf8("<meta charset=iso-8859-1><p>\x80</p>"), "<meta charset=iso-8859-1><p>\u20ac</p>");
    // Undeclared but valid UTF-8 stays UTF-8; so do a byte-order mark and a declaration.
    EXPECT_EQ(decodeToUtf8("<p>caf\xc3\xa9</p>"), "<p>caf\u00e9</p>");
    EXPECT_EQ(decodeToUtf8("\xef\xbb\xbf<p>x</p>"), "<p>x</p>");
    EXPECT_EQ(decodeToUtf8("<META http-equiv=Content-Type content=\"text/html; charset=UTF-8\">\xc3\xa9"),
              "<META http-equiv=Content-Type content=\"text/html; charset=UTF-8\">\u00e9");
    // UTF-16 with its byte-order mark.
    EXPECT_EQ(decodeToUtf8(QByteArray("\xff\xfe<\0p\0>\0", 8)), "<p>");
}

TEST(RenderSource, DocumentModes)
{
    using qb::render::documentMode;
    const std::pair<const char*, DocumentMode> cases[] = {
        {"<html><body>", DocumentMode::Quirks},
        {"<!DOCTYPE html><html>", DocumentMode::Standards},
        {"  <!-- c --> <!doctype HTML>", DocumentMode::Standards},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", DocumentMode::Quirks},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
         DocumentMode::LimitedQuirks},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">", DocumentMode::Quirks},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">", DocumentMode::Standards},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"x\">", DocumentMode::LimitedQuirks},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", DocumentMode::Quirks},
        {"<!DOCTYPE svg>", DocumentMode::Quirks},
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(documentMode(text), mode) << text;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(RenderSource, StructureLimits)
{
    using qb::render::scanStructure;
    SourceLimits limits;
    limits.maxDepth = 50;
    limits.maxTableDepth = 3;
    limits.maxTokens = 1000;
    struct Case {
        std::string html;
        StructureScan::Stop stop;
    };
    const Case cases[] = {
        {"<div>" + repeat("<div>", 60), StructureScan::Stop::Depth},
        {repeat("<div>x</div>", 200), StructureScan::Stop::None},
        // Left-open paragraphs, items and cells close each other: no nesting.
        {"<ul>" + repeat("<li><p>text", 300) + "</ul>", StructureScan::Stop::None},
        {"<table>" + repeat("<tr><td>a<td>b", 100) + "</table>", StructureScan::Stop::None},
        {repeat("<br><img src=x><hr>", 100), StructureScan::Stop::None},
        // Markup inside scripts, styles and comments is not markup.
        {"<script>" + repeat("<div>", 100) + "</script><!--" + repeat("<div>", 100) + "-->",
         StructureScan::Stop::None},
        {"<p title=\"<div><div>\">" + repeat("<b>x</b>", 10), StructureScan::Stop::None},
        {repeat("<table><tr><td>", 4), StructureScan::Stop::TableDepth},
        {repeat("<table><tr><td>x</td></tr></table>", 40), StructureScan::Stop::None},
        {repeat("word ", 2000), StructureScan::Stop::Tokens},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scanStructure(c.html, limits).stop, c.stop) << c.html.substr(0, 80);
}

TEST(RenderSource, LongPagesAreCutNotRefused)
{
    const std::string html = "<html><body>" + repeat("<p>one two three</p>", 30000) + "</body></html>";
    const auto source = qb::render::prepareHtmlSource(QByteArray::fromStdString(html));
    ASSERT_TRUE(source.ok());
    EXPECT_TRUE(source.truncated);
    EXPECT_LT(source.utf8.size(), html.size());
    EXPECT_GT(source.utf8.size(), 100000u);
    EXPECT_EQ(html.compare(0, source.utf8.size(), source.utf8), 0);
}

TEST(RenderSource, GradientsOfBackgroundsArePaintedTheOthersAveraged)
{
    using qb::render::gradientAddress;
    using qb::render::rewriteCss;
    const std::string plain = "body { background: url(a.png) #fff; color: red }";
    EXPECT_EQ(rewriteCss(plain), plain);
    const auto url = [](const char* gradient) { return "url(" + gradientAddress(gradient) + ")"; };
    const std::pair<std::string, std::string> cases[] = {
        {".h{background:linear-gradient(#444, #222)}", ".h{background:" + url("linear-gradient(#444, #222)") + "}"},
        {"div { background-image: -webkit-linear-gradient(top, #ff0000 0%, #0000ff 100%); }",
         "div { background-image: " + url("-webkit-linear-gradient(top, #ff0000 0%, #0000ff 100%)") + "; }"},
        {"td{background:#fff radial-gradient(circle at top, #fff, #000) no-repeat !important}",
         "td{background:#fff " + url("radial-gradient(circle at top, #fff, #000)") + " no-repeat !important}"},
        // Every layer of a list, the second after the first's address.
        {"a{background-image:linear-gradient(red,blue), radial-gradient(white,black)}",
         "a{background-image:" + url("linear-gradient(red,blue)") + ", " + url("radial-gradient(white,black)") + "}"},
        // Repeating gradients and the oldest prefixed form: their average colour.
        {"background: repeating-linear-gradient(45deg, #000 0 10px, #fff 10px 20px)", "background: rgba(127,127,127,1)"},
        {"li { list-style-image: radial-gradient(red, blue) }", "li { list-style-image: none }"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(rewriteCss(in), out) << in;

    const std::string gradient = "linear-gradient(to right, rgba(0,0,0,0), #fff 80%)";
    EXPECT_EQ(qb::render::gradientOf(gradientAddress(gradient).c_str()), gradient);
    EXPECT_FALSE(qb::render::gradientOf("picture.png"));
    EXPECT_FALSE(qb::render::gradientOf("qb-gradient:zz"));
}

TEST(RenderSource, SizeInTheBackgroundShorthandBecomesItsOwnDeclaration)
{
    using qb::render::rewriteCss;
    const std::pair<std::string, std::string> cases[] = {
        {".h{background:#333 url(h.jpg) center / cover no-repeat}",
         ".h{background: #333 url(h.jpg) center  no-repeat; background-size: cover}"},
        {"background: url(\"a/b.png\") 0 0 / 50% auto; color: red",
         "background: url(\"a/b.png\") 0 0; background-size: 50% auto; color: red"},
        {"div { background: url(x.png) center/contain !important }",
         "div { background: url(x.png) center  !important; background-size: contain !important}"},
        {"p { font: 12px/1.5 Arial; background: url(a/b.png) }", "p { font: 12px/1.5 Arial; background: url(a/b.png) }"},
    };
    // Compared with runs of spaces as one: only the declarations matter.
    auto squeezed = [](std::string s) {
        std::string out;
        for (char c : s)
            if (!(c == ' ' && (out.empty() || out.back() == ' ')))
                out += c;
        return out;
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(squeezed(rewriteCss(in)), squeezed(out)) << in;
}

} // namespace
