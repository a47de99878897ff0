// RequestMetrics: what the dispatcher counts of the requests it runs, for GET /metrics. Per route
// (method and path pattern): the answers by status and a histogram of how long the handler took.
// Requests no route takes (not found, redirects) count in one more row, route "". Beside them the
// requests running now and, of those, the imports (the routes on the import lane).
//
// The rows are made once from the router's route list; a request adds to atomics of its own row,
// so counting takes no lock. Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/router.h"

namespace tr::http {

class RequestMetrics {
 public:
  // Upper bounds of the duration buckets, in seconds (and +Inf).
  static constexpr std::array<double, 14> kBuckets = {
      0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  // `routes`: the router's routes() once every route is added.
  explicit RequestMetrics(const std::vector<std::pair<std::string, std::string>>& routes);
  ~RequestMetrics();

  // Counts a request as running while it lives.
  class Running {
   public:
    Running(RequestMetrics& m, bool import);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    RequestMetrics& m_;
    bool import_;
  };

  // One answered request: its route (nullptr when none took it), status and handler time.
  void Record(const Route* route, int status, std::chrono::nanoseconds took);

  // Appends the request families in Prometheus' text format; rows without requests are left out.
  void WriteText(std::string& out) const;

 private:
  struct Row;
  std::vector<std::unique_ptr<Row>> rows_;  // one per route, then the row of no route
  std::atomic<int64_t> running_{0};
  std::atomic<int64_t> imports_{0};
};

}  // namespace tr::http
