#include "importers/picture/picture_file.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "importers/picture/picture_fixtures.h"
#include "support/library_text.h"

namespace tr {
namespace {

namespace fs = std::filesystem;
using test::ReadFileOr;
using test::ScratchDir;
using tr::testing::GoErrnoText;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PicturePathTest, TrimsTheBarcodeAndRefusesPathTricks) {
  struct {
    std::string barcode;
    std::string path;  // empty: refused
  } cases[] = {
      {"8410000123", "images/8410000123.jpg"},
      {" 12 ", "images/12.jpg"},
      {"\t\xe3\x80\x80"
       "AB\xc2\xa0\n",
       "images/AB.jpg"},  // ideographic and no-break spaces
      {"A B", "images/A B.jpg"},
      {"..x", "images/..x.jpg"},
      {"x..", "images/x...jpg"},
      {"中文", "images/中文.jpg"},
      {"", ""},
      {" \t ", ""},
      {".", ""},
      {"..", ""},
      {" .. ", ""},
      {"../x", ""},
      {"a/b", ""},
      {"/etc/passwd", ""},
      {"a\\b", ""},
      {"..\\x", ""},
      {std::string("a\0b", 3), ""},
  };
  for (const auto& c : cases) {
    Result<std::string> got = PicturePath("./images/", c.barcode);
    if (c.path.empty()) {
      EXPECT_FALSE(got.ok()) << "barcode '" << c.barcode << "' gave " << *got;
    } else {
      ASSERT_TRUE(got.ok()) << c.barcode << ": " << got.error().text();
      EXPECT_EQ(*got, c.path);
    }
  }
  EXPECT_EQ(PicturePath("images", "../x").error().text(), "条码不能用作文件名: \"../x\"");
  EXPECT_EQ(PictureFileName(" 12 "), "12.jpg");
}

class WritePictureFileTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  std::string dir_ = scratch_ / "images";
  void SetUp() override { fs::create_directory(dir_); }
};

TEST_F(WritePictureFileTest, ReplacesAnOlderFileWhole) {
  test::WriteFile(dir_ + "/12.jpg", std::string(1000, 'A'));
  ASSERT_TRUE(WritePictureFile(dir_, " 12 ", "new").ok());
  EXPECT_EQ(ReadFileOr(dir_ + "/12.jpg"), "new");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"12.jpg"});  // no temporary file left
}

TEST_F(WritePictureFileTest, RefusedBarcodesWriteNothing) {
  for (const char* barcode : {"../x", "a/b", "..", ""}) {
    Status got = WritePictureFile(dir_, barcode, "bytes");
    ASSERT_FALSE(got.ok()) << barcode;
    EXPECT_TRUE(got.error().text().starts_with("创建输出文件失败: 条码不能用作文件名: "))
        << got.error().text();
  }
  EXPECT_EQ(Entries(scratch_.path()), std::vector<std::string>{"images"});
  EXPECT_TRUE(Entries(dir_).empty());
}

TEST_F(WritePictureFileTest, MissingDirectoryIsACreateError) {
  Status got = WritePictureFile(scratch_ / "none", "1", "bytes");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "创建输出文件失败: open " + scratch_ / "none/1.jpg" + ": " + GoErrnoText(ENOENT));
}

// Writers of the same barcode take turns and replace the file whole, so a reader only ever
// finds one of the complete contents.
TEST_F(WritePictureFileTest, ConcurrentWritersNeverMix) {
  const std::string small(300, 's');
  const std::string large(200'000, 'L');
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      std::string seen = ReadFileOr(dir_ + "/SAME.jpg");
      if (seen != "<missing>") {
        ++reads;
        if (seen != small && seen != large) ++torn;
      }
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 30; ++i) {
        if (!WritePictureFile(dir_, "SAME", (i + w) % 2 ? small : large).ok()) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  std::string last = ReadFileOr(dir_ + "/SAME.jpg");
  EXPECT_TRUE(last == small || last == large);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"SAME.jpg"});
}

}  // namespace
}  // namespace tr
