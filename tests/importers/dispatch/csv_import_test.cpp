// The CSV supplier's order export through GET /scan/getExcelData, with the article pictures of
// the order page saved as JPEG files in ./images when the client asks for them.
#include "importers/import_parsers.h"

#include <turbojpeg.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/csv/gbk_fixture.h"
#include "importers/dispatch/import_route.h"
#include "importers/picture/picture_fixtures.h"

namespace tr::testing {
namespace {

namespace fs = std::filesystem;

// A quoted name with a comma, a doubled quote and a line break; an 11-field record; a record with
// a stray quote; a 20-field record whose barcode starts with a blank; a barcode that climbs out of
// the picture folder; a picture that answers 404.
const char kOrderCsv[] =
    "Fecha,Pedido,Cliente,Almacen,Linea,Estado,Codigo,Barcode,Nombre,Cantidad,Precio,Dto\n"
    "2024-05-01,P-9,Tienda,W1,1,ok,P1,8400000000001,茶杯 grande,3,2.50,10\n"
    "2024-05-01,P-9,Tienda,W1,2,ok,P2,8400000000002,\"Vaso \"\"alto\"\", 2\nlinea\",2.5,1.005,abc\n"
    "2024-05-01,P-9,Tienda,W1,3,ok,P3,8400000000003,Corto,1,1\n"
    "x,y\"z,Tienda,W1,4,ok,P9,8400000000009,Comilla,1,1,0\n"
    "2024-05-01,P-9,Tienda,W1,5,ok,P4, 8400000000004,Plato,3.5,4,0,e1,e2,e3,e4,e5,e6,e7,e8\n"
    "2024-05-01,P-9,Tienda,W1,6,ok,P5,../evil,Malo,1,1,0\n"
    "2024-05-01,P-9,Tienda,W1,7,ok,P6,8400000000006,Perdido,1,1,0\n";

// The order page: a header row, then one row per article with its codes and picture. The
// pictures' own hosts and extra parameters are dropped: they are fetched from the page's host.
const char kOrderPage[] = R"(<html><head><meta charset="utf-8"></head><body><table>
<tr><th>#</th><th>Código</th><th>Foto</th></tr>
<tr><td>1</td><td>P1<br>8400000000001</td><td><img src="/pics/a.png?upload_id=u1&amp;size=big"></td></tr>
<tr><td>2</td><td>P2<br/>8400000000002</td><td><img src="http://cdn.otro.test/pics/b.gif?x=1&amp;upload_id=u2#f"></td></tr>
<tr><td>4</td><td>P4<br> 8400000000004</td><td><img src="pics/c.jpg?upload_id=u3"></td></tr>
<tr><td>5</td><td>P5<br>../evil</td><td><img src="/pics/evil.png?upload_id=u5"></td></tr>
<tr><td>6</td><td>P6<br>8400000000006</td><td><img src="/pics/missing.png?upload_id=u6"></td></tr>
</table></body></html>)";

const std::vector<WantRow> kOrderRows = {
    {.userCode = "P1",
     .barcode = "8400000000001",
     .productName = "茶杯 grande",
     .quantity = "3",
     .unitPrice = "2.50",
     .discount = "10",
     .finalPrice = "2.25",
     .subTotal = "6.75",
     .imgPath = "8400000000001.jpg"},
    {.userCode = "P2",
     .barcode = "8400000000002",
     .productName = R"(Vaso \"alto\", 2\nlinea)",
     .quantity = "2",
     .unitPrice = "1.00",
     .discount = "0",
     .finalPrice = "1.00",
     .subTotal = "2.51",
     .imgPath = "8400000000002.jpg"},
    {.userCode = "P4",
     .barcode = " 8400000000004",
     .productName = "Plato",
     .quantity = "4",
     .unitPrice = "4.00",
     .discount = "0",
     .finalPrice = "4.00",
     .subTotal = "14.00",
     .imgPath = "8400000000004.jpg"},
    {.userCode = "P5",
     .barcode = "../evil",
     .productName = "Malo",
     .quantity = "1",
     .unitPrice = "1.00",
     .discount = "0",
     .finalPrice = "1.00",
     .subTotal = "1.00",
     .imgPath = "../evil.jpg"},
    {.userCode = "P6",
     .barcode = "8400000000006",
     .productName = "Perdido",
     .quantity = "1",
     .unitPrice = "1.00",
     .discount = "0",
     .finalPrice = "1.00",
     .subTotal = "1.00",
     .imgPath = "8400000000006.jpg"},
};

// "<width>x<height>" of a JPEG file as TurboJPEG reads its header, or "not a JPEG".
std::string JpegSize(const std::string& bytes) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  int rc = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size(), &width, &height, &subsampling, &colorspace);
  tjDestroy(handle);
  if (rc != 0 || bytes.size() < 2 || bytes.substr(0, 2) != "\xFF\xD8") return "not a JPEG";
  return fmt::format("{}x{}", width, height);
}

