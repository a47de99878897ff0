// HTTP GET for the importers: supplier documents, order pages and article pictures.
//
// HttpGet fetches one address and returns the status and the whole body. A transport failure
// (bad address, refused connection, time limit, body over the size cap) is an Error whose text is
// the cause alone; the caller puts its own words before it ("下载Excel文件失败: <cause>").
// Redirects are followed (at most 10), as the usual client does. Only http and https addresses
// are fetched, also as redirect targets. Safe to call from many threads.
//
// HttpGetMany fetches a batch on one thread with the multi interface, at most `parallel` at
// once, and calls `done` for each address as it finishes (on the calling thread). It returns when
// every address has been reported; once the options' budget is spent, the transfers still
// running and those not yet started are reported failed with kBudgetSpent at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace tr {

// What several transfers may receive together (a batch of pictures): once they have received
// more, each of them fails at its next bytes (kBudgetSpent) and a batch starts no more transfers
// and ends the running ones. Thread-safe.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t bytes) : left_(bytes) {}
  // Takes n bytes; false (and spent from then on) when fewer are left.
  bool Take(std::size_t n);
  bool spent() const { return spent_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> left_;
  std::atomic<bool> spent_{false};
};

struct FetchOptions {
  // Overall time limit of one transfer; zero means none.
  std::chrono::milliseconds timeout{0};
  // A body larger than this fails the transfer (documents are held in memory).
  std::size_t max_bytes = std::size_t{64} << 20;
  // Connecting (name lookup and handshakes included) may take this long.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  // A transfer that delivers fewer than low_speed_bytes a second for low_speed_time fails, so a
  // server that sends a byte now and then cannot hold a download for ever (0 bytes: no check).
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
  // Shared with other transfers, or none.
  ByteBudget* budget = nullptr;
};

struct FetchResponse {
  long status = 0;
  std::string body;
};

// The cause text of a body over FetchOptions::max_bytes.
inline constexpr char kBodyTooLarge[] = "响应体超过大小上限";
// The cause text of a transfer failed because its ByteBudget was spent.
inline constexpr char kBudgetSpent[] = "下载总量超过上限";

Result<FetchResponse> HttpGet(const std::string& url, const FetchOptions& options = {});

// One finished transfer of a batch: its index in the address list and its outcome.
using FetchDone = std::function<void(std::size_t index, Result<FetchResponse> outcome)>;

void HttpGetMany(const std::vector<std::string>& urls, const FetchOptions& options,
                 std::size_t parallel, const FetchDone& done);

// A batch slot that a finished transfer keeps while its caller still works on the result (for
// example decoding a picture on another thread). The batch starts no new transfer while `parallel`
// slots are taken, by transfers or by kept slots, so downloaded bodies waiting for work stay
// bounded. Releasing (or destroying) the slot frees it; it may be released on any thread, also
// after the batch has returned. Move-only.
class BatchSlot {
 public:
  class Pool;
  BatchSlot() = default;
  explicit BatchSlot(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  BatchSlot(BatchSlot&&) noexcept = default;
  BatchSlot& operator=(BatchSlot&& other) noexcept;
  ~BatchSlot() { Release(); }
  void Release();

 private:
  std::shared_ptr<Pool> pool_;
};

using FetchDoneKeep =
    std::function<void(std::size_t index, Result<FetchResponse> outcome, BatchSlot slot)>;

// Like HttpGetMany, but each finished transfer hands its slot to `done`, which may keep it.
void HttpGetManyKeepingSlots(const std::vector<std::string>& urls, const FetchOptions& options,
                             std::size_t parallel, const FetchDoneKeep& done);

}  // namespace tr
