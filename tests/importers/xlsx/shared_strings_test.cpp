// The streamed shared string table: which items count and in what order, whatever the pieces and
// whichever parser reads them, and what it refuses. How one item's text reads is checked with the
// inline strings in sheet_reader_test.cpp.
#include "importers/xlsx/shared_strings.h"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/library_text.h"

namespace tr::xlsx {
namespace {

using Strings = std::vector<std::string>;
using tr::testing::IsLibraryText;

// Reads `xml` handed over in pieces of `piece_size` bytes; counts the pieces asked for.
Result<Strings> ReadInPieces(std::string_view xml, size_t piece_size, const Limits& limits = {},
                             int* pieces = nullptr) {
  const PieceSource source = [&](const PieceSink& sink) -> Status {
    for (size_t at = 0; at < xml.size(); at += piece_size) {
      if (pieces != nullptr) ++*pieces;
      if (Status taken = sink(xml.substr(at, piece_size)); !taken) return taken;
    }
    return Ok();
  };
  return ReadSharedStrings(source, "sharedStrings.xml", limits);
}

const size_t kPieceSizes[] = {1 << 20, 1, 2, 3, 5, 7};

// ASCII text as UTF-16LE with its byte order mark.
std::string Utf16(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += {c, '\0'};
  return out;
}

TEST(SharedStringsTest, ReadsTheItemsOfTheRootInOrder) {
  const std::string items =
      R"(<si><t>a</t></si><si/><si><r><t>b</t></r><r><t>c</t></r></si>)"
      R"(<extLst><si><t>not an item of the root</t></si></extLst>)"
      R"(<x:si xmlns:x="urn:x"><x:t>d</x:t><si><t>nested item</t></si></x:si>)"
      R"(<si><t>e &amp; &#x1F600;</t></si>)";
  const Strings expected = {"a", "", "bc", "d", "e & 😀"};
  const struct {
    const char* name;
    std::string xml;
    Strings expected;
  } cases[] = {
      {"plain", "<sst count=\"5\">" + items + "</sst>", expected},
      {"declaration and byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst>" + items + "</sst>",
       expected},
      {"comment between items (read by expat)", "<sst><!-- x -->" + items + "</sst>", expected},
      {"UTF-16 (read by expat)", Utf16("<sst>" + items + "</sst>"), expected},
      {"no items", "<sst count=\"0\"/>", {}},
  };
  for (const auto& c : cases) {
    for (size_t size : kPieceSizes) {
      Result<Strings> strings = ReadInPieces(c.xml, size);
      ASSERT_TRUE(strings.ok()) << c.name << ", pieces of " << size << ": "
                                << strings.error().text();
      EXPECT_EQ(*strings, c.expected) << c.name << ", pieces of " << size;
    }
  }
}

TEST(SharedStringsTest, RefusesWithTheCause) {
  std::string deep = "<sst><si>";
  for (int i = 0; i < 300; ++i) deep += "<t>";
  std::string tiny_items = "<sst>";  // 200 strings: 6400 bytes of slots
  for (int i = 0; i < 200; ++i) tiny_items += "<si><t>a</t></si>";
  tiny_items += "</sst>";
  const Limits small{4096};
  const struct {
    const char* name;
    std::string xml;
    Limits limits;
    const char* error;
  } cases[] = {
      {"DOCTYPE",
       R"(<!DOCTYPE sst [<!ENTITY a "aaaa">]><sst><si><t>&a;</t></si></sst>)",
       {},
       "sharedStrings.xml: DOCTYPE is not allowed"},
      {"malformed",
       "<sst><si><t>a</si></sst>",
       {},
       "sharedStrings.xml: malformed XML at byte {n}: {lib}"},
      {"empty part", "", {}, "sharedStrings.xml: malformed XML at byte 0: {lib}"},
      {"nested too deep", deep, {}, "sharedStrings.xml: XML nested deeper than 256 levels"},
      {"many small strings", tiny_items, small,
       "sharedStrings.xml: the shared strings would need more than 4096 bytes"},
      {"one long string", "<sst><si><t>" + std::string(5000, 'a') + "</t></si></sst>", small,
       "sharedStrings.xml: the shared strings would need more than 4096 bytes"},
  };
  for (const auto& c : cases) {
    for (size_t size : kPieceSizes) {
      Result<Strings> strings = ReadInPieces(c.xml, size, c.limits);
      ASSERT_FALSE(strings.ok()) << c.name << ", pieces of " << size;
      EXPECT_THAT(strings.error().text(), IsLibraryText(c.error))
          << c.name << ", pieces of " << size;
    }
  }
}

TEST(SharedStringsTest, CountsTextsAndSlotsAgainstTheLimit) {
  const Limits small{4096};
  // 16 strings of 100 bytes: 512 bytes of slots and 16 * 101 of text fit...
  std::string fits = "<sst>";
  for (int i = 0; i < 16; ++i) fits += "<si><t>" + std::string(100, 'a' + i) + "</t></si>";
  Result<Strings> strings = ReadInPieces(fits + "</sst>", 64, small);
  ASSERT_TRUE(strings.ok()) << strings.error().text();
  ASSERT_EQ(strings->size(), 16u);
  EXPECT_EQ(strings->back(), std::string(100, 'p'));

  // ... but not 1000: the reading stops soon after the limit is passed (about 30 strings in),
  // long before the end.
  std::string over = "<sst>";
  for (int i = 0; i < 1000; ++i) over += "<si><t>" + std::string(100, 'a') + "</t></si>";
  int pieces = 0;
  strings = ReadInPieces(over + "</sst>", 64, small, &pieces);
  ASSERT_FALSE(strings.ok());
  EXPECT_EQ(strings.error().text(),
            "sharedStrings.xml: the shared strings would need more than 4096 bytes");
  EXPECT_LT(pieces, 80);
}

}  // namespace
}  // namespace tr::xlsx
