// The spreadsheet supplier's invoice through GET /scan/getExcelData: the address names the file,
// the workbook comes from the store, and the first sheet's table becomes the staged rows.
#include "importers/import_parsers.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/dispatch/import_route.h"
#include "importers/xlsx/xlsx_fixtures.h"
#include "support/library_text.h"

namespace tr::testing {
namespace {

using Fill = std::function<void(lxw_workbook*)>;

void Strings(lxw_worksheet* sheet, int row, const std::vector<const char*>& cells) {
  for (size_t col = 0; col < cells.size(); ++col) {
    if (cells[col] != nullptr) worksheet_write_string(sheet, row, col, cells[col], nullptr);
  }
}

// Header with blanks around texts and two "Precio" columns (the right one counts); a number
// format that shows two decimals; a blank row; a short row; a second sheet that is not read.
void Invoice(lxw_workbook* book) {
  lxw_format* two_decimals = workbook_add_format(book);
  format_set_num_format(two_decimals, "0.00");
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Factura");
  Strings(sheet, 0,
          {" Referencia ", "Código", "Articulo", "Precio", "Cantidad", "Precio ", "Dto%", "IVA",
           "Precio Final", "Subtotal", "Lote", "Nombre2", "Notas"});
  Strings(sheet, 1,
          {"R-1", "8412345678901", "Taza  ", nullptr, nullptr, nullptr, nullptr, "21", nullptr,
           nullptr, "L-7", "杯子", "frágil"});
  worksheet_write_number(sheet, 1, 3, 9.99, nullptr);
  worksheet_write_number(sheet, 1, 4, 2, nullptr);
  worksheet_write_number(sheet, 1, 5, 1.5, two_decimals);
  worksheet_write_number(sheet, 1, 6, 5, nullptr);
  worksheet_write_number(sheet, 1, 8, 1.2, two_decimals);
  worksheet_write_number(sheet, 1, 9, 2.4, nullptr);
  // Row 2 stays blank.
  Strings(sheet, 3, {"  R-2  ", nullptr, "Plato"});
  Strings(sheet, 4, {"R-3", "8400000000003"});
  lxw_worksheet* other = workbook_add_worksheet(book, "Otra");
  Strings(other, 0, {"Referencia"});
  Strings(other, 1, {"NO-LEIDA"});
}

const std::vector<WantRow> kInvoiceRows = {
    {.userCode = "R-1",
     .barcode = "8412345678901",
     .productName = "Taza",
     .productName2 = "杯子",
     .lote = "L-7",
     .quantity = "2",
     .unitPrice = "1.50",
     .discount = "5",
     .tax = "21",
     .finalPrice = "1.20",
     .subTotal = "2.4"},
    {.userCode = "R-2", .productName = "Plato"},
    {.userCode = "R-3", .barcode = "8400000000003"},
};

class SpreadsheetImportTest : public ::testing::Test {
 protected:
  void Store(const std::string& name, const Fill& fill) {
    route_.files().Serve("/store/" + name + ".xlsx", 200, "application/octet-stream",
                         xlsx::testing::WriteWithXlsxwriter(fill));
  }
  ImportRoute route_;
};

TEST_F(SpreadsheetImportTest, InvoiceRowsAndTheirLines) {
  Store("F-2024+01", Invoice);
  plog::Capture capture;
  // The file name is decoded from the document address and goes to the store as it is.
  RawResponse r = route_.Import("https://facturas.test/descarga?file=F-2024%2B01&lang=es");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, SuccessBody(kInvoiceRows));
  EXPECT_EQ(
      LinesFrom(capture, "检测到供应商 facturas.test，使用Excel解析方法", 7),
      (std::vector<std::string>{
          "检测到供应商 facturas.test，使用Excel解析方法",
          "开始下载Excel文件: " + route_.files().Url("/store/F-2024+01.xlsx"),
          "解析到一条数据: {UserCode:R-1 Barcode:8412345678901 ProductName:Taza ProductName2:杯子 "
          "Lote:L-7 Quantity:2 UnitPrice:1.50 Discount:5 Tax:21 FinalPrice:1.20 SubTotal:2.4 "
          "PricePurchase:<nil> ImgPath: MinY:0 MaxY:0 PageIndex:0}",
          "解析到一条数据: {UserCode:R-2 Barcode: ProductName:Plato ProductName2: Lote: Quantity: "
          "UnitPrice: Discount: Tax: FinalPrice: SubTotal: PricePurchase:<nil> ImgPath: MinY:0 "
          "MaxY:0 PageIndex:0}",
          "解析到一条数据: {UserCode:R-3 Barcode:8400000000003 ProductName: ProductName2: Lote: "
          "Quantity: UnitPrice: Discount: Tax: FinalPrice: SubTotal: PricePurchase:<nil> ImgPath: "
          "MinY:0 MaxY:0 PageIndex:0}",
          "Excel解析完成，共解析 3 条记录",
          "Excel数据解析完成，共解析 3 条记录",
      }));
}

TEST_F(SpreadsheetImportTest, HeadersMatchExactlyAndAnEmptyTableIsNoRows) {
  struct {
    const char* name;
    Fill fill;
    std::vector<WantRow> rows;
  } cases[] = {
      {"header row only",
       [](lxw_workbook* book) {
         Strings(workbook_add_worksheet(book, nullptr), 0, {"Referencia", "Código"});
       },
       {}},
      {"letter case and accents count",
       [](lxw_workbook* book) {
         lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
         Strings(sheet, 0, {"referencia", "Codigo", "Articulo", "Precio final"});
         Strings(sheet, 1, {"R-1", "841", "Vaso", "3.00"});
       },
       {{.productName = "Vaso"}}},
      {"only the first sheet, even when empty but for its header",
       [](lxw_workbook* book) {
         Strings(workbook_add_worksheet(book, "Vacia"), 0, {"Referencia"});
         lxw_worksheet* second = workbook_add_worksheet(book, "Datos");
         Strings(second, 0, {"Referencia"});
         Strings(second, 1, {"R-9"});
       },
       {}},
  };
  for (const auto& c : cases) {
    Store("caso", c.fill);
    RawResponse r = route_.Import("https://facturas.test/v?file=caso");
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, SuccessBody(c.rows)) << c.name;
  }
}

