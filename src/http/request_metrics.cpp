#include "http/request_metrics.h"

#include <algorithm>

#include <fmt/format.h>

#include "util/metrics_text.h"

namespace tr::http {
namespace {

constexpr int kLowestStatus = 100;
constexpr int kStatuses = 500;  // 100 to 599; a status outside counts at the nearer end

constexpr std::string_view kRequests = "tallyrack_http_requests_total";
constexpr std::string_view kDuration = "tallyrack_http_request_duration_seconds";

}  // namespace

struct RequestMetrics::Row {
  std::string method, route;
  std::array<std::atomic<uint64_t>, kStatuses> statuses{};
  std::array<std::atomic<uint64_t>, kBuckets.size() + 1> buckets{};  // the last: above them all
  std::atomic<uint64_t> nanoseconds{0};
  std::atomic<uint64_t> count{0};
};

RequestMetrics::RequestMetrics(const std::vector<std::pair<std::string, std::string>>& routes) {
  for (const auto& [method, path] : routes) {
    rows_.push_back(std::make_unique<Row>());
    rows_.back()->method = method;
    rows_.back()->route = path;
  }
  rows_.push_back(std::make_unique<Row>());
}

RequestMetrics::~RequestMetrics() = default;

RequestMetrics::Running::Running(RequestMetrics& m, bool import) : m_(m), import_(import) {
  m_.running_.fetch_add(1, std::memory_order_relaxed);
  if (import_) m_.imports_.fetch_add(1, std::memory_order_relaxed);
}

RequestMetrics::Running::~Running() {
  m_.running_.fetch_sub(1, std::memory_order_relaxed);
  if (import_) m_.imports_.fetch_sub(1, std::memory_order_relaxed);
}

void RequestMetrics::Record(const Route* route, int status, std::chrono::nanoseconds took) {
  const size_t at =
      route != nullptr && route->index + 1 < rows_.size() ? route->index : rows_.size() - 1;
  Row& row = *rows_[at];
  const int slot = std::clamp(status, kLowestStatus, kLowestStatus + kStatuses - 1) - kLowestStatus;
  row.statuses[static_cast<size_t>(slot)].fetch_add(1, std::memory_order_relaxed);
  const double seconds = std::chrono::duration<double>(took).count();
  const size_t bucket = static_cast<size_t>(
      std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) - kBuckets.begin());
  row.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  row.nanoseconds.fetch_add(static_cast<uint64_t>(std::max<int64_t>(took.count(), 0)),
                            std::memory_order_relaxed);
  row.count.fetch_add(1, std::memory_order_relaxed);
}

void RequestMetrics::WriteText(std::string& out) const {
  metrics::Family(out, kRequests, "counter",
                  "Requests answered, by route (method and path pattern) and status.");
  for (const auto& row : rows_) {
    for (int i = 0; i < kStatuses; ++i) {
      uint64_t n = row->statuses[static_cast<size_t>(i)].load(std::memory_order_relaxed);
      if (n == 0) continue;
      const std::string status = std::to_string(kLowestStatus + i);
      metrics::Sample(out, kRequests,
                      {{"method", row->method}, {"route", row->route}, {"status", status}}, n);
    }
  }
  metrics::Family(out, kDuration, "histogram",
                  "Time the route's handler took to answer, by route, in seconds.");
  const std::string bucket = std::string(kDuration) + "_bucket";
  for (const auto& row : rows_) {
    // Read the count first: buckets added to meanwhile make the cumulative figures at most
    // larger than the count, never a +Inf bucket below a finite one.
    const uint64_t count = row->count.load(std::memory_order_relaxed);
    if (count == 0) continue;
    uint64_t below = 0;
    for (size_t b = 0; b < kBuckets.size(); ++b) {
      below += row->buckets[b].load(std::memory_order_relaxed);
      const std::string le = fmt::format("{}", kBuckets[b]);
      metrics::Sample(out, bucket, {{"method", row->method}, {"route", row->route}, {"le", le}},
                      std::min(below, count));
    }
    metrics::Sample(out, bucket, {{"method", row->method}, {"route", row->route}, {"le", "+Inf"}},
                    count);
    const double seconds =
        static_cast<double>(row->nanoseconds.load(std::memory_order_relaxed)) / 1e9;
    metrics::Sample(out, std::string(kDuration) + "_sum",
                    {{"method", row->method}, {"route", row->route}}, seconds);
    metrics::Sample(out, std::string(kDuration) + "_count",
                    {{"method", row->method}, {"route", row->route}}, count);
  }
  metrics::Family(out, "tallyrack_http_requests_in_flight", "gauge",
                  "Requests whose handler is running now.");
  metrics::Sample(out, "tallyrack_http_requests_in_flight", {},
                  static_cast<uint64_t>(std::max<int64_t>(running_.load(), 0)));
  metrics::Family(out, "tallyrack_imports_running", "gauge",
                  "Supplier document imports running now.");
  metrics::Sample(out, "tallyrack_imports_running", {},
                  static_cast<uint64_t>(std::max<int64_t>(imports_.load(), 0)));
}

}  // namespace tr::http
