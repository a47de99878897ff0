// The streaming worksheet reader: the same rows whatever the pieces the XML arrives in, inline
// strings read exactly like shared strings, and input it must refuse.
#include "importers/xlsx/sheet_reader.h"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "importers/xlsx/shared_strings.h"
#include "importers/xlsx/xlsx_fixtures.h"
#include "importers/xlsx/xml_part.h"
#include "support/library_text.h"

namespace tr::xlsx {
namespace {

using testing::SheetXml;
using tr::testing::IsLibraryText;

// Style 1 shows two decimals; every other style is General.
const Styles& TestStyles() {
  static const Styles styles = *Styles::Parse(
      R"(<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="2"/></cellXfs></styleSheet>)",
      "styles.xml");
  return styles;
}

// A source that hands over `xml` in pieces of `piece_size` bytes.
PieceSource InPieces(std::string_view xml, size_t piece_size) {
  return [xml, piece_size](const PieceSink& sink) -> Status {
    for (size_t at = 0; at < xml.size(); at += piece_size) {
      if (Status taken = sink(xml.substr(at, piece_size)); !taken) return taken;
    }
    return Ok();
  };
}

// Reads `xml` handed over in pieces of `piece_size` bytes.
Result<Rows> ReadInPieces(std::string_view xml, size_t piece_size,
                          const std::vector<std::string>& shared_strings = {}) {
  return ReadSheetRows(InPieces(xml, piece_size), "sheet.xml",
                       {shared_strings, TestStyles(), false});
}

// The piece sizes every test reads with: whole, then pieces that split every token somewhere.
const size_t kPieceSizes[] = {1 << 20, 1, 2, 3, 4, 5, 6, 7};

// ASCII text as UTF-16LE with its byte order mark.
std::string Utf16(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += {c, '\0'};
  return out;
}

TEST(SheetReaderTest, ReadsTheSameInPiecesOfAnySize) {
  // Character references, CDATA, comments and runs in the middle of texts; names with a prefix;
  // rows and cells without "r"; a text longer than any piece.
  const std::string ascii_rows =
      R"(<row><c t="inlineStr"><is><t>C&#243;digo &amp; &#x1F600;</t></is></c>)"
      R"(<c s="1"><v><![CDATA[2.5]]></v></c><c t="s"><v>1</v></c></row>)"
      R"(<x:row r="3" xmlns:x="urn:x"><x:c r="B3" t="inlineStr"><x:is><x:r><x:t>Pre</x:t></x:r>)"
      R"(<x:r><x:rPr/><x:t>cio</x:t></x:r><x:rPh><x:t>no</x:t></x:rPh></x:is></x:c>)"
      R"(<c t="inlineStr"><is><t>a<!-- note -->b<![CDATA[<c>]]></t></is></c>)"
      R"(<c t="inlineStr"><is><t xml:space="preserve">  </t></is></c>)"
      R"(<c t="inlineStr"><is><t>&#32;<?pi x?></t></is></c></x:row>)"
      R"(<row><c t="str"><v>)" +
      std::string(300, 'z') + R"(</v></c></row>)";
  const std::string utf8_rows =
      R"(<row r="5"><c r="A5" t="inlineStr"><is><t>螺丝 ñ 😀</t></is></c></row>)";
  const Rows ascii_expected = {{"Código & 😀", "2.50", "shared"},
                               {},
                               {"", "Precio", "ab<c>", "  ", " "},
                               {std::string(300, 'z')}};
  Rows utf8_expected = ascii_expected;
  utf8_expected.push_back({"螺丝 ñ 😀"});
  const struct {
    const char* name;
    std::string xml;
    const Rows& expected;
  } cases[] = {
      {"UTF-8 with declaration and byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
           SheetXml(ascii_rows + utf8_rows),
       utf8_expected},
      {"UTF-16", Utf16(SheetXml(ascii_rows)), ascii_expected},
  };
  const std::vector<std::string> strings = {"unused", "shared"};
  for (const auto& c : cases) {
    for (size_t size : kPieceSizes) {
      Result<Rows> rows = ReadInPieces(c.xml, size, strings);
      ASSERT_TRUE(rows.ok()) << c.name << ", pieces of " << size << ": " << rows.error().text();
      EXPECT_EQ(*rows, c.expected) << c.name << ", pieces of " << size;
    }
  }
}

// An inline string (<is>) must read exactly like the same string item in the shared string table
// (<si>), and both as a DOM reader (pugixml) reads the item: its <t> and first run texts joined,
// <rPh> left out, whitespace-only text kept only where the DOM keeps it, escapes decoded. Comments,
// CDATA and processing instructions make both readers fall back to expat.
TEST(SheetReaderTest, InlineStringsReadLikeSharedStrings) {
  const struct {
    const char* item;
    const char* text;
  } cases[] = {
      {"<t>plain</t>", "plain"},
      {"<t>  </t>", "  "},
      {"<t>\n</t>", "\n"},
      {"<t> a </t>", " a "},
      {"<t>  <!--c--></t>", ""},
      {"<t><!--c-->  </t>", "  "},
      {"<t>a<!--c-->  </t>", "a  "},
      {"<t>a<!--1-->b<!--2-->  </t>", "ab"},
      {"<t>a<b>hidden</b>c</t>", "ac"},
      {"<t>a<b/>  </t>", "a"},
      {"<t><![CDATA[x]]>  </t>", "x"},
      {"<t>  <![CDATA[ ]]></t>", " "},
      {"<t><![CDATA[]]> </t>", ""},
      {"<t>&#32;<!--c--></t>", " "},
      {"<t> &#10; <!--c--></t>", " \n "},
      {"<t>_x0041__x000D_</t>", "A\r"},
      {"<t>a</t>\n  <t>b</t>", "ab"},
      {"<r><t>a</t><t>ignored</t></r><r><rPr><b/></rPr> <t>c</t></r>", "ac"},
      {"<t>a</t><rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh><phoneticPr fontId=\"1\"/>", "a"},
      {"<r><rPh><t>x</t></rPh></r><x:t xmlns:x=\"urn:x\">y</x:t>", "y"},
  };
  for (const auto& c : cases) {
    const std::string table = std::string("<sst><si>") + c.item + "</si></sst>";
    for (size_t size : kPieceSizes) {
      Result<std::vector<std::string>> shared =
          ReadSharedStrings(InPieces(table, size), "sharedStrings.xml", {});
      ASSERT_TRUE(shared.ok()) << c.item << ": " << shared.error().text();
      EXPECT_EQ(*shared, std::vector<std::string>{c.text}) << c.item << ", pieces of " << size;
    }
    const std::vector<std::string> shared = {c.text};
    const std::string sheet = SheetXml(std::string(R"(<row><c t="inlineStr"><is>)") + c.item +
                                       R"(</is></c>)" + R"(<c t="s"><v>0</v></c></row>)");
    for (size_t size : kPieceSizes) {
      Result<Rows> rows = ReadInPieces(sheet, size, shared);
      ASSERT_TRUE(rows.ok()) << c.item << ": " << rows.error().text();
      const Rows expected = *c.text == '\0' ? Rows{} : Rows{{c.text, c.text}};
      EXPECT_EQ(*rows, expected) << c.item << ", pieces of " << size;
    }
  }
}

TEST(SheetReaderTest, ReadsCellsOnlyWhereTheyBelong) {
  const struct {
    const char* name;
    std::string rows_xml;
    Rows expected;
  } cases[] = {
      {"value split by CDATA and a comment",
       "<row><c><v>1<![CDATA[2]]><!--c-->3</v></c></row>",
       {{"123"}}},
      {"blank before CDATA dropped", "<row><c s=\"1\"><v> <![CDATA[4]]></v></c></row>", {{"4.00"}}},
      {"the last <v> and <is> count",
       "<row><c><v>1</v><v>2</v></c><c t=\"inlineStr\"><is><t>a</t></is><is><t>b</t></is></c>"
       "</row>",
       {{"2", "b"}}},
      {"formula and nested elements are not the value",
       "<row><c t=\"str\"><f>A1</f><v>x<y>hidden</y></v></c></row>",
       {{"x"}}},
      {"cells outside a row, rows outside sheetData",
       "<c><v>9</v></c><row><x><c><v>9</v></c></x><c r=\"B1\"><v>1</v></c></row>",
       {{"", "1"}}},
      {"only the first sheetData",
       "<row><c><v>1</v></c></row></sheetData><sheetData><row><c><v>2</v></c></row>",
       {{"1"}}},
      {"rows without r after a numbered row",
       "<row r=\"2\"><c r=\"C2\"><v>1</v></c></row><row><c><v>2</v></c><c><v>3</v></c></row>",
       {{}, {"", "", "1"}, {"2", "3"}}},
  };
  for (const auto& c : cases) {
    for (size_t size : kPieceSizes) {
      Result<Rows> rows = ReadInPieces(SheetXml(c.rows_xml), size);
      ASSERT_TRUE(rows.ok()) << c.name << ": " << rows.error().text();
      EXPECT_EQ(*rows, c.expected) << c.name << ", pieces of " << size;
    }
  }
}

TEST(SheetReaderTest, RefusesWithTheCause) {
  std::string deep = "<a>";
  for (int i = 0; i < 300; ++i) deep += "<x>";
  const struct {
    const char* name;
    std::string xml;
    const char* error;
  } cases[] = {
      {"entity declarations",
       R"(<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>)" +
           SheetXml(R"(<row><c t="str"><v>&b;&b;&b;&b;</v></c></row>)"),
       "sheet.xml: DOCTYPE is not allowed"},
      {"external DOCTYPE", "<!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">" + SheetXml(""),
       "sheet.xml: DOCTYPE is not allowed"},
      {"undefined entity", SheetXml("<row><c t=\"str\"><v>&nbsp;</v></c></row>"),
       "sheet.xml: malformed XML at byte {n}: {lib}"},
      {"unclosed element", SheetXml("<row><c>"), "sheet.xml: malformed XML at byte {n}: {lib}"},
      {"nothing after the root", SheetXml("") + "<worksheet/>",
       "sheet.xml: malformed XML at byte {n}: {lib}"},
      {"empty part", "", "sheet.xml: malformed XML at byte 0: {lib}"},
      {"nested too deep", deep, "sheet.xml: XML nested deeper than 256 levels"},
      {"error after rows", SheetXml("<row><c><v>1</v></c></row><row r=\"0\"/>"),
       "sheet.xml: row number \"0\" is invalid or beyond 1048576"},
  };
  for (const auto& c : cases) {
    for (size_t size : kPieceSizes) {
      Result<Rows> rows = ReadInPieces(c.xml, size);
      ASSERT_FALSE(rows.ok()) << c.name << ", pieces of " << size;
      EXPECT_THAT(rows.error().text(), IsLibraryText(c.error)) << c.name << ", pieces of " << size;
    }
  }
}

TEST(SheetReaderTest, MalformedXmlNeverShowsANegativeOffset) {
  // expat reports an error before the first byte as -1 or 0 depending on its patch level.
  EXPECT_EQ(MalformedXml("sheet.xml", -1, "no element found").text(),
            "sheet.xml: malformed XML at byte 0: no element found");
  EXPECT_EQ(MalformedXml("sheet.xml", 0, "x").text(), "sheet.xml: malformed XML at byte 0: x");
  EXPECT_EQ(MalformedXml("a.xml", 98, "mismatched tag").text(),
            "a.xml: malformed XML at byte 98: mismatched tag");
}

TEST(SheetReaderTest, StopsTheSourceAtTheFirstError) {
  // The reader's error ends the reading: no further piece is asked for.
  const std::string bad = SheetXml("<row r=\"x\"/>") + std::string(1000, ' ');
  int pieces = 0;
  const PieceSource source = [&](const PieceSink& sink) -> Status {
    for (size_t at = 0; at < bad.size(); at += 10) {
      ++pieces;
      if (Status taken = sink(std::string_view(bad).substr(at, 10)); !taken) return taken;
    }
    return Ok();
  };
  const std::vector<std::string> strings;
  Result<Rows> rows = ReadSheetRows(source, "sheet.xml", {strings, TestStyles(), false});
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().text(), "sheet.xml: row number \"x\" is invalid or beyond 1048576");
  EXPECT_LT(pieces, 12);

  // The source's own error comes back unchanged, even after well-formed pieces.
  const PieceSource failing = [](const PieceSink& sink) -> Status {
    if (Status taken = sink("<worksheet><sheetData>"); !taken) return taken;
    return Errorf("zip entry sheet.xml: CRC error");
  };
  rows = ReadSheetRows(failing, "sheet.xml", {strings, TestStyles(), false});
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().text(), "zip entry sheet.xml: CRC error");
}

}  // namespace
}  // namespace tr::xlsx
