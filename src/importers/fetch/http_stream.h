// HttpBodyStream: a GET whose body is read piece by piece as it arrives, so a large supplier
// document is decoded while it downloads and never held whole.
//
// Open() sends the request (with HttpGet's rules: redirects, http/https only, blanks encoded,
// the size cap counted over the whole body) and returns once the answer's status is known, that
// is when the first body bytes have arrived or the transfer has ended; a transport failure before
// any body byte arrived is its error. Next() then hands out the body: a non-empty piece, an empty
// piece at the end, or an Error (the cause alone) when the transfer fails part way, after the
// pieces that arrived before the failure. Dropping the stream early hangs up.
//
// Not thread-safe: one reader at a time (which may be another thread than the one that opened it).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "importers/fetch/http_get.h"
#include "util/result.h"

namespace tr {

class HttpBodyStream {
 public:
  static Result<std::unique_ptr<HttpBodyStream>> Open(const std::string& url,
                                                      const FetchOptions& options = {});
  ~HttpBodyStream();
  HttpBodyStream(const HttpBodyStream&) = delete;
  HttpBodyStream& operator=(const HttpBodyStream&) = delete;

  long status() const { return status_; }

  // The next piece, valid until the next call; empty when the body has ended.
  Result<std::string_view> Next();

 private:
  struct Transfer;
  explicit HttpBodyStream(std::unique_ptr<Transfer> transfer);
  // Runs the transfer until body bytes are waiting or it has ended.
  void Pump();

  std::unique_ptr<Transfer> transfer_;
  std::string piece_;
  long status_ = 0;
};

}  // namespace tr
