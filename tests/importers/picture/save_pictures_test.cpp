#include "importers/picture/save_pictures.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "importers/fetch/http_get.h"
#include "importers/picture/decode_picture.h"
#include "importers/picture/picture_fixtures.h"
#include "support/fixture_server.h"
#include "support/held_answers.h"
#include "support/library_text.h"
#include "util/caught.h"

namespace tr {
namespace {

using test::ReadFileOr;
using tr::testing::IsLibraryText;

class SavePicturesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir_); }

  // Runs the jobs; the outcome text of each job ("" for success), each reported exactly once.
  std::vector<std::string> Run(const std::vector<PictureJob>& jobs) {
    std::vector<std::string> outcome(jobs.size(), "<not reported>");
    std::vector<int> reports(jobs.size(), 0);
    Status batch = SavePictures(jobs, dir_, kLimits, [&](std::size_t job, const Status& status) {
      ++reports.at(job);
      outcome[job] = status.ok() ? "" : status.error().text();
    });
    EXPECT_TRUE(batch.ok()) << batch.error().text();
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(reports[i], 1) << "job " << i;
    return outcome;
  }

  // The names in the picture directory, temporary files included.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static constexpr PictureBatchLimits kLimits{
      .fetch = {.timeout = std::chrono::seconds(30), .max_bytes = 20 << 20}};

  // "WxH" of the picture file of a barcode, or what went wrong reading it.
  std::string SizeOf(const std::string& name) {
    std::string bytes = ReadFileOr(dir_ + "/" + name);
    if (!bytes.starts_with("\xff\xd8")) return "not a jpeg: " + bytes.substr(0, 20);
    Result<Image> image = DecodePicture(bytes);
    return image.ok() ? fmt::format("{}x{}", image->width, image->height) : image.error().text();
  }

  test::FixtureServer server_;
  test::ScratchDir scratch_;
  std::string dir_ = scratch_ / "images";
};

TEST_F(SavePicturesTest, StoresEachPictureOrReportsWhyNot) {
  server_.Serve("/a.png", 200, "image/png", test::SolidPng(4, 3, {255, 0, 0}));
  server_.Serve(
      "/b.gif", 200, "image/gif",
      test::MakeGif(5, 2, {{0, 0, 255}},
                    {{.width = 5, .height = 2, .indices = std::vector<std::uint8_t>(10)}}));
  server_.Serve("/c.jpg", 200, "image/jpeg", test::SolidJpeg(8, 8, {0, 200, 0}));
  server_.Serve("/gone", 404, "text/plain", "gone");
  server_.Serve("/page.html", 200, "text/html", "<html></html>");
  server_.Serve("/endless", {.endless = true});
  test::WriteFile(dir_ + "/OLD.jpg", "older picture");

  std::vector<PictureJob> jobs = {
      {server_.Url("/a.png"), " P1 "},
      {server_.Url("/b.gif"), "G1"},
      {server_.Url("/c.jpg"), "J1"},
      {server_.Url("/gone"), "OLD"},
      {server_.Url("/page.html"), "H1"},
      {server_.Url("/a.png"), "../x"},
      {"http://127.0.0.1:1/refused.png", "R1"},
      {server_.Url("/endless"), "E1"},
      {server_.Url("/a.png"), "DUP"},
      {server_.Url("/c.jpg"), "DUP"},
  };
  std::vector<std::string> got = Run(jobs);
  EXPECT_EQ(got[0], "");
  EXPECT_EQ(got[1], "");
  EXPECT_EQ(got[2], "");
  EXPECT_EQ(got[3], "下载图片失败，状态码: 404");
  EXPECT_EQ(got[4], "解码图片失败: image: unknown format");
  EXPECT_EQ(got[5], "创建输出文件失败: 条码不能用作文件名: \"../x\"");
  EXPECT_THAT(got[6], IsLibraryText("下载图片失败: {lib}"));
  EXPECT_EQ(got[7], std::string("下载图片失败: ") + kBodyTooLarge);
  EXPECT_EQ(got[8], "");
  EXPECT_EQ(got[9], "");

  EXPECT_EQ(SizeOf("P1.jpg"), "4x3");
  EXPECT_EQ(SizeOf("G1.jpg"), "5x2");
  EXPECT_EQ(SizeOf("J1.jpg"), "8x8");
  EXPECT_EQ(ReadFileOr(dir_ + "/OLD.jpg"), "older picture");
  EXPECT_EQ(ReadFileOr(dir_ + "/H1.jpg"), "<missing>");
  EXPECT_EQ(ReadFileOr(scratch_ / "x.jpg"), "<missing>");
  std::string dup = SizeOf("DUP.jpg");
  EXPECT_TRUE(dup == "4x3" || dup == "8x8") << dup;
  EXPECT_EQ(server_.Requests("/a.png"), 2);  // the refused barcode was never downloaded
}

