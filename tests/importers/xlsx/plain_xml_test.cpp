// The quick XML scanner: it reads the forms spreadsheet programs write and gives the rows expat
// gives for them, in pieces of any size; everything else it declines, so expat reads it.
#include "importers/xlsx/plain_xml.h"

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "importers/xlsx/sheet_reader.h"
#include "importers/xlsx/xlsx_fixtures.h"

namespace tr::xlsx {
namespace {

using testing::SheetXml;

const Styles& TestStyles() {
  static const Styles styles = *Styles::Parse(
      R"(<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="2"/></cellXfs></styleSheet>)",
      "styles.xml");
  return styles;
}

Result<Rows> Read(std::string_view xml, size_t piece_size) {
  const PieceSource source = [xml, piece_size](const PieceSink& sink) -> Status {
    for (size_t at = 0; at < xml.size(); at += piece_size) {
      if (Status taken = sink(xml.substr(at, piece_size)); !taken) return taken;
    }
    return Ok();
  };
  static const std::vector<std::string> kShared = {"shared"};
  return ReadSheetRows(source, "sheet.xml", {kShared, TestStyles(), false});
}

// Counts the events; fails on nothing.
struct Counter : XmlEvents {
  int starts = 0, ends = 0, texts = 0;
  void StartElement(std::string_view, std::span<const XmlAttribute>) override { ++starts; }
  void EndElement() override { ++ends; }
  void Characters(std::string_view, bool) override { ++texts; }
  bool Stopped() const override { return false; }
};

// True when the scanner reads `xml` (in pieces of `piece_size`) to its end without declining.
bool Accepts(std::string_view xml, size_t piece_size = 1 << 20) {
  Counter counter;
  PlainXmlScanner scanner(&counter);
  for (size_t at = 0; at < xml.size(); at += piece_size) {
    if (!scanner.Feed(xml.substr(at, piece_size), false)) return false;
  }
  return scanner.Feed({}, true) && counter.starts == counter.ends && counter.starts > 0;
}

// Documents the scanner reads, with the features that make its events differ from expat's if
// it gets them wrong: references among text, blank texts written and referenced, quotes of both
// kinds, '>' in values, whitespace inside tags, prefixes, tabs and line feeds, UTF-8 text,
// empty elements, a byte order mark and declarations.
const std::string kAccepted[] = {
    SheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a &amp; b &lt;c&gt; &quot;d&quot; )"
             R"(&apos;e&apos; &#243;&#x1F600;</t></is></c><c r="B1" s="1"><v>2.5</v></c></row>)"),
    SheetXml("<row><c t=\"inlineStr\"><is><t>  </t></is></c><c t=\"inlineStr\"><is><t>&#32;"
             "</t></is></c><c t=\"inlineStr\"><is><t xml:space='preserve'>\t x\n</t></is></c>"
             "<c t=\"inlineStr\"><is><r><t> </t></r><r><t>y</t></r></is></c></row>"),
    SheetXml(R"(<row   r = '2' ><c r='C2' t='str' ><v>x&gt;y</v ></c ><c r="D2" t="s"><v>0</v></c>)"
             R"(<c r="E2" t="inlineStr"><is><t a="1>0">Año niño 价格</t></is></c></row><row/>)"),
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n" +
        SheetXml(R"(<row><c t="b"><v>1</v></c></row>)") + "\r\n",
    "<?xml version='1.0'?><x:worksheet xmlns:x=\"urn:x\"><x:sheetData><x:row><x:c t=\"n\">"
    "<x:v>7</x:v></x:c></x:row></x:sheetData></x:worksheet>",
    "<worksheet/>",
};

// Many rows and a text longer than the scanner joins across a piece's end at once.
std::string LongSheet() {
  std::string rows;
  for (int r = 1; r <= 400; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>" +
            std::string(r == 200 ? 10000 : r % 37, 'a' + r % 26) + "</t></is></c><c s=\"1\"><v>" +
            std::to_string(r * 1.25) + "</v></c></row>";
  }
  return SheetXml(rows);
}

TEST(PlainXmlTest, ReadsTheCommonFormsAsExpatDoes) {
  std::vector<std::string> documents(std::begin(kAccepted), std::end(kAccepted));
  documents.push_back(LongSheet());
  for (const std::string& xml : documents) {
    ASSERT_TRUE(Accepts(xml)) << xml;
    // A comment after the root makes the scanner decline at the very end, so expat reads the
    // whole document again: the rows must not differ.
    Result<Rows> expat = Read(xml + "<!---->", 1 << 20);
    ASSERT_TRUE(expat.ok()) << expat.error().text() << "\n" << xml;
    for (size_t size : {size_t{1} << 20, size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4099},
                        size_t{6000}}) {
      ASSERT_TRUE(Accepts(xml, size)) << xml << ", pieces of " << size;
      Result<Rows> rows = Read(xml, size);
      ASSERT_TRUE(rows.ok()) << rows.error().text() << "\n" << xml;
      EXPECT_EQ(*rows, *expat) << xml << ", pieces of " << size;
    }
  }
}

TEST(PlainXmlTest, DeclinesWhatItDoesNotRead) {
  const std::string sheet = SheetXml(R"(<row><c t="inlineStr"><is><t>x</t></is></c></row>)");
  const std::string_view cell = "<t>x</t>";
  auto with_text = [&](std::string_view text) {
    std::string xml = sheet;
    return xml.replace(xml.find(cell), cell.size(), "<t>" + std::string(text) + "</t>");
  };
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"comment", with_text("a<!-- b -->")},
      {"CDATA", with_text("<![CDATA[a]]>")},
      {"processing instruction", with_text("<?pi x?>")},
      {"DOCTYPE", "<!DOCTYPE worksheet>" + sheet},
      {"carriage return", with_text("a\rb")},
      {"control character", with_text("a\x01")},
      {"bad UTF-8", with_text("a\xC3")},
      {"overlong UTF-8", with_text("\xC0\xAF")},
      {"not a character", with_text("\xEF\xBF\xBE")},
      {"]]> in text", with_text("a]]>b")},
      {"unknown entity", with_text("&nbsp;")},
      {"reference to NUL", with_text("&#0;")},
      {"reference to a surrogate", with_text("&#xD800;")},
      {"unfinished reference", with_text("&amp")},
      {"bare <", with_text("a < b")},
      {"reference in a value", SheetXml(R"(<row r="&#49;"/>)")},
      {"line feed in a value", SheetXml("<row r=\"1\n\"/>")},
      {"value without quotes", SheetXml("<row r=1/>")},
      {"attributes run together", SheetXml(R"(<c r="A1"t="s"/>)")},
      {"repeated attribute", SheetXml(R"(<row r="1" r="2"/>)")},
      {"name outside ASCII", SheetXml("<row/><ñ/>")},
      {"mismatched end tag", with_text("a</v>")},
      {"end tag with no element", sheet + "</worksheet>"},
      {"unclosed element", sheet.substr(0, sheet.size() - 12)},
      {"text after the root", sheet + "x"},
      {"second root", sheet + "<worksheet/>"},
      {"no root", "  "},
      {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10)},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + sheet},
      {"other version", "<?xml version=\"1.1\"?>" + sheet},
      {"declaration not first", " <?xml version=\"1.0\"?>" + sheet},
  };
  for (const auto& c : cases) {
    for (size_t size : {size_t{1} << 20, size_t{1}, size_t{3}}) {
      EXPECT_FALSE(Accepts(c.xml, size)) << c.name << ", pieces of " << size;
    }
  }
}

}  // namespace
}  // namespace tr::xlsx
