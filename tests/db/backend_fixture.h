// The back ends the record tests run on: "sqlite", a fresh embedded database file per test, and
// "sqlserver", the server described by the environment variable TALLYRACK_TEST_SQLSERVER as the
// JSON of the configuration's database section, for example
//   {"host":"10.0.0.5","port":1433,"username":"sa","password":"…","database":"tallyrack_test"}
// (skipped when the variable is not set). Missing tables are created on the server from the
// generated schema; on both, the two start-up columns are added through the dialect hooks, as
// the start-up check does (the check itself, EnsureColumns, lives in the app library and is
// tested in tests/app/column_check_test.cpp). Every test runs inside one transaction that is
// never committed, so the server keeps no rows from the tests.
//
// Every test that uses the server has "sqlserver" in its name, as the value of its back-end
// parameter: CTest runs those one at a time (see tallyrack_tests in CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "db/dialect.h"
#include "db/open_pool.h"
#include "db/record_io.h"
#include "db/schema.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "support/temp_dir.h"

namespace tr::db::testing {

inline constexpr const char* kServerVariable = "TALLYRACK_TEST_SQLSERVER";

// The columns the start-up check adds, added the same way for the record tests: test through the
// hook, then alter.
inline Status AddStartupColumns(Executor& ex) {
  const struct {
    const char* table;
    const char* column;
    const char* type;
  } columns[] = {{"Purchase", "Bloqueado", "INT"},
                 {"Purchase Details", "Entrada", "NUMERIC(18,3) NULL"}};
  for (const auto& c : columns) {
    auto exists = ColumnExists(ex, c.table, c.column);
    if (!exists.ok()) return std::move(exists).error();
    if (*exists) continue;
    auto added = ex.Execute(ex.dialect().AddColumnStatement(c.table, c.column, c.type));
    if (!added.ok()) return std::move(added).error();
  }
  return Ok();
}

inline Status CreateMissingServerTables(Executor& ex) {
  const char* tables[] = {"Products", "Purchase", "Purchase Details", "Suppliers", "Categories"};
  std::vector<std::string> ddl = SchemaStatements(SchemaFlavor::kSqlServer);
  for (size_t i = 0; i < std::size(tables); ++i) {  // the tables come first in the DDL
    auto rows = ex.Query("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = ?",
                         {tables[i]});
    if (!rows.ok()) return std::move(rows).error();
    if (rows->values[0][0].int_value() > 0) continue;
    auto made = ex.Execute(ddl[i]);
    if (!made.ok()) return std::move(made).error();
  }
  return Ok();
}

class BackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Config config;
    if (GetParam() == "sqlserver") {
      const char* description = std::getenv(kServerVariable);
      if (description == nullptr || *description == '\0') {
        GTEST_SKIP() << "set " << kServerVariable
                     << " to the JSON of a database section to run against SQL Server";
      }
      Status s = json::DecodeWhole(description, &config.Database);
      ASSERT_TRUE(s.ok()) << kServerVariable << ": " << s.error().text();
      config.Database.Driver = "sqlserver";
    } else {
      config.Database.Driver = "sqlite";
      config.Database.Database = dir_.File("tallyrack.db");
    }
    auto pool = OpenPool(config);
    ASSERT_TRUE(pool.ok()) << pool.error().text();
    pool_ = std::move(*pool);
    if (GetParam() == "sqlserver") {
      Status made = CreateMissingServerTables(*pool_);
      ASSERT_TRUE(made.ok()) << made.error().text();
    }
    Status added = AddStartupColumns(*pool_);
    ASSERT_TRUE(added.ok()) << added.error().text();
    auto tx = Transaction::Begin(*pool_);
    ASSERT_TRUE(tx.ok()) << tx.error().text();
    tx_.emplace(std::move(*tx));
  }

  void TearDown() override { tx_.reset(); }  // rolls back

  // Where the test's statements run: its transaction.
  Executor& db() { return *tx_; }
  Pool& pool() { return *pool_; }

  tr::testing::TempDir dir_;
  std::unique_ptr<Pool> pool_;
  std::optional<Transaction> tx_;
};

}  // namespace tr::db::testing
