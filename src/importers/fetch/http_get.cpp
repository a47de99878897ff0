#include "importers/fetch/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "importers/fetch/transfer.h"

namespace tr {

using fetch_internal::EnsureCurl;
using fetch_internal::kNoHandle;
using fetch_internal::Outcome;
using fetch_internal::Prepare;
using fetch_internal::Transfer;

bool ByteBudget::Take(std::size_t n) {
  std::size_t left = left_.load(std::memory_order_relaxed);
  do {
    if (n > left) {
      spent_.store(true, std::memory_order_relaxed);
      return false;
    }
  } while (!left_.compare_exchange_weak(left, left - n, std::memory_order_relaxed));
  return true;
}

Result<FetchResponse> HttpGet(const std::string& url, const FetchOptions& options) {
  EnsureCurl();
  Transfer t;
  if (Status prepared = Prepare(t, url, options); !prepared) return std::move(prepared).error();
  return Outcome(t, curl_easy_perform(t.easy));
}

// Counts the slots that finished transfers still keep, and wakes the batch loop when one is
// freed. The loop detaches itself before it destroys the multi handle; later releases only count.
class BatchSlot::Pool {
 public:
  explicit Pool(CURLM* multi) : multi_(multi) {}
  void Keep() {
    std::lock_guard lock(mu_);
    ++kept_;
  }
  void Free() {
    std::lock_guard lock(mu_);
    --kept_;
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }
  std::size_t Kept() {
    std::lock_guard lock(mu_);
    return kept_;
  }
  void Detach() {
    std::lock_guard lock(mu_);
    multi_ = nullptr;
  }

 private:
  std::mutex mu_;
  std::size_t kept_ = 0;
  CURLM* multi_;
};

BatchSlot& BatchSlot::operator=(BatchSlot&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::move(other.pool_);
  }
  return *this;
}

void BatchSlot::Release() {
  if (pool_ != nullptr) {
    pool_->Free();
    pool_.reset();
  }
}

namespace {

// The multi handle of one batch with its running transfers; cleans up on every way out.
class Batch {
 public:
  Batch() : multi_(curl_multi_init()), pool_(std::make_shared<BatchSlot::Pool>(multi_)) {}
  ~Batch() {
    pool_->Detach();
    for (auto& [easy, t] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
    curl_multi_cleanup(multi_);
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  bool ok() const { return multi_ != nullptr; }
  std::size_t Busy() const { return running_.size() + pool_->Kept(); }
  // A slot taken for a finished transfer, handed to the caller.
  BatchSlot TakeSlot() {
    pool_->Keep();
    return BatchSlot(pool_);
  }

  // Starts the transfer of urls[index]; an error when it cannot start.
  Status Start(std::size_t index, const std::string& url, const FetchOptions& options) {
    auto t = std::make_unique<Transfer>();
    t->index = index;
    if (Status prepared = Prepare(*t, url, options); !prepared) return prepared;
    if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) return kNoHandle;
    CURL* easy = t->easy;
    running_.emplace(easy, std::move(t));
    return Ok();
  }

  // Runs the transfers until something happens (or a second has passed) and calls `finished`
  // for each transfer that has ended.
  template <typename F>
  void Step(F&& finished) {
    int still = 0;
    curl_multi_perform(multi_, &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto node = running_.extract(easy);
      curl_multi_remove_handle(multi_, easy);
      Transfer& t = *node.mapped();
      finished(t.index, Outcome(t, code));
    }
  }

  // Ends every running transfer, reporting each as failed with kBudgetSpent.
  template <typename F>
  void EndAll(F&& finished) {
    for (auto& [easy, t] : running_) {
      curl_multi_remove_handle(multi_, easy);
      finished(t->index, Error(kBudgetSpent));
    }
    running_.clear();
  }

  void Wait() { curl_multi_poll(multi_, nullptr, 0, 1000, nullptr); }

 private:
  CURLM* multi_;
  std::shared_ptr<BatchSlot::Pool> pool_;
  std::map<CURL*, std::unique_ptr<Transfer>> running_;
};

}  // namespace

void HttpGetManyKeepingSlots(const std::vector<std::string>& urls, const FetchOptions& options,
                             std::size_t parallel, const FetchDoneKeep& done) {
  if (urls.empty()) return;
  EnsureCurl();
  parallel = std::max<std::size_t>(parallel, 1);
  Batch batch;
  std::size_t next = 0;
  std::size_t reported = 0;
  auto report = [&](std::size_t index, Result<FetchResponse> outcome) {
    ++reported;
    done(index, std::move(outcome), batch.TakeSlot());
  };
  if (!batch.ok()) {
    for (std::size_t i = 0; i < urls.size(); ++i) report(i, kNoHandle);
    return;
  }
  while (reported < urls.size()) {
    if (options.budget != nullptr && options.budget->spent()) {
      batch.EndAll(report);
      while (next < urls.size()) report(next++, Error(kBudgetSpent));
      break;
    }
    while (next < urls.size() && batch.Busy() < parallel) {
      std::size_t index = next++;
      if (Status started = batch.Start(index, urls[index], options); !started) {
        report(index, std::move(started).error());
      }
    }
    batch.Step(report);
    if (reported < urls.size()) batch.Wait();
  }
}

void HttpGetMany(const std::vector<std::string>& urls, const FetchOptions& options,
                 std::size_t parallel, const FetchDone& done) {
  HttpGetManyKeepingSlots(urls, options, parallel,
                          [&](std::size_t index, Result<FetchResponse> outcome, BatchSlot) {
                            done(index, std::move(outcome));
                          });
}

}  // namespace tr
