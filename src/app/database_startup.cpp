#include "app/database_startup.h"

#include "db/open_pool.h"
#include "db/pool.h"
#include "log/process_log.h"

namespace tr {
namespace {

// True when the table has the column. A failing check counts as "missing": the column is then
// added, and the addition reports what is really wrong.
bool HasColumn(db::Pool& pool, std::string_view table, std::string_view column) {
  auto rows = pool.Query(pool.dialect().ColumnExistsQuery(table, column));
  if (!rows.ok() || rows->empty() || rows->values[0].empty() || rows->values[0][0].is_null()) {
    return false;
  }
  int64_t count = 0;
  return db::Convert(rows->values[0][0], &count).ok() && count > 0;
}

// Adds the column when it is missing. Another process starting beside this one may add it
// between the check and the addition: an addition that failed while the column now exists is a
// success.
Status AddMissingColumn(db::Pool& pool, std::string_view table, std::string_view column,
                        std::string_view type) {
  if (HasColumn(pool, table, column)) return Ok();
  auto added = pool.Execute(pool.dialect().AddColumnStatement(table, column, type));
  if (added.ok() || HasColumn(pool, table, column)) return Ok();
  return std::move(added).error();
}

}  // namespace

void EnsureColumns(db::Pool& pool) {
  if (Status s = AddMissingColumn(pool, "Purchase", "Bloqueado", "INT"); !s.ok()) {
    plog::Fatal("{}", s.error());
  }
  if (Status s = AddMissingColumn(pool, "Purchase Details", "Entrada", "NUMERIC(18,3) NULL");
      !s.ok()) {
    plog::Printf("{}", s.error());
  }
  plog::Printf("字段检查完成，不存在则已添加");
}

void ApplyPoolLimits(db::Pool& pool, const DatabaseConfig& database) {
  pool.SetMaxIdleConns(static_cast<int>(database.MaxIdleConns));
  pool.SetMaxOpenConns(static_cast<int>(database.MaxOpenConns));
}

std::shared_ptr<db::Pool> ConnectDatabase(const Config& config) {
  const DatabaseConfig& d = config.Database;
  plog::Printf("正在连接数据库...");
  plog::Printf("数据库连接信息: {}:{}/{}", d.Host, d.Port, d.Database);
  (void)config.GetDSN();  // the ODBC back end builds its own quoted connection string
  auto opened = db::OpenPool(config);
  if (!opened.ok()) {
    plog::Printf("错误: 数据库连接失败: {}", opened.error());
    (void)config.GetDSN();
    plog::Printf("数据库DSN: {}", MaskedDSN(config));
    plog::Fatal("程序终止: 无法连接到数据库");
  }
  plog::Printf("数据库连接成功");
  std::shared_ptr<db::Pool> pool = std::move(opened).value();
  ApplyPoolLimits(*pool, d);
  plog::Printf("数据库连接池配置完成 - 最大空闲连接: {}, 最大打开连接: {}", d.MaxIdleConns,
               d.MaxOpenConns);
  if (Status s = pool->Ping(); !s.ok()) {
    plog::Printf("错误: 数据库连接测试失败: {}", s.error());
    plog::Fatal("程序终止: 数据库连接测试失败");
  }
  EnsureColumns(*pool);
  plog::Printf("数据库连接测试成功");
  return pool;
}

}  // namespace tr
