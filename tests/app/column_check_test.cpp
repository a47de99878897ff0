// The start-up column check (EnsureColumns) on a real database: Purchase.Bloqueado and
// [Purchase Details].Entrada are added when missing and left alone when present. A new SQLite
// file lacks both; a SQL Server database (TALLYRACK_TEST_SQLSERVER, see db/backend_fixture.h)
// usually has them already, which is the case the check must not mistake for a missing column.
#include "app/database_startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/backend_fixture.h"
#include "db/dialect.h"
#include "db/open_pool.h"
#include "db/pool.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kDone[] = "字段检查完成，不存在则已添加";

// A pool on the named back end ("sqlite": a new file; "sqlserver": skipped unless configured).
class ColumnCheckBase : public ::testing::Test {
 protected:
  void Open(const std::string& backend) {
    backend_ = backend;
    Config config;
    if (backend == "sqlserver") {
      const char* server = std::getenv(db::testing::kServerVariable);
      if (server == nullptr || *server == '\0') {
        GTEST_SKIP() << "set " << db::testing::kServerVariable << " to run on SQL Server";
      }
      Status s = json::DecodeWhole(server, &config.Database);
      ASSERT_TRUE(s.ok()) << s.error().text();
      config.Database.Driver = "sqlserver";
    } else {
      config.Database.Driver = "sqlite";
      config.Database.Database = dir_.File("shop.db");
    }
    auto pool = db::OpenPool(config);
    ASSERT_TRUE(pool.ok()) << pool.error().text();
    pool_ = std::move(*pool);
    if (backend == "sqlserver") {
      Status made = db::testing::CreateMissingServerTables(*pool_);
      ASSERT_TRUE(made.ok()) << made.error().text();
    }
  }

  bool OnSqlite() const { return backend_ == "sqlite"; }

  // The column's type as the database reports it, "" when the table has no such column. Asked
  // in words of its own, not through the dialect's check that EnsureColumns uses.
  std::string ColumnType(const char* table, const char* column) {
    const char* sql =
        OnSqlite() ? "SELECT type FROM pragma_table_info(?) WHERE name = ?"
                   : "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = ? AND "
                     "COLUMN_NAME = ?";
    auto rows = pool_->Query(sql, {table, column});
    EXPECT_TRUE(rows.ok()) << rows.error().text();
    return rows.ok() && !rows->empty() ? rows->values[0][0].text() : "";
  }

  // What adding the column says on this database now: the error EnsureColumns meets.
  std::string AddColumnError(const char* table, const char* column, const char* type) {
    auto added = pool_->Execute(pool_->dialect().AddColumnStatement(table, column, type));
    EXPECT_FALSE(added.ok()) << "added " << table << "." << column;
    return added.ok() ? "" : added.error().text();
  }

  void DropTable(const char* table) {
    auto dropped = pool_->Execute(std::string("DROP TABLE ") + db::IdentifierSql(table));
    ASSERT_TRUE(dropped.ok()) << dropped.error().text();
  }

  testing::TempDir dir_;
  std::string backend_;
  std::unique_ptr<db::Pool> pool_;
};

class ColumnCheckTest : public ColumnCheckBase, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { Open(GetParam()); }
};

// Cases that break the schema on purpose: only on a file of their own.
class SqliteColumnCheckTest : public ColumnCheckBase {
 protected:
  void SetUp() override { Open("sqlite"); }
};

// A check that took a present column for a missing one would add it again; adding Bloqueado
// twice stops the process, so such a fault ends this test's run with status 1 and the database's
// error as the last line.
TEST_P(ColumnCheckTest, AddsMissingColumnsOnceAndKeepsPresentOnes) {
  if (OnSqlite()) {
    EXPECT_EQ(ColumnType("Purchase", "Bloqueado"), "");
    EXPECT_EQ(ColumnType("Purchase Details", "Entrada"), "");
  }
  for (int run = 1; run <= 2; ++run) {
    plog::Capture capture;
    EnsureColumns(*pool_);
    EXPECT_THAT(capture.Messages(), ElementsAre(kDone)) << "run " << run;
    const std::string bloqueado = ColumnType("Purchase", "Bloqueado");
    const std::string entrada = ColumnType("Purchase Details", "Entrada");
    if (OnSqlite()) {
      EXPECT_EQ(bloqueado, "INTEGER") << "run " << run;
      EXPECT_EQ(entrada, "REAL") << "run " << run;
    } else {
      EXPECT_NE(bloqueado, "") << "run " << run;
      EXPECT_NE(entrada, "") << "run " << run;
    }
  }
}

// Entrada is wanted but not needed: when it cannot be added, the check says why and start-up
// goes on.
TEST_F(SqliteColumnCheckTest, FailingToAddEntradaIsOnlyLogged) {
  DropTable("Purchase Details");
  const std::string error = AddColumnError("Purchase Details", "Entrada", "NUMERIC(18,3) NULL");
  plog::Capture capture;
  EnsureColumns(*pool_);
  EXPECT_THAT(capture.Messages(), ElementsAre(error, kDone));
  EXPECT_EQ(ColumnType("Purchase", "Bloqueado"), "INTEGER");
}

using ColumnCheckDeathTest = SqliteColumnCheckTest;

// Bloqueado is needed: when it cannot be added, the process stops with status 1 and the cause.
TEST_F(ColumnCheckDeathTest, FailingToAddBloqueadoStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DropTable("Purchase Details");  // refers to Purchase
  DropTable("Purchase");
  const std::string error = AddColumnError("Purchase", "Bloqueado", "INT");
  EXPECT_EXIT(EnsureColumns(*pool_), ::testing::ExitedWithCode(1),
              ::testing::AllOf(HasSubstr(error), Not(HasSubstr(kDone))));
}

std::string BackendName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

INSTANTIATE_TEST_SUITE_P(Backends, ColumnCheckTest, ::testing::Values("sqlite", "sqlserver"),
                         BackendName);

}  // namespace
}  // namespace tr
