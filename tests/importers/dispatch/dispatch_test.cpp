// GET /scan/getExcelData: which parser reads an address, the two decodings of the addresses and
// the answers around the parsers.
#include "controllers/imports/scan_controller.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/csv/gbk_fixture.h"
#include "importers/dispatch/import_route.h"
#include "importers/pdf/pdf_fixture.h"
#include "importers/xlsx/xlsx_fixtures.h"

namespace tr::testing {
namespace {

// One document of each supplier, one row each, so the answer shows which parser ran.
const WantRow kPdfRow = {.userCode = "A100",
                         .barcode = "8412345678901",
                         .productName = "TAZA",
                         .quantity = "2",
                         .unitPrice = "3.00",
                         .discount = "10",
                         .finalPrice = "2.70",
                         .subTotal = "5.40",
                         .imgPath = "A100.jpg",
                         .minY = "-1",
                         .maxY = "-1"};
// The price follows from the CSV fields: 2.50 less 10 percent is 2.25, and 3 of them make 6.75.
// The picture path stays empty because the dispatch cases that expect this row do not ask for
// pictures.
const WantRow kCsvRow = {.userCode = "C1",
                         .barcode = "8400000000001",
                         .productName = "茶杯",
                         .quantity = "3",
                         .unitPrice = "2.50",
                         .discount = "10",
                         .finalPrice = "2.25",
                         .subTotal = "6.75"};
// The workbook served below has just these three columns, so the other text fields of the answer
// are expected empty.
const WantRow kSheetRow = {.userCode = "R-1", .barcode = "8412345678901", .quantity = "4"};

const char kPdfLine[] = "检测到供应商 albaranes.test，使用PDF解析方法";
const char kCsvLine[] = "检测到供应商 pedidos.test，使用CSV解析方法";
const char kSheetLine[] = "检测到供应商 facturas.test，使用Excel解析方法";

// Serves one small document per supplier. GoogleTest builds a new fixture object for each test, so
// every test starts with its own service, file server and request counts.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& files = route_.files();
    // The code, barcode and name each carry one trailing character that the expected row lacks:
    // "A1001" must come out as "A100", "84123456789012" as "8412345678901" and "TAZAX" as "TAZA".
    std::string pdf =
        pdftest::MakePdf({{"A1001|1|x|3|10|0|0|2.7|2|5.40", "84123456789012", "TAZAX"}});
    // The same note sits at a plain path, where a query parameter can supply the marker, and at a
    // path that holds the marker itself.
    for (const char* path : {"/note.pdf", "/go/https://albaranes.test/note.pdf"}) {
      files.Serve(path, 200, "application/pdf", pdf);
    }
    // The first six columns are filler; the expected row takes its values from the last six. The
    // text is converted to GBK, so the Chinese name also shows that the answer comes back as
    // UTF-8.
    std::string csv = test::ToGbk(
        "a,b,c,d,e,f,code,barcode,name,qty,price,dto\n"
        "1,2,3,4,5,6,C1,8400000000001,茶杯,3,2.50,10\n");
    files.Serve("/pedidos.test/order.csv", 200, "text/csv", csv);
    // The name matches "file=inv" in the addresses below: the facturas.test page is not requested
    // itself, its file parameter selects "/store/inv.xlsx".
    files.Serve("/store/inv.xlsx", 200, "application/octet-stream",
                xlsx::testing::WriteWithXlsxwriter([](lxw_workbook* book) {
                  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
                  worksheet_write_string(sheet, 0, 0, "Referencia", nullptr);
                  worksheet_write_string(sheet, 0, 1, "Código", nullptr);
                  worksheet_write_string(sheet, 0, 2, "Cantidad", nullptr);
                  worksheet_write_string(sheet, 1, 0, "R-1", nullptr);
                  worksheet_write_string(sheet, 1, 1, "8412345678901", nullptr);
                  // Written as a number cell, yet expected in the answer as the text "4".
                  worksheet_write_number(sheet, 1, 2, 4, nullptr);
                }));
  }

  ImportRoute route_;
};