// Every path under dir, relative to it.
std::set<std::string> Tree(const fs::path& dir) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    paths.insert(fs::relative(entry.path(), dir).string());
  }
  return paths;
}

// The order export, its page and the page's pictures.
void ServeOrder(test::FixtureServer& files) {
  files.Serve("/export/pedidos.test/pedido.csv", 200, "text/csv", test::ToGbk(kOrderCsv));
  files.Serve("/order.html", 200, "text/html; charset=utf-8", kOrderPage);
  const std::string png = test::SolidPng(4, 3, {200, 10, 10});
  files.Serve("/pics/a.png?upload_id=u1", 200, "image/png", png);
  files.Serve(
      "/pics/b.gif?upload_id=u2", 200, "image/gif",
      test::MakeGif(5, 2, {{0, 0, 0}, {0, 255, 0}},
                    {{.width = 5, .height = 2, .indices = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}}}));
  files.Serve("/pics/c.jpg?upload_id=u3", 200, "image/jpeg", test::SolidJpeg(6, 4, {9, 9, 200}));
  files.Serve("/pics/evil.png?upload_id=u5", 200, "image/png", png);
  files.Serve("/pics/missing.png?upload_id=u6", 404, "image/png", png);
}

class CsvImportTest : public ::testing::Test {
 protected:
  void SetUp() override { ServeOrder(route_.files()); }

  std::string CsvUrl() { return route_.files().Url("/export/pedidos.test/pedido.csv"); }

  InTempDir cwd_;
  ImportRoute route_;
};

TEST_F(CsvImportTest, RowsGetTheirPicturesSavedAsJpeg) {
  fs::create_directory("images");
  test::WriteFile("images/8400000000006.jpg", "older picture");
  plog::Capture capture;
  RawResponse r = route_.Import(CsvUrl(), route_.files().Url("/order.html"), "true");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, SuccessBody(kOrderRows));

  // Nothing is written outside images/, and the 404 leaves the older file as it was.
  const fs::path root = cwd_.dir().path();
  EXPECT_EQ(Tree(root),
            (std::set<std::string>{"images", "images/8400000000001.jpg", "images/8400000000002.jpg",
                                   "images/8400000000004.jpg", "images/8400000000006.jpg"}));
  std::map<std::string, std::string> sizes;
  for (const char* barcode : {"8400000000001", "8400000000002", "8400000000004"}) {
    sizes[barcode] = JpegSize(TempDir::Read(root / "images" / (std::string(barcode) + ".jpg")));
  }
  EXPECT_EQ(sizes,
            (std::map<std::string, std::string>{
                {"8400000000001", "4x3"}, {"8400000000002", "5x2"}, {"8400000000004", "6x4"}}));
  EXPECT_EQ(TempDir::Read(root / "images/8400000000006.jpg"), "older picture");

  for (const char* line : {"爬取到 6 条图片信息", "成功保存图片: 8400000000001",
                           "成功保存图片: 8400000000002", "成功保存图片:  8400000000004",
                           "保存图片失败: 8400000000006, 错误: 下载图片失败，状态码: 404",
                           "图片保存完成", "Excel数据解析完成，共解析 5 条记录"}) {
    EXPECT_TRUE(capture.Has(line)) << line;
  }
  for (const char* piece : {"保存图片失败: ../evil, 错误: 创建输出文件失败: ",
                            "警告: CSV行列数不足，跳过: [2024-05-01 P-9 Tienda W1 3 ok P3",
                            "警告: 读取CSV行失败: ", "警告: 解析折扣失败: abc, 错误: "}) {
    EXPECT_TRUE(AnyLineHas(capture, piece)) << piece;
  }
}

