// SavePictures: downloads article pictures and stores each as the JPEG file of its barcode.
//
// Every job is a picture address and a barcode. Downloads run at most 100 at a time, each with
// the limits of PictureBatchLimits::fetch (the picture step's 30 seconds and 20 MiB). A download
// answered 200 is decoded (JPEG, PNG or GIF), encoded as JPEG quality 90 and written to a
// temporary file beside its final name (StagedPicture, picture_file.h); decoding and encoding run
// on a few worker threads so the downloads go on meanwhile. A download keeps its slot of the 100
// until its file is written, so finished downloads waiting for a worker stay bounded.
//
// The batch is kept or refused whole. When its downloads together pass max_total_bytes, every
// transfer stops and SavePictures fails with "图片总大小超过上限 <n> MiB"; when the work on a
// worker thread throws, it fails with that exception's text. Either way nothing is reported and
// no file of the batch stays in the directory. Otherwise every staged file is renamed into place
// and the reporter hears once about every job, in the order the jobs finished, with Ok() or:
//   "下载图片失败: <cause>"            the transfer failed (address, network, time, size),
//   "下载图片失败，状态码: <status>"    any status other than 200 (an older file stays),
//   "解码图片失败: <cause>"            the body is not a picture this service reads,
//   "创建输出文件失败: <cause>"        the barcode cannot name a file (not downloaded at all)
//                                      or the file cannot be created,
//   "保存图片失败: <cause>"            encoding, writing or renaming failed.
// Reports come on the calling thread after the downloads. The directory must exist; it is not
// created here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "importers/fetch/http_get.h"
#include "util/result.h"

namespace tr {

struct PictureJob {
  std::string url;
  std::string barcode;
};

struct PictureBatchLimits {
  FetchOptions fetch;  // each picture
  std::uint64_t max_total_bytes = std::uint64_t{256} << 20;
};

using PictureReporter = std::function<void(std::size_t job, const Status& outcome)>;

Status SavePictures(const std::vector<PictureJob>& jobs, const std::string& dir,
                    const PictureBatchLimits& limits, const PictureReporter& report);

}  // namespace tr