// Precedence goes by supplier, not by position in the address: spreadsheet, then PDF, then CSV. In
// both cases with two markers the losing one stands first in the address, so a search for the
// leftmost marker would fail them.
TEST_F(DispatchTest, TheFirstMarkerFoundAnywhereChoosesTheParser) {
  auto& files = route_.files();
  struct {
    const char* name;
    std::string url;
    const char* detected;  // nullptr: no parser runs
    std::vector<WantRow> rows;
  } cases[] = {
      {"no marker: nothing is fetched", files.Url("/note.pdf"), nullptr, {}},
      {"pdf marker in a query parameter",
       files.Url("/note.pdf?from=https://albaranes.test/a"),
       kPdfLine,
       {kPdfRow}},
      {"pdf marker inside the path",
       files.Url("/go/https://albaranes.test/note.pdf"),
       kPdfLine,
       {kPdfRow}},
      {"spreadsheet marker at the start",
       "https://facturas.test/ver?file=inv",
       kSheetLine,
       {kSheetRow}},
      {"pdf and spreadsheet markers: spreadsheet wins",
       "https://albaranes.test/r?to=https://facturas.test/x&file=inv",
       kSheetLine,
       {kSheetRow}},
      {"csv marker without scheme, over http",
       files.Url("/pedidos.test/order.csv"),
       kCsvLine,
       {kCsvRow}},
      {"csv and pdf markers: pdf wins",
       files.Url("/note.pdf?a=pedidos.test&b=https://albaranes.test"),
       kPdfLine,
       {kPdfRow}},
      {"a marker without its scheme is not the marker",
       files.Url("/note.pdf?from=albaranes.test"),
       nullptr,
       {}},
  };
  for (const auto& c : cases) {
    // The cases share one file server, so without the reset a fetch made by an earlier case would
    // count against a later one that expects none.
    files.ResetCounts();
    plog::Capture capture;
    RawResponse r = route_.Import(c.url);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, SuccessBody(c.rows)) << c.name;
    for (const char* line : {kPdfLine, kCsvLine, kSheetLine}) {
      // This compares pointers, not text: the table must name these same arrays, as a respelled
      // literal could have another address. With nullptr no line matches, so all three must be
      // absent.
      EXPECT_EQ(capture.Has(line), c.detected == line) << c.name << ": " << line;
    }
    // The closing line is expected even when no parser ran, then with a count of 0, and the answer
    // is still a success with null data.
    EXPECT_TRUE(capture.Has(fmt::format("Excel数据解析完成，共解析 {} 条记录", c.rows.size())))
        << c.name;
    if (c.detected == nullptr) {
      EXPECT_EQ(files.Requests("/note.pdf"), 0) << c.name;
    }
  }
}

// The address contains an escape of its own, to show that decoding stops after two rounds. "a%2Bb"
// is sent as "a%25252Bb", logged on receipt as "a%252Bb" and decoded to "a%2Bb"; a third round
// would turn it into "a+b". The "%20" in the page address does the same for scanUrl.
TEST_F(DispatchTest, RequestLinesUpToTheParser) {
  std::string url = "https://facturas.test/ver?file=inv&n=a%2Bb";
  std::string page = "http://shop.test/pedido?id=7&x=%20";
  plog::Capture capture;
  RawResponse r = route_.Import(url, page);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, SuccessBody({kSheetRow}));
  // Nine consecutive messages are compared, so an extra or reordered line among them fails the
  // test, while whatever the parser logs after its download line is left open.
  EXPECT_EQ(LinesFrom(capture, "=== 处理获取Excel数据请求 ===", 9),
            (std::vector<std::string>{
                "=== 处理获取Excel数据请求 ===",
                "接收Excel数据请求参数: url=" + Escape(url) + ", scanUrl=" + Escape(page),
                "正在解码URL参数...",
                "URL解码成功: " + url,
                "正在解码扫描URL参数...",
                "扫描URL解码成功: " + page,
                "开始解析Excel数据...",
                kSheetLine,
                "开始下载Excel文件: " + route_.files().Url("/store/inv.xlsx"),
            }));
}

