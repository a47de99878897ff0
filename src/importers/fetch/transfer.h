// One libcurl transfer as the importers make it: the easy handle set up the same way for single
// downloads, batches and streamed bodies, and the way its outcome is reported. Internal to the
// fetch module.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "importers/fetch/http_get.h"
#include "util/result.h"

namespace tr::fetch_internal {

// libcurl's global set-up, done once before the first handle of any thread.
void EnsureCurl();

// The easy handle and what the write callback has collected so far.
struct Transfer {
  std::size_t index = 0;      // position in a batch
  std::size_t max_bytes = 0;  // body cap
  std::size_t received = 0;   // body bytes received, also those already handed on
  std::string body;
  // A streamed body pauses the transfer rather than let more than this wait to be handed on
  // (0: never; one write larger than this is still taken whole), so the pieces stay small and
  // their buffers are reused rather than grown; `paused` says it did.
  std::size_t pause_at = 0;
  bool paused = false;
  bool too_large = false;
  ByteBudget* budget = nullptr;  // shared with other transfers, or none
  bool over_budget = false;
  char error[CURL_ERROR_SIZE] = {};
  CURL* easy = nullptr;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

extern const Error kNoHandle;

// Creates t's easy handle for the address; an error when the address is not absolute or libcurl
// cannot make a handle.
Status Prepare(Transfer& t, const std::string& url, const FetchOptions& options);

// The cause of a failed transfer (body over the cap, or libcurl's own text); Ok when code is
// CURLE_OK and the body stayed within its cap.
Status TransferStatus(const Transfer& t, CURLcode code);

// The status and the whole collected body of an ended transfer.
Result<FetchResponse> Outcome(Transfer& t, CURLcode code);

}  // namespace tr::fetch_internal
