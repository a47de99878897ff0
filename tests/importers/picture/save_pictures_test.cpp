#include "importers/picture/save_pictures.h"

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
    SavePictures(jobs, dir_, [&](std::size_t job, const Status& status) {
      ++reports.at(job);
      outcome[job] = status.ok() ? "" : status.error().text();
    });
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(reports[i], 1) << "job " << i;
    return outcome;
  }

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

TEST_F(SavePicturesTest, NothingToDoReturnsAtOnce) {
  EXPECT_TRUE(Run({}).empty());
}

}  // namespace
}  // namespace tr
