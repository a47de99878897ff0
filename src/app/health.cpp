#include "app/health.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "json/writer.h"

namespace tr {
namespace {

// One probe's statement, run on a thread of its own so a database that hangs cannot hold the
// caller past its limit.
struct Probe {
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  Status result = Ok();
};

class Health {
 public:
  Health(std::shared_ptr<db::Pool> db, std::chrono::milliseconds limit)
      : db_(std::move(db)), limit_(limit) {}

  Status Check() {
    if (db_ == nullptr) return Error("没有数据库");
    std::shared_ptr<Probe> probe;
    {
      std::lock_guard lock(mu_);
      if (running_ != nullptr) {
        std::lock_guard probe_lock(running_->mu);
        if (!running_->done) return Error("上一次检查仍未得到应答");
      }
      running_ = probe = std::make_shared<Probe>();
    }
    std::thread([probe, db = db_] {
      // Reads a table, not a constant: on the embedded database only that meets a lock on the file.
      auto rows = db->Query("SELECT COUNT(*) FROM Purchase WHERE 1 = 0");
      std::lock_guard lock(probe->mu);
      probe->result = rows.ok() ? Ok() : Status(std::move(rows).error());
      probe->done = true;
      probe->done_cv.notify_all();
    }).detach();
    std::unique_lock lock(probe->mu);
    if (!probe->done_cv.wait_for(lock, limit_, [&] { return probe->done; })) {
      return Errorf("{} 毫秒内没有应答", limit_.count());
    }
    return probe->result;
  }

 private:
  std::shared_ptr<db::Pool> db_;
  std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::shared_ptr<Probe> running_;
};

}  // namespace

http::Handler HealthHandler(std::shared_ptr<db::Pool> db, std::chrono::milliseconds limit) {
  auto health = std::make_shared<Health>(std::move(db), limit);
  return [health](http::Context& c) {
    Status status = health->Check();
    constexpr char kJson[] = "application/json; charset=utf-8";
    if (status.ok()) {
      c.Data(200, kJson, R"({"code":200,"message":"服务正常"})");
      return;
    }
    std::string body = R"({"code":503,"message":)";
    json::AppendQuoted("数据库不可用: " + status.error().text(), &body);
    c.Data(503, kJson, body + "}");
  };
}

}  // namespace tr