// Every failure of the parser is the same answer to the client; its cause is not shown and not
// logged by the route.
TEST_F(SpreadsheetImportTest, FailuresAnswerParseError) {
  auto& files = route_.files();
  files.Serve("/store/gone.xlsx", 404, "application/octet-stream",
              xlsx::testing::WriteWithXlsxwriter(Invoice));
  files.Serve("/store/texto.xlsx", 200, "text/html", "<html>not a workbook</html>");
  Store("vacio", [](lxw_workbook* book) { workbook_add_worksheet(book, nullptr); });
  struct {
    const char* name;
    std::string url;
    std::string store_path;  // "" when nothing may be downloaded
    std::string cause;       // the one line that logs why ("{lib}": a library's words)
  } cases[] = {
      {"no file parameter", "https://facturas.test/v?id=1", "", "错误: 解析异常: file 参数为空"},
      {"empty file parameter", "https://facturas.test/v?file=&id=1", "",
       "错误: 解析异常: file 参数为空"},
      {"store answers 404 with a workbook body", "https://facturas.test/v?file=gone",
       "/store/gone.xlsx", "错误: 解析异常: 下载Excel文件失败，HTTP状态码: 404"},
      {"not a workbook", "https://facturas.test/v?file=texto", "/store/texto.xlsx",
       "错误: 解析异常: 打开Excel文件失败: not a zip archive: {lib}"},
      {"first sheet without rows", "https://facturas.test/v?file=vacio", "/store/vacio.xlsx",
       "错误: 解析异常: Excel文件无数据"},
  };
  for (const auto& c : cases) {
    files.ResetCounts();
    plog::Capture capture;
    RawResponse r = route_.Import(c.url);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, kParseFailedBody) << c.name;
    EXPECT_TRUE(capture.Has("检测到供应商 facturas.test，使用Excel解析方法")) << c.name;
    EXPECT_FALSE(AnyLineHas(capture, "共解析")) << c.name;
    EXPECT_EQ(CountMatching(capture, c.cause), 1) << c.name;
    if (!c.store_path.empty()) {
      EXPECT_TRUE(capture.Has("开始下载Excel文件: " + files.Url(c.store_path))) << c.name;
      EXPECT_EQ(files.Requests(c.store_path), 1) << c.name;
    } else {
      EXPECT_FALSE(AnyLineHas(capture, "开始下载Excel文件")) << c.name;
    }
  }
}

// A workbook whose parts inflate past the configured limit is refused before they are inflated:
// the shared strings when it opens, the sheet when its rows are read.
TEST(SpreadsheetLimitsTest, PartsInflatingPastTheLimitAreRefused) {
  ImportRoute route({.MaxInflatedMiB = 1});
  struct {
    const char* name;
    Fill fill;
    std::string cause;
  } cases[] = {
      {"shared strings",
       [](lxw_workbook* book) {
         // 80 different texts of 20,000 characters: 1.6 MB of shared strings.
         lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
         for (int row = 0; row < 80; ++row) {
           const std::string text = std::to_string(row) + std::string(20000, 'a');
           worksheet_write_string(sheet, row, 0, text.c_str(), nullptr);
         }
       },
       "错误: 解析异常: 打开Excel文件失败: zip entry xl/sharedStrings.xml {lib}"},
      {"sheet",
       [](lxw_workbook* book) {
         lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
         for (int row = 0; row < 40000; ++row) worksheet_write_number(sheet, row, 0, row, nullptr);
       },
       "错误: 解析异常: 读取Excel工作表失败: zip entry xl/worksheets/sheet1.xml {lib}"},
  };
  for (const auto& c : cases) {
    route.files().Serve("/store/grande.xlsx", 200, "application/octet-stream",
                        xlsx::testing::WriteWithXlsxwriter(c.fill));
    plog::Capture capture;
    RawResponse r = route.Import("https://facturas.test/v?file=grande");
    EXPECT_EQ(r.body, kParseFailedBody) << c.name;
    EXPECT_EQ(CountMatching(capture, c.cause), 1) << c.name;
  }
}

// A file name holding a blank ("Factura 01", sent as "file=Factura%2001") must reach the store as
// "/store/Factura%2001.xlsx", as any HTTP client writes a blank in a path.
TEST_F(SpreadsheetImportTest, FileNameWithABlankIsFetched) {
  route_.files().Serve("/store/Factura%2001.xlsx", 200, "application/octet-stream",
                       xlsx::testing::WriteWithXlsxwriter(Invoice));
  RawResponse r = route_.Import("https://facturas.test/v?file=Factura%2001");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, SuccessBody(kInvoiceRows));
  EXPECT_EQ(route_.files().Requests("/store/Factura%2001.xlsx"), 1);
}

}  // namespace
}  // namespace tr::testing