// The answers are held until a hundred downloads are asked for at once (and a little longer, for
// a 101st to show itself): they run side by side, never more than a hundred.
TEST_F(SavePicturesTest, DownloadsAtMostAHundredAtOnce) {
  test::FixtureServer gate_server;
  test::CountGate gate(100, std::chrono::milliseconds(50));
  gate_server.Serve("/slow.png",
                    {.body = test::SolidPng(2, 2, {9, 9, 9}), .before_answer = gate.Step()});
  std::vector<PictureJob> jobs;
  for (int i = 0; i < 150; ++i)
    jobs.push_back({gate_server.Url(fmt::format("/slow.png?n={}", i)), fmt::format("B{}", i)});
  std::vector<std::string> got = Run(jobs);
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(got[i], "") << i;
    EXPECT_EQ(SizeOf(fmt::format("B{}.jpg", i)), "2x2") << i;
  }
  EXPECT_EQ(gate_server.Requests("/slow.png"), 150);
  EXPECT_EQ(gate_server.MaxInFlight(), 100);
}

// A batch is kept or refused whole: when its downloads together pass the bound, or the work on a
// worker thread throws, the call fails, nothing is reported and no file of the batch is left
// (an older picture stays as it was).
TEST_F(SavePicturesTest, ABatchRefusedWholeLeavesNoFile) {
  server_.Serve("/a.png", 200, "image/png", test::SolidPng(4, 3, {255, 0, 0}));
  server_.Serve("/endless", {.endless = true});
  test::WriteFile(dir_ + "/OLD.jpg", "older picture");
  std::vector<PictureJob> jobs;
  for (int i = 0; i < 20; ++i) jobs.push_back({server_.Url("/a.png"), fmt::format("A{}", i)});
  const PictureBatchLimits two_mib{.fetch = kLimits.fetch, .max_total_bytes = 2 << 20};
  int reports = 0;
  auto count = [&](std::size_t, const Status&) { ++reports; };

  // Each endless picture stays under its own 20 MiB; together they pass the 2 MiB bound.
  std::vector<PictureJob> large = jobs;
  for (int i = 0; i < 3; ++i) large.push_back({server_.Url("/endless"), fmt::format("E{}", i)});
  Status refused = SavePictures(large, dir_, two_mib, count);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "图片总大小超过上限 2 MiB");
  EXPECT_EQ(reports, 0);
  EXPECT_THAT(Files(), ::testing::ElementsAre("OLD.jpg"));

  // The work of a worker thread throws (an allocation that fails on a hostile picture, say).
  SetCaughtStepForTesting([](std::string_view work) {
    if (work == "处理图片") throw std::bad_alloc();
  });
  Status failed = SavePictures(jobs, dir_, two_mib, count);
  SetCaughtStepForTesting(nullptr);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "处理图片: 内存不足");
  EXPECT_EQ(reports, 0);
  EXPECT_THAT(Files(), ::testing::ElementsAre("OLD.jpg"));

  // The same batch within the bound is kept.
  EXPECT_TRUE(SavePictures(jobs, dir_, two_mib, count).ok());
  EXPECT_EQ(reports, 20);
  EXPECT_EQ(Files().size(), 21u);
}

TEST_F(SavePicturesTest, NothingToDoReturnsAtOnce) {
  EXPECT_TRUE(Run({}).empty());
}

}  // namespace
}  // namespace tr
