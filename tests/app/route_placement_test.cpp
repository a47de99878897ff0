// Where requests run: a document import is handed to the import threads, so that the connections'
// I/O threads go on answering scans while imports are still being parsed.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "records/tables.h"
#include "service_fixture.h"
#include "support/held_answers.h"

namespace tr {
namespace {

// Parsers whose every import is held by `gate` in the middle of its parse until gate.Open().
SupplierParsers HeldParsers(test::HandlerGate& gate) {
  return {{.marker = "facturas.test",
           .detected_line = "检测到供应商 facturas.test，使用Excel解析方法",
           .parse = [&gate](const ImportRequest&, const RowSink&) -> Status {
             gate.Pass();
             return Ok();
           }}};
}

TEST(RoutePlacement, ScansAreAnsweredWhileImportsAreBeingParsed) {
  test::HandlerGate held;
  testing::ServiceFixture shop(HeldParsers(held));
  Products cup;
  cup.UserCode = "A100";
  cup.ProductName = "Taza cerámica";
  shop.Insert(cup);

  // More imports than the server has I/O threads (and as many as it has import threads), each on
  // its own connection: were an import parsed on the thread that read it, some thread would be
  // stuck and some import never start.
  constexpr int kImports = 4;
  std::vector<testing::RawResponse> imports(kImports);
  std::vector<std::thread> clients;
  for (int i = 0; i < kImports; ++i) {
    clients.emplace_back([&, i] {
      imports[i] = shop.Get("/scan/getExcelData?url=https%253A%252F%252Ffacturas.test%252Fa.xlsx");
    });
  }
  if (!held.AwaitArrivals(kImports)) {
    held.Open();
    for (auto& client : clients) client.join();
    FAIL() << "the imports were not all parsed at once";
  }

  // Every import is now in the middle of its parse; scans on new connections are still answered.
  testing::RawResponse scans[3];
  for (auto& scan : scans) scan = shop.Post("/articulo/scan", R"({"usercode":"A100"})");
  held.Open();
  for (auto& client : clients) client.join();

  for (const auto& scan : scans) {
    EXPECT_EQ(scan.status, 200);
    EXPECT_NE(scan.body.find(R"("productname":"Taza cerámica")"), std::string::npos) << scan.body;
  }
  for (const auto& import : imports) {
    EXPECT_EQ(import.status, 200);
    EXPECT_EQ(import.body, R"({"code":200,"data":null,"message":"解析成功"})");
  }
}

}  // namespace
}  // namespace tr
