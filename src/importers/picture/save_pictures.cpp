#include "importers/picture/save_pictures.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "importers/fetch/http_get.h"
#include "importers/picture/decode_picture.h"
#include "importers/picture/encode_jpeg.h"
#include "importers/picture/picture_file.h"
#include "util/caught.h"

namespace tr {

namespace {

constexpr std::size_t kParallelDownloads = 100;

// A downloaded picture waiting for a worker, with the download slot it keeps until written.
struct Downloaded {
  std::size_t job;
  std::string body;
  BatchSlot slot;
};

// Decoding, encoding and writing on a few threads, fed by the download loop.
class PictureWorkers {
 public:
  using Work = std::function<void(Downloaded&)>;

  PictureWorkers(unsigned threads, Work work) : work_(std::move(work)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~PictureWorkers() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }
  PictureWorkers(const PictureWorkers&) = delete;
  PictureWorkers& operator=(const PictureWorkers&) = delete;

  void Post(Downloaded item) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing and nothing left
      Downloaded item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work_(item);
      item.slot.Release();
    }
  }

  Work work_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Downloaded> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// Decodes, re-encodes and stages one downloaded picture.
Result<StagedPicture> StagePicture(const std::string& body, const std::string& dir,
                                   std::string_view barcode) {
  Result<Image> image = DecodePicture(body);
  if (!image) return Errorf("解码图片失败: {}", image.error());
  Result<std::string> jpeg = EncodeJpeg(*image, kPictureJpegQuality);
  if (!jpeg) return Errorf("保存图片失败: {}", jpeg.error());
  return StagedPicture::Write(dir, barcode, *jpeg);
}

unsigned WorkerCount() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

// The outcomes of a batch as its jobs finish: a staged picture or the job's error. A failure of
// the work itself (an exception on a worker) fails the whole batch.
class Outcomes {
 public:
  void Add(std::size_t job, Result<StagedPicture> outcome) {
    std::lock_guard lock(mu_);
    finished_.emplace_back(job, std::move(outcome));
  }
  void Fail(Error error) {
    std::lock_guard lock(mu_);
    if (!failure_) failure_ = std::move(error);
  }
  // Puts the staged pictures in place and reports every job, in the order they finished.
  void Commit(const PictureReporter& report) {
    for (auto& [job, outcome] : finished_) {
      report(job, outcome ? outcome->Commit() : Status(std::move(outcome).error()));
    }
  }
  std::optional<Error> failure() const { return failure_; }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::size_t, Result<StagedPicture>>> finished_;
  std::optional<Error> failure_;
};

}  // namespace

Status SavePictures(const std::vector<PictureJob>& jobs, const std::string& dir,
                    const PictureBatchLimits& limits, const PictureReporter& report) {
  Outcomes outcomes;
  std::vector<std::string> urls;
  std::vector<std::size_t> job_of_url;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (Result<std::string> path = PicturePath(dir, jobs[i].barcode); !path) {
      outcomes.Add(i, Errorf("创建输出文件失败: {}", path.error()));
      continue;
    }
    urls.push_back(jobs[i].url);
    job_of_url.push_back(i);
  }

  ByteBudget budget(limits.max_total_bytes);
  FetchOptions fetch = limits.fetch;
  fetch.budget = &budget;
  {
    PictureWorkers workers(WorkerCount(), [&](Downloaded& item) {
      Status worked = Caught("处理图片", [&]() -> Status {
        outcomes.Add(item.job, StagePicture(item.body, dir, jobs[item.job].barcode));
        return Ok();
      });
      if (!worked) outcomes.Fail(std::move(worked).error());
    });
    HttpGetManyKeepingSlots(urls, fetch, kParallelDownloads,
                            [&](std::size_t k, Result<FetchResponse> got, BatchSlot slot) {
                              const std::size_t job = job_of_url[k];
                              if (!got) {
                                outcomes.Add(job, Errorf("下载图片失败: {}", got.error()));
                              } else if (got->status != 200) {
                                outcomes.Add(job, Errorf("下载图片失败，状态码: {}", got->status));
                              } else {
                                workers.Post({job, std::move(got->body), std::move(slot)});
                              }
                            });
    // Leaving the scope drains the workers' queue before the threads end.
  }
  if (budget.spent()) {
    return Errorf("图片总大小超过上限 {} MiB", limits.max_total_bytes >> 20);
  }
  if (std::optional<Error> failure = outcomes.failure()) return *failure;
  outcomes.Commit(report);
  return Ok();
}

}  // namespace tr
