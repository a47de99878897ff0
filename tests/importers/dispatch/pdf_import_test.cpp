// The PDF supplier's delivery note through GET /scan/getExcelData: the address is the PDF itself,
// fetched whatever status comes with it.
#include "importers/import_parsers.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/dispatch/import_route.h"
#include "importers/fetch/http_get.h"
#include "importers/pdf/pdf_fixture.h"
#include "support/library_text.h"

namespace tr::testing {
namespace {

const char kHeader[] = "Articulo|Caja|Uds|Precio|Dto1|Dto2|Dto3|Neto|Cant|Importe";

// Page 2 starts with a barcode line that belongs to no item of that page.
const std::vector<std::vector<std::string>> kNote = {
    {"ALBARAN", "Nº 000123", kHeader, "A1001|1|x|2.50|10|10|0|2.03| 4 |8.10", "84123456789011",
     "TAZA GRANDEX", "B2002|2|x|1.5|50|50|50|0.19|10|1.90"},
    {kHeader, "84000000000022", "C3003|1|x|7|10|5|0|5.99|1|5.99", "84999999999999", "PLATOX",
     "HONDOX"},
};

const std::vector<WantRow> kNoteRows = {
    {.userCode = "A100",
     .barcode = "8412345678901",
     .productName = "TAZA GRANDE",
     .quantity = " 4 ",
     .unitPrice = "2.50",
     .discount = "19",
     .finalPrice = "2.03",
     .subTotal = "8.10",
     .imgPath = "A100.jpg",
     .minY = "-1",
     .maxY = "-1"},
    {.userCode = "B200",
     .quantity = "10",
     .unitPrice = "1.50",
     .discount = "88",
     .finalPrice = "0.19",
     .subTotal = "1.90",
     .imgPath = "B200.jpg",
     .minY = "-1",
     .maxY = "-1"},
    {.userCode = "C300",
     .barcode = "8499999999999",
     .productName = "PLATO HONDO",
     .quantity = "1",
     .unitPrice = "7.00",
     .discount = "14",
     .finalPrice = "5.99",
     .subTotal = "5.99",
     .imgPath = "C300.jpg",
     .minY = "-1",
     .maxY = "-1",
     .pageIndex = "1"},
};

TEST(PdfImportTest, TheBodyIsTheDocumentWhateverTheStatus) {
  InTempDir cwd;  // no picture (or anything else) is written from a PDF
  ImportRoute route;
  const std::string pdf = pdftest::MakePdf(kNote);
  struct {
    const char* name;
    int status;
    std::string content_type, body;
    std::string answer;
  } cases[] = {
      {"a two-page note", 200, "application/pdf", pdf, SuccessBody(kNoteRows)},
      {"a note sent with status 404", 404, "application/pdf", pdf, SuccessBody(kNoteRows)},
      {"an error page sent with status 500", 500, "text/html",
       "<html><body><h1>Error interno</h1></body></html>", kParseFailedBody},
      {"an empty body", 200, "application/pdf", "", kParseFailedBody},
  };
  for (const auto& c : cases) {
    route.files().Serve("/albaranes/nota.pdf", c.status, c.content_type, c.body);
    const std::string url = route.files().Url("/albaranes/nota.pdf?origen=https://albaranes.test");
    plog::Capture capture;
    RawResponse r = route.Import(url);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, c.answer) << c.name;
    EXPECT_EQ(LinesFrom(capture, "检测到供应商 albaranes.test，使用PDF解析方法", 2),
              (std::vector<std::string>{"检测到供应商 albaranes.test，使用PDF解析方法",
                                        "开始解析PDF文件: " + url}))
        << c.name;
    bool parsed = c.answer != kParseFailedBody;
    EXPECT_EQ(capture.Has("PDF共有 2 页"), parsed) << c.name;
    EXPECT_EQ(capture.Has("Excel数据解析完成，共解析 3 条记录"), parsed) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(cwd.dir().path()));
}

// What a supplier sends is bounded: a document that arrives too slowly, one too large and one
// with too many pages each fail the import with the parse failure, their cause logged once.
TEST(PdfImportTest, SlowLargeAndLongDocumentsAreRefused) {
  InTempDir cwd;
  ImportRoute route({.LowSpeedSeconds = 1, .MaxDocumentMiB = 1, .MaxPdfPages = 1});
  const std::string pdf = pdftest::MakePdf(kNote);
  struct {
    const char* name;
    test::FixtureRoute answer;
    std::string cause;  // the one log line that says why ("{lib}": libcurl's words)
  } cases[] = {
      {"five bytes a second",
       {.body = "%PDF-1.4\n", .trickle = std::chrono::milliseconds(200)},
       "错误: 解析异常: 下载PDF文件失败: {lib}"},
      {"over a mebibyte",
       {.body = pdf + std::string(1 << 20, ' ')},
       std::string("错误: 解析异常: 下载PDF文件失败: ") + kBodyTooLarge},
      {"two pages", {.body = pdf}, "错误: 解析异常: 获取PDF页数失败: 2 页，超过上限 1 页"},
  };
  for (auto& c : cases) {
    route.files().Serve("/albaranes/nota.pdf", c.answer);
    plog::Capture capture;
    RawResponse r = route.Import(route.files().Url("/albaranes/nota.pdf?o=https://albaranes.test"));
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, kParseFailedBody) << c.name;
    std::vector<std::string> lines = capture.Messages();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return MatchesLibraryText(line, c.cause); }),
        1)
        << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(cwd.dir().path()));
}

}  // namespace
}  // namespace tr::testing
