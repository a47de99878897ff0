// A supplier that sends almost nothing holds only imports: with every import thread of the real
// program downloading from it, and more imports waiting for a thread, receiving, a stock take, a
// return and a scan are all answered while the downloads still trickle.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

#include "running_service.h"
#include "support/fixture_server.h"

namespace tr {
namespace {

using testing::RunningService;

TEST(SlowSupplier, ImportsHoldOnlyTheirOwnThreads) {
  test::FixtureServer supplier;
  supplier.Serve("/albaranes/nota.pdf",
                 {.body = "%PDF-1.4\n", .trickle = std::chrono::milliseconds(1000)});
  RunningService service("shop.db", R"("import":{"pdf_marker":"albaranes.test","threads":2})");
  ASSERT_EQ(service
                .Send("POST", "/articulo/add",
                      R"({"usercode":"A0","barcode":"B0","productname":"Taza",)"
                      R"("pricepurchase":"1","unitprice":"2","unitprice2":"2",)"
                      R"("unitsinstock":"10","discount":"0","tax":"21"})")
                .status,
            200);
  // A first stock take writes the purchase line that receiving then counts against.
  ASSERT_EQ(service
                .Send("POST", "/inventory/updateProductAndInsertPurchase",
                      R"({"productId":"A0","unitsInStock":"12"})")
                .status,
            200);

  // As many imports as the service has workers: had they run on the workers, every write below
  // would wait for a download to end.
  constexpr int kImports = 8;
  // The note's address, percent-encoded once (it holds neither "%" nor "+").
  std::string address;
  for (char c : supplier.Url("/albaranes/nota.pdf?o=albaranes.test")) {
    address += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? std::string(1, c)
                                                                       : fmt::format("%{:02X}", c);
  }
  std::atomic<int> imports_answered{0};
  std::vector<std::jthread> imports;  // joined also when an assertion ends the test early
  for (int i = 0; i < kImports; ++i) {
    imports.emplace_back([&] {
      service.Send("GET", "/scan/getExcelData?url=" + address);
      ++imports_answered;
    });
  }
  for (int i = 0; i < 2400 && supplier.Requests("/albaranes/nota.pdf") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(supplier.Requests("/albaranes/nota.pdf"), 2);

  const struct {
    const char* name;
    const char* method;
    const char* target;
    const char* body;
    const char* answer;
  } requests[] = {
      {"receiving", "POST", "/purchaseDetails/updateEntrada", R"({"id":"1","entrada":"3"})",
       R"({"code":200,"message":"Entrada 字段更新成功"})"},
      {"stock take", "POST", "/inventory/updateProductAndInsertPurchase",
       R"({"productId":"A0","unitsInStock":"11"})", nullptr},
      {"return", "POST", "/returnGoods/submitReturnGoods",
       R"({"empresaId":"7","articuloList":[{"amount":-1,"precio":2,"type":1,"value":"B0"}]})",
       R"({"code":200,"data":"","message":"退货单创建成功"})"},
      {"scan", "GET", "/articulo/scan6?id=A0", nullptr, nullptr},
  };
  for (const auto& r : requests) {
    testing::RawResponse got = service.Send(r.method, r.target, r.body ? r.body : "");
    EXPECT_EQ(got.status, 200) << r.name << ": " << got.body;
    if (r.answer != nullptr) {
      EXPECT_EQ(got.body, r.answer) << r.name;
    }
  }
  // Every answer came while the imports were still downloading, two at a time.
  EXPECT_EQ(imports_answered.load(), 0);
  EXPECT_EQ(supplier.Requests("/albaranes/nota.pdf"), 2);

  service.Signal(SIGKILL);
  service.Wait();
  imports.clear();
}

}  // namespace
}  // namespace tr
