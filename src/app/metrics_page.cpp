#include "app/metrics_page.h"

#include <chrono>
#include <string>

#include "log/process_log.h"
#include "util/metrics_text.h"

namespace tr {
namespace {

void One(std::string& out, std::string_view name, std::string_view type, std::string_view help,
         uint64_t value) {
  metrics::Family(out, name, type, help);
  metrics::Sample(out, name, {}, value);
}

void DatabaseFigures(std::string& out, const db::Pool& db) {
  const db::Pool::Figures f = db.figures();
  One(out, "tallyrack_db_connections_open", "gauge", "Database connections open, idle or in use.",
      static_cast<uint64_t>(f.open));
  One(out, "tallyrack_db_connections_idle", "gauge", "Database connections open and idle.",
      static_cast<uint64_t>(f.idle));
  One(out, "tallyrack_db_connection_waits_total", "counter",
      "Requests for a database connection that waited for one (the open limit reached).", f.waits);
  metrics::Family(out, "tallyrack_db_connection_wait_seconds_total", "counter",
                  "Time those requests waited for a connection, together, in seconds.");
  metrics::Sample(out, "tallyrack_db_connection_wait_seconds_total", {},
                  std::chrono::duration<double>(f.waited).count());
}

}  // namespace

http::Handler MetricsHandler(const http::RequestMetrics& requests, std::shared_ptr<db::Pool> db) {
  return [&requests, db = std::move(db)](http::Context& c) {
    std::string out;
    requests.WriteText(out);
    if (db != nullptr) DatabaseFigures(out, *db);
    One(out, "tallyrack_db_errors_total", "counter",
        "Statements, transactions and connection attempts the database refused or failed.",
        db::DatabaseErrorCount());
    One(out, "tallyrack_log_write_failures_total", "counter",
        "Writes to a log file that failed, their lines lost.", plog::WriteFailures());
    c.Data(200, metrics::kContentType, std::move(out));
  };
}

}  // namespace tr
