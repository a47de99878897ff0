#include "db/pool.h"

#include <chrono>
#include <optional>
#include <utility>

namespace tr::db {

Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), conn_(std::move(other.conn_)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Return();
    pool_ = std::exchange(other.pool_, nullptr);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

Lease::~Lease() {
  Return();
}

void Lease::Return() {
  if (pool_ != nullptr && conn_ != nullptr) pool_->Release(std::move(conn_));
  pool_ = nullptr;
}

Pool::Pool(Factory factory, const Dialect& dialect)
    : factory_(std::move(factory)), dialect_(dialect) {}

Pool::~Pool() {
  Close();
}

Result<Lease> Pool::Acquire() {
  GiveBackSharedConnection();
  return Borrow();
}

Result<Lease> Pool::Borrow(bool wait) {
  std::unique_lock lock(mu_);
  std::optional<std::chrono::steady_clock::time_point> waiting_since;
  while (true) {
    if (waiting_since) waited_ += std::chrono::steady_clock::now() - *waiting_since;
    waiting_since.reset();
    if (closed_) return Error("sql: database is closed");
    if (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      if (conn->Alive()) return Lease(this, std::move(conn));
      conn.reset();  // closed outside the lock
      lock.lock();
      --open_;
      continue;
    }
    if (max_open_ <= 0 || open_ < max_open_) {
      ++open_;
      lock.unlock();
      auto conn = factory_();
      if (conn.ok()) return Lease(this, std::move(*conn));
      CountDatabaseError();
      lock.lock();
      --open_;
      freed_.notify_one();  // the slot is free again for another waiter
      return std::move(conn).error();
    }
    if (!wait) return Error("sql: no connection free");
    ++waits_;
    waiting_since = std::chrono::steady_clock::now();
    freed_.wait(lock);
  }
}

void Pool::Release(std::unique_ptr<Connection> conn) {
  std::unique_lock lock(mu_);
  bool keep = !closed_ && !conn->Broken() && static_cast<int>(idle_.size()) < max_idle_ &&
              (max_open_ <= 0 || open_ <= max_open_);
  if (keep) {
    idle_.push_back(std::move(conn));
  } else {
    --open_;
  }
  freed_.notify_one();
  lock.unlock();
  conn.reset();  // closes a connection not kept, outside the lock
}

void Pool::SetMaxIdleConns(int n) {
  std::vector<std::unique_ptr<Connection>> to_close;
  {
    std::lock_guard lock(mu_);
    max_idle_ = n <= 0 ? 0 : n;
    if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
    TrimIdleLocked(&to_close);
  }
}

void Pool::SetMaxOpenConns(int n) {
  std::vector<std::unique_ptr<Connection>> to_close;
  {
    std::lock_guard lock(mu_);
    max_open_ = n <= 0 ? 0 : n;
    if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
    TrimIdleLocked(&to_close);
    freed_.notify_all();  // a raised limit lets waiters open connections
  }
}

void Pool::TrimIdleLocked(std::vector<std::unique_ptr<Connection>>* to_close) {
  while (static_cast<int>(idle_.size()) > max_idle_) {
    to_close->push_back(std::move(idle_.back()));
    idle_.pop_back();
    --open_;
  }
}

Status Pool::Ping() {
  auto lease = Acquire();
  if (!lease.ok()) return std::move(lease).error();
  return (*lease)->Ping();
}

void Pool::Close() {
  std::vector<std::unique_ptr<Connection>> to_close;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    open_ -= static_cast<int>(idle_.size());
    to_close = std::move(idle_);
    idle_.clear();
    freed_.notify_all();
  }
}

int Pool::OpenCount() const {
  std::lock_guard lock(mu_);
  return open_;
}

int Pool::IdleCount() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(idle_.size());
}

Pool::Figures Pool::figures() const {
  std::lock_guard lock(mu_);
  return Figures{open_, static_cast<int>(idle_.size()), waits_, waited_};
}

Result<Rows> Pool::DoQuery(std::string_view sql, const Params& params) {
  if (Connection* shared = SharedConnection()) return shared->Query(sql, params);
  auto lease = Acquire();
  if (!lease.ok()) return std::move(lease).error();
  return (*lease)->Query(sql, params);
}

Result<int64_t> Pool::DoExecute(std::string_view sql, const Params& params) {
  auto lease = Acquire();
  if (!lease.ok()) return std::move(lease).error();
  return (*lease)->Execute(sql, params);
}

}  // namespace tr::db
