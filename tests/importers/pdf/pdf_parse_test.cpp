#include "importers/pdf/pdf_parse.h"

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "importers/pdf/pdf_fixture.h"
#include "log/process_log.h"
#include "util/caught.h"

namespace tr {
namespace {

using pdftest::FixturePage;
using pdftest::MakePdf;

const char kHeader[] = "Articulo|Caja|Uds|Precio|Dto1|Dto2|Dto3|Neto|Cant|Importe";

std::string Summary(const ExcelData& r) {
  return fmt::format("p{} {} / {} / {} / {} / {} / {} / {} / {} / {}", r.PageIndex, r.UserCode,
                     r.Barcode, r.ProductName, r.UnitPrice, r.Discount, r.FinalPrice, r.Quantity,
                     r.SubTotal, r.ImgPath);
}

const std::vector<std::string> kPictureLines = {"页面高度: 595.00",    "图片位置跟踪器处理页面",
                                                "开始处理页面图片...", "尝试提取页面图片...",
                                                "图片提取完成",        "图片处理完成"};

TEST(PdfParseTest, RowsOfAllPagesAndTheLogLines) {
  std::string pdf = MakePdf({
      {"ALBARAN", "Nº 000123", kHeader, "A1001|1|x|2.50|10|10|0|2.03| 4 |8.10", "84123456789011",
       "TAZA CERAMICA 1", "B2002|2|x|1.5 |50|50|50|0.19|10|1.90", "a|b|c|d|e|f|g|h|i",
       "84000000000022"},
      {kHeader, "84999999999999", "CONTINUA X", "C3003|1|x|7|10|5|0|5.99|1|5.99", "ESPAÑOLÑ"},
  });
  plog::Capture capture;
  Result<std::vector<ExcelData>> rows = ParseDeliveryNote(pdf);
  ASSERT_TRUE(rows.ok()) << rows.error().text();

  std::vector<std::string> got;
  for (const ExcelData& r : *rows) got.push_back(Summary(r));
  EXPECT_EQ(
      got,
      (std::vector<std::string>{
          "p0 A100 / 8412345678901 / TAZA CERAMICA  / 2.50 / 19 / 2.03 /  4  / 8.10 / A100.jpg",
          "p0 B200 / 8400000000002 /  / 0.00 / 88 / 0.19 / 10 / 1.90 / B200.jpg",
          "p1 C300 / ESPAÑOL /  / 7.00 / 14 / 5.99 / 1 / 5.99 / C300.jpg",
      }));

  std::vector<std::string> lines = {"PDF共有 2 页", "正在处理第 1 页"};
  lines.insert(lines.end(), kPictureLines.begin(), kPictureLines.end());
  lines.push_back("正在处理第 2 页");
  lines.insert(lines.end(), kPictureLines.begin(), kPictureLines.end());
  lines.push_back("PDF解析完成，共解析 3 条记录");
  EXPECT_EQ(capture.Messages(), lines);
}

TEST(PdfParseTest, PageWithoutResourcesOnlySkipsPictures) {
  std::string pdf = MakePdf({FixturePage{{}, false}, FixturePage{{"A1001|1|x|1|0|0|0|1|1|1"}}});
  plog::Capture capture;
  Result<std::vector<ExcelData>> rows = ParseDeliveryNote(pdf);
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].PageIndex, 1);
  std::vector<std::string> lines = {"PDF共有 2 页", "正在处理第 1 页", "页面资源为空，跳过图片处理",
                                    "正在处理第 2 页"};
  lines.insert(lines.end(), kPictureLines.begin(), kPictureLines.end());
  lines.push_back("PDF解析完成，共解析 1 条记录");
  EXPECT_EQ(capture.Messages(), lines);
}

TEST(PdfParseTest, FailuresReturnNoRows) {
  std::string broken_tree = MakePdf({{"A1001|1|x|1|0|0|0|1|1|1"}, {"two"}});
  broken_tree.replace(broken_tree.find("/Kids [4 0 R 6") + 13, 1, "9");
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
    std::vector<std::string> lines;
  } cases[] = {
      {"garbage", "\x01\x02garbage bytes, not a document", "创建PDF读取器失败: not a PDF file", {}},
      {"html error page",
       "<html><body>502 Bad Gateway</body></html>",
       "创建PDF读取器失败: not a PDF file",
       {}},
      {"second page unreadable",
       broken_tree,
       "获取第 2 页失败: the page cannot be read",
       {"PDF共有 2 页", "正在处理第 1 页", "页面高度: 595.00", "图片位置跟踪器处理页面",
        "开始处理页面图片...", "尝试提取页面图片...", "图片提取完成", "图片处理完成",
        "正在处理第 2 页"}},
  };
  for (const Case& c : cases) {
    plog::Capture capture;
    Result<std::vector<ExcelData>> rows = ParseDeliveryNote(c.bytes);
    ASSERT_FALSE(rows.ok()) << c.name;
    EXPECT_EQ(rows.error().text(), c.error) << c.name;
    EXPECT_EQ(capture.Messages(), c.lines) << c.name;
  }
}

// A note longer than the page limit is refused before any page is read.
TEST(PdfParseTest, PagesBeyondTheLimitAreRefused) {
  std::string pdf = MakePdf({{"A1001|1|x|1|0|0|0|1|1|1"}, {"two"}, {"three"}});
  plog::Capture capture;
  Result<std::vector<ExcelData>> rows = ParseDeliveryNote(pdf, 2);
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().text(), "获取PDF页数失败: 3 页，超过上限 2 页");
  EXPECT_TRUE(capture.Messages().empty());
  EXPECT_TRUE(ParseDeliveryNote(pdf, 3).ok());
}

// An exception on the second page reader's thread (an allocation that fails, say) fails the
// parse with its text rather than ending the process.
TEST(PdfParseTest, ExceptionOnTheSecondReaderFailsTheParse) {
  std::string pdf = MakePdf({{"A1001|1|x|1|0|0|0|1|1|1"}, {"two"}, {"three"}});
  SetCaughtStepForTesting([](std::string_view work) {
    if (work == "读取PDF页面文本") throw std::bad_alloc();
  });
  Result<std::vector<ExcelData>> rows = ParseDeliveryNote(pdf);
  SetCaughtStepForTesting(nullptr);
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().text(), "解析第 2 页文本失败: 提取文本失败: 读取PDF页面文本: 内存不足");
}

TEST(PdfParseTest, ParsesOnSeveralThreadsAtOnce) {
  std::string good = MakePdf({{"A1001|1|x|1|0|0|0|1|1|1", "84123"}, {"B2002|1|x|1|0|0|0|1|1|1"}});
  std::string bad = "<html>not a pdf</html>";
  std::vector<std::string> outcome(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < outcome.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        Result<std::vector<ExcelData>> rows = ParseDeliveryNote(t % 2 ? bad : good);
        outcome[t] = rows.ok() ? Summary(rows->front()) + " + " + Summary(rows->back())
                               : rows.error().text();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (size_t t = 0; t < outcome.size(); ++t) {
    EXPECT_EQ(outcome[t], t % 2 ? "创建PDF读取器失败: not a PDF file"
                                : "p0 A100 / 8412 /  / 1.00 / 0 / 1.00 / 1 / 1 / A100.jpg + "
                                  "p1 B200 /  /  / 1.00 / 0 / 1.00 / 1 / 1 / B200.jpg")
        << t;
  }
}

}  // namespace
}  // namespace tr