TEST_F(CsvImportTest, NoPicturesUnlessAskedWithAPage) {
  std::vector<WantRow> plain = kOrderRows;
  for (WantRow& row : plain) row.imgPath.clear();
  const std::string page = route_.files().Url("/order.html");
  struct {
    const char* name;
    std::string scan_url, save;
    bool scraped;  // the page is asked for (and fails)
  } cases[] = {
      {"isSaveImage absent", page, "", false},
      {"isSaveImage TRUE", page, "TRUE", false},
      {"isSaveImage 1", page, "1", false},
      {"no page address", "", "true", false},
      {"page that cannot be fetched", "http://127.0.0.1:1/order.html", "true", true},
  };
  for (const auto& c : cases) {
    route_.files().ResetCounts();
    plog::Capture capture;
    RawResponse r = route_.Import(CsvUrl(), c.scan_url, c.save);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, SuccessBody(plain)) << c.name;
    EXPECT_EQ(route_.files().Requests("/order.html"), 0) << c.name;
    EXPECT_EQ(route_.files().Requests("/pics/a.png"), 0) << c.name;
    EXPECT_EQ(AnyLineHas(capture, "警告: 爬取图片失败: "), c.scraped) << c.name;
    EXPECT_TRUE(fs::is_empty(cwd_.dir().path())) << c.name;
  }
}

// The pictures of one order page are kept or refused together: past their bound the import
// fails with the parse failure and not one picture of the batch stays in images/.
TEST(CsvPictureBatchTest, ABatchPastItsBoundFailsAndLeavesNoPicture) {
  InTempDir cwd;
  ImportRoute route({.MaxPictureBatchMiB = 1});
  ServeOrder(route.files());
  route.files().Serve("/pics/c.jpg?upload_id=u3", 200, "image/jpeg",
                      test::SolidJpeg(6, 4, {9, 9, 200}) + std::string(3 << 19, '\0'));
  plog::Capture capture;
  RawResponse r = route.Import(route.files().Url("/export/pedidos.test/pedido.csv"),
                               route.files().Url("/order.html"), "true");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kParseFailedBody);
  EXPECT_EQ(Tree(cwd.dir().path()), std::set<std::string>{"images"});
  EXPECT_TRUE(capture.Has("错误: 解析异常: 保存图片失败: 图片总大小超过上限 1 MiB"));
  EXPECT_FALSE(AnyLineHas(capture, "成功保存图片"));
}

TEST_F(CsvImportTest, DocumentFailuresAnswerParseError) {
  auto& files = route_.files();
  files.Serve("/gone/pedidos.test.csv", 404, "text/csv", test::ToGbk(kOrderCsv));
  files.Serve("/empty/pedidos.test.csv", 200, "text/csv", "");
  // The body is read as it arrives: rows read before a cut-off must not be answered.
  std::string order = test::ToGbk(kOrderCsv);
  files.Serve("/cut/pedidos.test.csv",
              {.content_type = "text/csv", .body = order, .claimed_length = order.size() + 100});
  for (const char* path :
       {"/gone/pedidos.test.csv", "/empty/pedidos.test.csv", "/cut/pedidos.test.csv"}) {
    RawResponse r = route_.Import(files.Url(path), files.Url("/order.html"), "true");
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, kParseFailedBody) << path;
    EXPECT_EQ(files.Requests("/order.html"), 0) << path;
  }
}

}  // namespace
}  // namespace tr::testing
