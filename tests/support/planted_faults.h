// Faults a test plants in the database connections of a service: a connection wrapper that
// passes everything to the real connection until the test arms a fault, then fails the way a
// database would. Used for the paths a real database takes only on a bad day, such as a commit
// that fails after every statement of the transaction went through.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "db/connection.h"
#include "db/pool.h"

namespace tr::testing {

// What the test has armed; shared by every connection the pool opens.
struct PlantedFaults {
  // The next commits fail (the transaction is rolled back, as a database does when its commit
  // fails) while this is above zero; each failed commit counts it down.
  std::atomic<int> failing_commits{0};
  // Runs before each statement the connections send (set it while no statement runs), to do
  // what another process would do at that moment.
  std::function<void(std::string_view sql)> before_statement;
};

class FaultyConnection final : public db::Connection {
 public:
  FaultyConnection(std::unique_ptr<db::Connection> real, std::shared_ptr<PlantedFaults> faults)
      : real_(std::move(real)), faults_(std::move(faults)) {}

  // Wraps every connection `factory` opens.
  static db::Pool::Factory Wrap(db::Pool::Factory factory, std::shared_ptr<PlantedFaults> faults) {
    return [factory = std::move(factory),
            faults = std::move(faults)]() -> Result<std::unique_ptr<db::Connection>> {
      auto real = factory();
      if (!real.ok()) return std::move(real).error();
      return std::unique_ptr<db::Connection>(
          std::make_unique<FaultyConnection>(std::move(real).value(), faults));
    };
  }

  const db::Dialect& dialect() const override { return real_->dialect(); }
  Status Begin() override { return real_->Begin(); }
  Status Commit() override {
    int left = faults_->failing_commits.load();
    while (left > 0 && !faults_->failing_commits.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0) return real_->Commit();
    (void)real_->Rollback();
    return Error("planted fault: the commit failed");
  }
  Status Rollback() override { return real_->Rollback(); }
  bool Broken() const override { return real_->Broken(); }
  bool Alive() override { return real_->Alive(); }
  Status Ping() override { return real_->Ping(); }
  bool BeginSharedRead() override { return real_->BeginSharedRead(); }
  void EndSharedRead() override { real_->EndSharedRead(); }

 protected:
  Status Run(std::string_view sql, const db::Params& params, db::Rows* rows,
             int64_t* changed) override {
    if (faults_->before_statement) faults_->before_statement(sql);
    if (rows != nullptr) {
      auto read = real_->Query(sql, params);
      if (!read.ok()) return std::move(read).error();
      *rows = std::move(read).value();
    } else {
      auto done = real_->Execute(sql, params);
      if (!done.ok()) return std::move(done).error();
      if (changed != nullptr) *changed = *done;
    }
    return Ok();
  }

 private:
  std::unique_ptr<db::Connection> real_;
  std::shared_ptr<PlantedFaults> faults_;
};

}  // namespace tr::testing
