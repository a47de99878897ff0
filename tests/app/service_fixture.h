// A running service for integration tests: a fresh SQLite database in a temp folder, the real
// HTTP server on an ephemeral port, and helpers to seed rows and send requests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/database_startup.h"
#include "app/service.h"
#include "db/backend_fixture.h"
#include "db/open_pool.h"
#include "db/record_io.h"
#include "json/bind.h"
#include "support/planted_faults.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr::testing {

// The lines a handler wrote: from its banner up to the performance middleware's first line, which
// follows the handler.
inline std::vector<std::string> HandlerLines(const std::vector<std::string>& lines,
                                             std::string_view banner) {
  auto from = std::find(lines.begin(), lines.end(), banner);
  auto to = std::find(from, lines.end(), "=== 性能监控 ===");
  return std::vector<std::string>(from, to);
}

// True when every piece occurs in `text`, each after the one before it.
inline ::testing::AssertionResult InOrder(std::string_view text,
                                          std::initializer_list<std::string_view> pieces) {
  size_t from = 0;
  for (std::string_view piece : pieces) {
    const size_t at = text.find(piece, from);
    if (at == std::string_view::npos) {
      return ::testing::AssertionFailure()
             << "no " << piece << " after offset " << from << " in " << text;
    }
    from = at + piece.size();
  }
  return ::testing::AssertionSuccess();
}

// Where a fixture's service keeps its data.
struct FixtureDatabase {
  // "sqlite": a fresh embedded database file. "sqlserver": the server that the environment
  // variable TALLYRACK_TEST_SQLSERVER describes (see db/backend_fixture.h), its five tables
  // created when missing and emptied first; tests on it must run one at a time.
  std::string backend = "sqlite";
  int max_open_conns = 0;  // the pool's open limit (0: none)
};

class ServiceFixture {
 public:
  explicit ServiceFixture(SupplierParsers parsers = {}, FixtureDatabase database = {}) {
    config_.File.UploadPath = dir_.File("img") + "/";
    if (database.backend == "sqlserver") {
      Status s = json::DecodeWhole(std::getenv(db::testing::kServerVariable), &config_.Database);
      if (!s.ok()) throw std::runtime_error(s.error().text());
      config_.Database.Driver = "sqlserver";
    } else {
      config_.Database.Driver = "sqlite";
      config_.Database.Database = dir_.File("shop.db");
    }
    config_.Database.MaxIdleConns = 10;
    config_.Database.MaxOpenConns = database.max_open_conns;
    auto backend = db::ConfiguredBackend(config_);
    if (!backend.ok()) throw std::runtime_error(backend.error().text());
    backend->factory = FaultyConnection::Wrap(std::move(backend->factory), faults_);
    auto pool = db::OpenPool(std::move(backend).value());
    if (!pool.ok()) throw std::runtime_error(pool.error().text());
    pool_ = std::move(pool).value();
    ApplyPoolLimits(*pool_, config_.Database);
    if (database.backend == "sqlserver") EmptyServerTables();
    EnsureColumns(*pool_);
    service_ = std::make_unique<Service>(config_, pool_, std::move(parsers));
    if (!service_->server().Listen("127.0.0.1", 0).ok()) throw std::runtime_error("listen");
    service_->server().Start();
  }
  ~ServiceFixture() { service_->server().Stop(); }

  db::Pool& pool() { return *pool_; }
  // Faults armed here reach every connection of the service's pool.
  PlantedFaults& faults() { return *faults_; }
  const TempDir& dir() const { return dir_; }
  uint16_t port() { return service_->server().port(); }

  template <typename R>
  R Insert(R record) {
    Status s = db::InsertRecord(*pool_, &record);
    if (!s.ok()) throw std::runtime_error(s.error().text());
    return record;
  }

  RawResponse Post(std::string_view target, std::string_view body) {
    return Send(port(), "POST", target, body, {{"Content-Type", "application/json"}});
  }
  RawResponse Get(std::string_view target) { return Send(port(), "GET", target); }
  // Any method; a body is sent as JSON.
  RawResponse Call(std::string_view method, std::string_view target, std::string_view body = {}) {
    if (body.empty()) return Send(port(), method, target);
    return Send(port(), method, target, body, {{"Content-Type", "application/json"}});
  }

  // Every row of Products, Purchase and [Purchase Details] as text, to compare before and after a
  // request that must change nothing.
  std::string Snapshot() {
    std::string out;
    for (const char* sql :
         {"SELECT * FROM Products ORDER BY ProductID", "SELECT * FROM Purchase ORDER BY OrderID",
          "SELECT * FROM [Purchase Details] ORDER BY ID"}) {
      auto rows = pool_->Query(sql);
      if (!rows.ok()) throw std::runtime_error(rows.error().text());
      for (const auto& row : rows->values) {
        for (const db::Value& v : row) out += v.DebugText() + "|";
        out += "\n";
      }
    }
    return out;
  }

  // The first row a query returns, read into R (zero when none).
  template <typename R>
  R Read(std::string_view sql, const db::Params& params = {}) {
    auto r = db::QueryFirst<R>(*pool_, sql, params);
    if (!r.ok()) throw std::runtime_error(r.error().text());
    return std::move(r).value();
  }

 private:
  void EmptyServerTables() {
    Status made = db::testing::CreateMissingServerTables(*pool_);
    if (!made.ok()) throw std::runtime_error(made.error().text());
    for (const char* table :
         {"Products", "Purchase", "[Purchase Details]", "Suppliers", "Categories"}) {
      auto emptied = pool_->Execute(std::string("DELETE FROM ") + table);
      if (!emptied.ok()) throw std::runtime_error(emptied.error().text());
    }
  }

  TempDir dir_;
  Config config_;
  std::shared_ptr<PlantedFaults> faults_ = std::make_shared<PlantedFaults>();
  std::shared_ptr<db::Pool> pool_;
  std::unique_ptr<Service> service_;
};

// A test of the service that runs on each database its parameter names: "sqlite", "sqlite-1" (the
// embedded database with a pool of one connection, which a handler that holds a connection and
// asks for a second would never get) or "sqlserver" (skipped unless TALLYRACK_TEST_SQLSERVER is
// set). Subclasses that override SetUp call ServiceTest::SetUp first and stop when IsSkipped().
class ServiceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    FixtureDatabase database;
    if (GetParam() == "sqlserver") {
      const char* server = std::getenv(db::testing::kServerVariable);
      if (server == nullptr || *server == '\0') {
        GTEST_SKIP() << "set " << db::testing::kServerVariable << " to run on SQL Server";
      }
      database.backend = "sqlserver";
    } else if (GetParam() == "sqlite-1") {
      database.max_open_conns = 1;
    }
    fixture_ = std::make_unique<ServiceFixture>(SupplierParsers{}, database);
  }
  ServiceFixture& shop() { return *fixture_; }
  bool OnSqlServer() const { return GetParam() == "sqlserver"; }

 private:
  std::unique_ptr<ServiceFixture> fixture_;
};

// The parameter names of ServiceTest, for test names.
inline std::string BackendName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

}  // namespace tr::testing