TEST_F(DispatchTest, RefusedParametersAnswer400) {
  // Both addresses are valid and encoded twice, so in the cases that use them only scanUrl can
  // cause the refusal. They lead to documents that exist, which lets the request counts below
  // reveal a parser that started too early.
  const std::string sheet = Escape(Escape("https://facturas.test/ver?file=inv"));
  const std::string pdf = Escape(Escape(route_.files().Url("/note.pdf?https://albaranes.test")));
  // The faulty values are encoded once: "a%zz" travels as "a%25zz", survives the first decoding as
  // "a%zz" and breaks the second. Encoded twice it would decode cleanly, which is why these cases
  // use Get with a raw query instead of Import.
  struct {
    const char* name;
    std::string query;
    std::string body;
    std::string line;
  } cases[] = {
      {"url absent", "scanUrl=x", R"({"code":400,"message":"URL参数不能为空"})",
       "错误: URL参数为空"},
      {"url empty", "url=&isSaveImage=true", R"({"code":400,"message":"URL参数不能为空"})",
       "错误: URL参数为空"},
      {"url with a bad escape after the first decoding",
       "url=" + Escape("https://facturas.test/ver?file=a%zz"),
       R"({"code":400,"message":"URL解码失败"})", R"(错误: URL解码失败: invalid URL escape "%zz")"},
      {"url ending in a cut escape", "url=" + Escape("https://facturas.test/?file=a%4"),
       R"({"code":400,"message":"URL解码失败"})", R"(错误: URL解码失败: invalid URL escape "%4")"},
      {"bad scanUrl beside a spreadsheet address",
       "url=" + sheet + "&scanUrl=" + Escape("http://shop.test/%g1"),
       R"({"code":400,"message":"扫描URL解码失败"})",
       R"(错误: 扫描URL解码失败: invalid URL escape "%g1")"},
      {"bad scanUrl beside a pdf address", "url=" + pdf + "&scanUrl=" + Escape("%"),
       R"({"code":400,"message":"扫描URL解码失败"})",
       R"(错误: 扫描URL解码失败: invalid URL escape "%")"},
  };
  for (const auto& c : cases) {
    route_.files().ResetCounts();
    plog::Capture capture;
    RawResponse r = route_.Get(c.query);
    // A refused parameter changes the HTTP status itself, unlike a parse failure, which answers
    // 200 with code 500 in the body.
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_TRUE(capture.Has(c.line)) << c.name;
    EXPECT_FALSE(capture.Has("开始解析Excel数据...")) << c.name;
    EXPECT_EQ(route_.files().Requests("/store/inv.xlsx") + route_.files().Requests("/note.pdf"), 0)
        << c.name;
  }
}

// An address sent encoded only once loses a "+" to the second decoding; encoded twice it keeps
// it. (Either way the store has no such file, so the parse fails.)
TEST_F(DispatchTest, PlusAfterTheFirstDecodingBecomesABlank) {
  // Encoded once, "a+b" is sent as "a%2Bb"; the first decoding restores the plus and the second
  // reads it as a blank. Encoded twice it is sent as "a%252Bb", so the second decoding is the one
  // that yields the plus.
  const std::string url = "https://facturas.test/ver?file=a+b";
  struct {
    const char* name;
    std::string query;
    std::string decoded;
  } cases[] = {
      {"encoded once", "url=" + Escape(url), "https://facturas.test/ver?file=a b"},
      {"encoded twice", "url=" + Escape(Escape(url)), url},
      {"a literal plus in the query is a blank already", "url=https://facturas.test/ver?file=a+b",
       "https://facturas.test/ver?file=a b"},
  };
  for (const auto& c : cases) {
    plog::Capture capture;
    RawResponse r = route_.Get(c.query);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, kParseFailedBody) << c.name;
    // The three answers are identical, so only this logged address tells the cases apart.
    EXPECT_TRUE(capture.Has("URL解码成功: " + c.decoded)) << c.name;
  }
}

}  // namespace
}  // namespace tr::testing
