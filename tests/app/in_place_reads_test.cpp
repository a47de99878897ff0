// Reads answered on an I/O thread never wait for a pool connection: with every connection held by
// a writer, they go to the workers, and the I/O threads go on serving their other connections.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "db/transaction.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

TEST(InPlaceReads, NeverWaitForAConnectionOnAnIoThread) {
  testing::ServiceFixture shop({}, {.backend = "sqlite", .max_open_conns = 1});
  Purchase order;
  order.AlbaranId = 7;
  shop.Insert(order);
  const std::string read = "/purchase/7";  // by delivery-note number
  ASSERT_EQ(shop.Get(read).status, 200);

  // A writer holds the only connection while scans arrive on several connections, enough to
  // reach every I/O thread.
  auto begun = db::Transaction::Begin(shop.pool());
  ASSERT_TRUE(begun.ok());
  std::optional<db::Transaction> writer(std::move(*begun));
  std::vector<std::future<testing::RawResponse>> scans;
  for (int i = 0; i < 8; ++i) {
    scans.push_back(std::async(std::launch::async, [&] { return shop.Get(read); }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let them reach the server

  // Meanwhile every other connection is served.
  std::vector<std::future<testing::RawResponse>> others;
  for (int i = 0; i < 8; ++i) {
    others.push_back(std::async(std::launch::async, [&] { return shop.Get("/nowhere"); }));
  }
  for (auto& other : others) {
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(other.get().status, 404);
  }
  for (auto& scan : scans) {
    EXPECT_EQ(scan.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }

  // Once the writer is done, the scans are answered.
  ASSERT_TRUE(writer->Commit().ok());
  writer.reset();  // gives the connection back
  for (auto& scan : scans) {
    auto r = scan.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(R"("albaranId":7)"), std::string::npos) << r.body;
  }
}

}  // namespace
}  // namespace tr
