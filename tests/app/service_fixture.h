// A running service for integration tests: a fresh SQLite database in a temp folder, the real
// HTTP server on an ephemeral port, and helpers to seed rows and send requests.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/database_startup.h"
#include "app/service.h"
#include "db/open_pool.h"
#include "db/record_io.h"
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

class ServiceFixture {
 public:
  explicit ServiceFixture(SupplierParsers parsers = {}) {
    config_.Database.Driver = "sqlite";
    config_.Database.Database = dir_.File("shop.db");
    config_.File.UploadPath = dir_.File("img") + "/";
    auto pool = db::OpenPool(config_);
    if (!pool.ok()) throw std::runtime_error(pool.error().text());
    pool_ = std::move(pool).value();
    EnsureColumns(*pool_);
    service_ = std::make_unique<Service>(config_, pool_, std::move(parsers));
    if (!service_->server().Listen("127.0.0.1", 0).ok()) throw std::runtime_error("listen");
    service_->server().Start();
  }
  ~ServiceFixture() { service_->server().Stop(); }

  db::Pool& pool() { return *pool_; }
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

  // The first row a query returns, read into R (zero when none).
  template <typename R>
  R Read(std::string_view sql, const db::Params& params = {}) {
    auto r = db::QueryFirst<R>(*pool_, sql, params);
    if (!r.ok()) throw std::runtime_error(r.error().text());
    return std::move(r).value();
  }

 private:
  TempDir dir_;
  Config config_;
  std::shared_ptr<db::Pool> pool_;
  std::unique_ptr<Service> service_;
};

}  // namespace tr::testing
