// Two services starting at once on a database that lacks the start-up columns: each finds them
// missing and adds them, and the one that adds second must still start.
#include <gtest/gtest.h>

#include "app/database_startup.h"
#include "config/config.h"
#include "db/open_pool.h"
#include "db/sqlite/sqlite_connection.h"
#include "support/planted_faults.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

TEST(ColumnCheck, AColumnAddedMeanwhileByAnotherServiceIsASuccess) {
  testing::TempDir dir;
  Config config;
  config.Database.Driver = "sqlite";
  config.Database.Database = dir.File("shop.db");
  auto backend = db::ConfiguredBackend(config);
  ASSERT_TRUE(backend.ok());
  auto faults = std::make_shared<testing::PlantedFaults>();
  backend->factory = testing::FaultyConnection::Wrap(backend->factory, faults);
  auto pool = db::OpenPool(std::move(backend).value());
  ASSERT_TRUE(pool.ok());

  // The other service runs the same addition just before this one does.
  int added_meanwhile = 0;
  faults->before_statement = [&](std::string_view sql) {
    if (!sql.starts_with("ALTER TABLE")) return;
    auto other = db::OpenSqlite(config.Database.Database);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE((*other)->Execute(sql).ok());
    ++added_meanwhile;
  };
  EnsureColumns(**pool);  // a failure to add Bloqueado would end the process here
  faults->before_statement = nullptr;

  EXPECT_EQ(added_meanwhile, 2);
  for (const char* table : {"Purchase", "[Purchase Details]"}) {
    const std::string column = std::string_view(table) == "Purchase" ? "Bloqueado" : "Entrada";
    EXPECT_TRUE((*pool)->Query("SELECT " + column + " FROM " + table).ok()) << column;
  }
}

}  // namespace
}  // namespace tr
