#include "importers/fetch/http_stream.h"

#include <curl/curl.h>

#include "importers/fetch/transfer.h"

namespace tr {

// The most a piece grows to: the transfer pauses once this much waits to be handed on, so a fast
// sender does not pile the body up in memory between two Next() calls.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr size_t kReadBytes = 128 * 1024;

// The transfer driven through a multi handle of its own, so that each Next() runs it only until
// the next bytes are there.
struct HttpBodyStream::Transfer {
  fetch_internal::Transfer t;
  CURLM* multi = nullptr;
  bool ended = false;
  CURLcode result = CURLE_OK;

  ~Transfer() {
    if (multi == nullptr) return;
    if (t.easy != nullptr) curl_multi_remove_handle(multi, t.easy);
    curl_multi_cleanup(multi);
  }
};

Result<std::unique_ptr<HttpBodyStream>> HttpBodyStream::Open(const std::string& url,
                                                             const FetchOptions& options) {
  fetch_internal::EnsureCurl();
  auto transfer = std::make_unique<Transfer>();
  if (Status prepared = fetch_internal::Prepare(transfer->t, url, options); !prepared) {
    return std::move(prepared).error();
  }
  transfer->multi = curl_multi_init();
  if (transfer->multi == nullptr ||
      curl_multi_add_handle(transfer->multi, transfer->t.easy) != CURLM_OK) {
    return fetch_internal::kNoHandle;
  }
  transfer->t.pause_at = kPieceBytes;
  // Larger reads from the socket: a long document arrives in fewer system calls.
  curl_easy_setopt(transfer->t.easy, CURLOPT_BUFFERSIZE, static_cast<long>(kReadBytes));
  std::unique_ptr<HttpBodyStream> stream(new HttpBodyStream(std::move(transfer)));
  stream->Pump();
  Transfer& x = *stream->transfer_;
  if (x.ended && x.t.body.empty()) {
    if (Status s = fetch_internal::TransferStatus(x.t, x.result); !s) return std::move(s).error();
  }
  curl_easy_getinfo(x.t.easy, CURLINFO_RESPONSE_CODE, &stream->status_);
  return stream;
}

HttpBodyStream::HttpBodyStream(std::unique_ptr<Transfer> transfer)
    : transfer_(std::move(transfer)) {}

HttpBodyStream::~HttpBodyStream() = default;

void HttpBodyStream::Pump() {
  Transfer& x = *transfer_;
  while (x.t.body.empty() && !x.ended) {
    int running = 0;
    if (curl_multi_perform(x.multi, &running) != CURLM_OK) {
      x.ended = true;
      x.result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(x.multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        x.ended = true;
        x.result = msg->data.result;
      }
    }
    if (x.t.body.empty() && !x.ended) curl_multi_poll(x.multi, nullptr, 0, 1000, nullptr);
  }
}

Result<std::string_view> HttpBodyStream::Next() {
  Pump();
  Transfer& x = *transfer_;
  if (!x.t.body.empty()) {
    // The two buffers trade places, so neither is allocated again for the next piece.
    piece_.swap(x.t.body);
    x.t.body.clear();
    if (x.t.paused) {
      x.t.paused = false;
      curl_easy_pause(x.t.easy, CURLPAUSE_CONT);  // may hand over the held bytes at once
    }
    return std::string_view(piece_);
  }
  if (Status s = fetch_internal::TransferStatus(x.t, x.result); !s) return std::move(s).error();
  return std::string_view();
}

}  // namespace tr
