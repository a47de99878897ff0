#include "importers/csv/gbk_decoder.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/csv/gbk_fixture.h"

namespace tr {
namespace {

constexpr char kBad[] = "\xEF\xBF\xBD";  // U+FFFD

// Decodes `bytes` fed in pieces that end at the given offsets (the rest goes in one last piece).
std::string Decode(GbkDecoder* decoder, const std::string& bytes,
                   const std::vector<size_t>& cuts = {}) {
  std::string out;
  size_t from = 0;
  for (size_t cut : cuts) {
    decoder->Feed(std::string_view(bytes).substr(from, cut - from), &out);
    from = cut;
  }
  decoder->Feed(std::string_view(bytes).substr(from), &out);
  decoder->Finish(&out);
  return out;
}

std::string Decode(const std::string& bytes, const std::vector<size_t>& cuts = {}) {
  GbkDecoder decoder = std::move(GbkDecoder::Open().value());
  return Decode(&decoder, bytes, cuts);
}

// Random bytes in the shapes that matter to the decoder, each shape a run of byte ranges.
std::string RandomGbkBytes(std::mt19937* rng, size_t shapes) {
  struct Range {
    int lo, hi;
  };
  static const std::vector<std::vector<Range>> kShapes = {
      {{0x00, 0x7F}},                                        // ASCII
      {{'0', '9'}},                                          // digits make four-byte characters
      {{0x81, 0xFE}, {0x40, 0xFE}},                          // two-byte code, assigned or not
      {{0xB0, 0xF7}, {0xA1, 0xFE}},                          // hanzi
      {{0x81, 0x84}, {'0', '9'}, {0x81, 0xFE}, {'0', '9'}},  // four-byte code
      {{0x80, 0x80}},                                        // €
      {{0x81, 0xFE}},                                        // lone lead byte
      {{0x40, 0xFF}},                                        // lone trail byte, 0xFF
  };
  std::string bytes;
  for (size_t i = 0; i < shapes; ++i) {
    for (Range r : kShapes[(*rng)() % kShapes.size()]) {
      bytes += static_cast<char>(r.lo + (*rng)() % (r.hi - r.lo + 1));
    }
  }
  return bytes;
}

// Random offsets in (0, size), ascending, for feeding `size` bytes in pieces.
std::vector<size_t> RandomCuts(std::mt19937* rng, size_t size, size_t count) {
  std::vector<size_t> cuts;
  for (size_t i = 0; i < count && size > 1; ++i) cuts.push_back(1 + (*rng)() % (size - 1));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

TEST(GbkDecoderTest, DecodesWholeAndInEveryPieceSplit) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"ascii", "abc,123\r\n", "abc,123\r\n"},
      {"two-byte", test::ToGbk("货号,条码"), "货号,条码"},
      {"four-byte GB18030", test::ToGbk("Niño ¿qué?"), "Niño ¿qué?"},
      {"euro both ways", "\x80|" + test::ToGbk("€"), "€|€"},
      {"byte that starts nothing",
       "a\xFF"
       "b",
       std::string("a") + kBad + "b"},
      {"lead byte before ASCII keeps the ASCII", "\x81 x", std::string(kBad) + " x"},
      {"lead byte before bad trail eats both",
       "\x81\xFF"
       "z",
       std::string(kBad) + "z"},
      {"dangling lead at end", test::ToGbk("中") + "\xD6", "中" + std::string(kBad)},
      {"unfinished four-byte at end", "x\x81\x30", std::string("x") + kBad + "0"},
      {"unfinished four-byte, three bytes", "\x81\x30\x81", std::string(kBad) + "0" + kBad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.utf8) << c.name;
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < c.bytes.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(Decode(c.bytes, every_byte), c.utf8) << c.name << " byte by byte";
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(Decode(c.bytes, {cut}), c.utf8) << c.name << " cut at " << cut;
    }
  }
}

TEST(GbkDecoderTest, DecoderIsReusableAfterFinish) {
  GbkDecoder decoder = std::move(GbkDecoder::Open().value());
  std::string out;
  decoder.Feed("\xD6", &out);
  decoder.Finish(&out);
  decoder.Feed(test::ToGbk("好"), &out);
  decoder.Finish(&out);
  EXPECT_EQ(out, std::string(kBad) + "好");
}

TEST(GbkDecoderTest, TableMatchesIconvOnRandomBytes) {
  GbkDecoder fast = std::move(GbkDecoder::Open().value());
  GbkDecoder iconv_only = std::move(GbkDecoder::OpenIconvOnly().value());
  std::mt19937 rng(20240611);
  for (int i = 0; i < 4000; ++i) {
    std::string bytes = RandomGbkBytes(&rng, rng() % 24);
    std::string want = Decode(&iconv_only, bytes);
    ASSERT_EQ(Decode(&fast, bytes), want) << "case " << i;
    std::vector<size_t> cuts = RandomCuts(&rng, bytes.size(), 1 + rng() % 4);
    ASSERT_EQ(Decode(&fast, bytes, cuts), want) << "case " << i << " in pieces";
  }
  // Long enough to cross the decoder's output blocks, with characters cut at the block edges.
  std::string bytes = RandomGbkBytes(&rng, 60000);
  std::string want = Decode(&iconv_only, bytes);
  EXPECT_EQ(Decode(&fast, bytes), want);
  EXPECT_EQ(Decode(&fast, bytes, RandomCuts(&rng, bytes.size(), 20)), want);
}

}  // namespace
}  // namespace tr
