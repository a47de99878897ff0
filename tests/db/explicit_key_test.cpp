// Rows inserted with their identity key given, on SQL Server, where that takes a session setting
// (IDENTITY_INSERT) that the next request on the pooled connection inherits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/backend_fixture.h"
#include "db/open_pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "records/tables.h"

namespace tr::db {
namespace {

class ExplicitKeyInsert : public ::testing::TestWithParam<std::string> {};

// A failed explicit-key insert leaves the setting off: on the one connection of the pool, an
// explicit-key insert into another table then works (the server allows the setting on one table
// of a session at a time). The insert fails through a trigger that throws, an error that ends
// the batch before its own OFF runs.
TEST_P(ExplicitKeyInsert, FailureLeavesTheSessionSettingOff) {
  const char* server = std::getenv(testing::kServerVariable);
  if (server == nullptr || *server == '\0') GTEST_SKIP() << "needs SQL Server";
  Config config;
  ASSERT_TRUE(json::DecodeWhole(server, &config.Database).ok());
  config.Database.Driver = "sqlserver";
  auto opened = OpenPool(config);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  Pool& pool = **opened;
  pool.SetMaxOpenConns(1);
  ASSERT_TRUE(testing::CreateMissingServerTables(pool).ok());
  ASSERT_TRUE(testing::AddStartupColumns(pool).ok());
  constexpr int64_t kOrder = 900001, kProduct = 900002;
  (void)pool.Execute("DROP TRIGGER IF EXISTS planted_key_fault");
  (void)pool.Execute("DELETE FROM Products WHERE ProductID = ?", {kProduct});
  ASSERT_TRUE(pool.Execute("CREATE TRIGGER planted_key_fault ON Purchase AFTER INSERT AS "
                           "THROW 50000, 'planted fault', 1;")
                  .ok());

  for (bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "on the pool");
    Purchase order;
    order.OrderId = kOrder;
    if (in_transaction) {
      auto tx = Transaction::Begin(pool);
      ASSERT_TRUE(tx.ok());
      EXPECT_FALSE(InsertRecord(*tx, &order).ok());
    } else {
      EXPECT_FALSE(InsertRecord(pool, &order).ok());
    }
    Products product;
    product.ProductId = kProduct;
    product.UserCode = "KEY";
    Status added = InsertRecord(pool, &product);
    EXPECT_TRUE(added.ok()) << added.error().text();
    (void)pool.Execute("DELETE FROM Products WHERE ProductID = ?", {kProduct});
  }
  EXPECT_TRUE(pool.Execute("DROP TRIGGER planted_key_fault").ok());
}

// On SQL Server alone (the embedded database has no such setting), named after it like every
// case that uses the shared server, so that such cases run one at a time.
INSTANTIATE_TEST_SUITE_P(Backends, ExplicitKeyInsert, ::testing::Values("sqlserver"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tr::db
