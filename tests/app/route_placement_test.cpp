// Where requests run: a document import is handed to the import threads, so that the connections'
// I/O threads go on answering scans while imports are still being parsed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// A parser that holds every import in the middle of its parse until Release().
class HeldParser {
 public:
  SupplierParsers Parsers() {
    return {{.marker = "facturas.test",
             .detected_line = "检测到供应商 facturas.test，使用Excel解析方法",
             .parse = [this](const ImportRequest&, const RowSink&) -> Status {
               std::unique_lock<std::mutex> lock(mu_);
               ++parsing_;
               changed_.notify_all();
               changed_.wait(lock, [this] { return released_; });
               return Ok();
             }}};
  }
  // Waits (at most a minute) until `n` imports are being parsed at once.
  bool AwaitParsing(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return parsing_ >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int parsing_ = 0;
  bool released_ = false;
};

TEST(RoutePlacement, ScansAreAnsweredWhileImportsAreBeingParsed) {
  HeldParser held;
  testing::ServiceFixture shop(held.Parsers());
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
  if (!held.AwaitParsing(kImports)) {
    held.Release();
    for (auto& client : clients) client.join();
    FAIL() << "the imports were not all parsed at once";
  }

  // Every import is now in the middle of its parse; scans on new connections are still answered.
  testing::RawResponse scans[3];
  for (auto& scan : scans) scan = shop.Post("/articulo/scan", R"({"usercode":"A100"})");
  held.Release();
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
