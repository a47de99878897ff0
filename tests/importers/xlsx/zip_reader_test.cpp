#include "importers/xlsx/zip_reader.h"

#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "importers/xlsx/xlsx_fixtures.h"
#include "support/library_text.h"

namespace tr::xlsx {
namespace {

using tr::testing::IsLibraryText;

// Overwrites the 32-bit little-endian field at `offset` after every occurrence of `signature`.
void PatchField(std::string* zip, std::string_view signature, size_t offset, uint32_t value) {
  for (size_t at = zip->find(signature); at != std::string::npos;
       at = zip->find(signature, at + 1)) {
    for (int i = 0; i < 4; ++i) (*zip)[at + offset + i] = static_cast<char>(value >> (8 * i));
  }
}

// Declares `size` as the uncompressed size in the local and central headers.
void DeclareSize(std::string* zip, uint32_t size) {
  PatchField(zip, std::string_view("PK\3\4", 4), 22, size);
  PatchField(zip, std::string_view("PK\1\2", 4), 24, size);
}

// Where the first entry's data starts: after its local header, name and extra field.
size_t DataOffset(const std::string& zip) {
  const auto u16 = [&zip](size_t at) {
    return static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8;
  };
  return 30 + u16(26) + u16(28);
}

TEST(ZipReaderTest, ReadsEntriesByNameInAnyLetterCase) {
  const std::string bytes = testing::ZipOf({{"xl/workbook.xml", "<workbook/>"}, {"a.txt", ""}});
  Result<ZipReader> zip = ZipReader::Open(bytes);
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  EXPECT_TRUE(zip->Has("xl/workbook.xml"));
  EXPECT_TRUE(zip->Has("XL/Workbook.xml"));
  EXPECT_FALSE(zip->Has("xl/styles.xml"));
  EXPECT_EQ(*zip->Read("XL/WORKBOOK.XML"), "<workbook/>");
  EXPECT_EQ(*zip->Read("a.txt"), "");
  Result<std::string> missing = zip->Read("xl/styles.xml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "zip entry xl/styles.xml is missing");
}

TEST(ZipReaderTest, RefusesEntriesThatLieOrAreTooLarge) {
  const std::string content(4000, 'x');
  const std::string good = testing::ZipOf({{"big.xml", content}});

  std::string huge = good;  // claims 1 GiB + 1 byte: refused before inflating anything
  DeclareSize(&huge, static_cast<uint32_t>(kMaxEntrySize + 1));
  std::string short_claim = good;  // inflates to more than it claims
  DeclareSize(&short_claim, 100);
  std::string corrupt = good;  // deflated data damaged
  corrupt[DataOffset(corrupt) + 5] ^= 0x55;

  const struct {
    const char* name;
    const std::string& bytes;
    const char* error;
  } cases[] = {
      {"over 1 GiB", huge,
       "zip entry big.xml inflates to 1073741825 bytes, over the limit of 1073741824 bytes"},
      {"more data than declared", short_claim,
       "zip entry big.xml: more data than the 100 bytes its header declares"},
      {"corrupt data", corrupt, "zip entry big.xml: {lib}"},  // zlib's words
  };
  for (const auto& c : cases) {
    Result<ZipReader> zip = ZipReader::Open(c.bytes);
    ASSERT_TRUE(zip.ok()) << c.name << ": " << zip.error().text();
    Result<std::string> read = zip->Read("big.xml");
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_THAT(read.error().text(), IsLibraryText(c.error)) << c.name;
  }
  Result<ZipReader> zip = ZipReader::Open(good);
  ASSERT_TRUE(zip.ok());
  EXPECT_EQ(*zip->Read("big.xml"), content);
}

// An entry over the reader's limit, or the limit of one read, is refused before any of it is
// inflated: damaged data would fail otherwise, and no piece reaches the sink.
TEST(ZipReaderTest, RefusesEntriesOverTheLimitBeforeInflating) {
  std::string bytes = testing::ZipOf({{"big.xml", std::string(4000, 'x')}});
  bytes[DataOffset(bytes) + 5] ^= 0x55;
  const char* error = "zip entry big.xml inflates to 4000 bytes, over the limit of 3999 bytes";

  Result<ZipReader> limited = ZipReader::Open(bytes, 3999);
  ASSERT_TRUE(limited.ok()) << limited.error().text();
  Result<std::string> read = limited->Read("big.xml");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), error);
  int pieces = 0;
  Status streamed = limited->ReadInPieces("big.xml", [&pieces](std::string_view) {
    ++pieces;
    return Ok();
  });
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().text(), error);
  EXPECT_EQ(pieces, 0);

  Result<ZipReader> zip = ZipReader::Open(bytes);
  ASSERT_TRUE(zip.ok());
  read = zip->Read("big.xml", 3999);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), error);
  // At the limit the entry is inflated, and the damage found.
  read = zip->Read("big.xml", 4000);
  ASSERT_FALSE(read.ok());
  EXPECT_THAT(read.error().text(), IsLibraryText("zip entry big.xml: {lib}"));
}

TEST(ZipReaderTest, ReadsInPiecesWithTheLimitsOfRead) {
  std::string content;  // digits that do not compress away: several pieces of inflated data
  for (uint32_t x = 1; content.size() < 300'000; x = x * 1103515245 + 12345) {
    content += std::to_string(x % 1000);
  }
  const std::string good = testing::ZipOf({{"big.xml", content}});
  std::string short_claim = good;
  DeclareSize(&short_claim, 100);
  std::string long_claim = good;
  DeclareSize(&long_claim, static_cast<uint32_t>(content.size() + 1));

  Result<ZipReader> zip = ZipReader::Open(good);
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  std::string joined;
  int pieces = 0;
  const auto collect = [&](std::string_view piece) {
    EXPECT_LE(piece.size(), 64u * 1024);
    joined.append(piece);
    ++pieces;
    return Ok();
  };
  ASSERT_TRUE(zip->ReadInPieces("BIG.xml", collect).ok());
  EXPECT_EQ(joined, content);
  EXPECT_GT(pieces, 1);

  // The sink's error stops the reading at once and comes back unchanged.
  pieces = 0;
  Status stopped = zip->ReadInPieces("big.xml", [&](std::string_view) {
    ++pieces;
    return Status(Errorf("sheet: bad"));
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().text(), "sheet: bad");
  EXPECT_EQ(pieces, 1);

  const struct {
    const char* name;
    const std::string& bytes;
    const char* entry;
    std::string error;
  } cases[] = {
      {"missing", good, "other.xml", "zip entry other.xml is missing"},
      {"more data than declared", short_claim, "big.xml",
       "zip entry big.xml: more data than the 100 bytes its header declares"},
      {"less data than declared", long_claim, "big.xml",
       fmt::format("zip entry big.xml: {} bytes instead of the {} its header declares",
                   content.size(), content.size() + 1)},
  };
  for (const auto& c : cases) {
    Result<ZipReader> reader = ZipReader::Open(c.bytes);
    ASSERT_TRUE(reader.ok()) << c.name;
    Status read = reader->ReadInPieces(c.entry, [](std::string_view) { return Ok(); });
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().text(), c.error) << c.name;
    Result<std::string> whole = reader->Read(c.entry);
    ASSERT_FALSE(whole.ok()) << c.name;
    EXPECT_EQ(whole.error().text(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tr::xlsx
