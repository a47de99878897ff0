#include "importers/fetch/transfer.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace tr::fetch_internal {
namespace {

constexpr long kMaxRedirects = 10;
constexpr char kUserAgent[] = "TallyRack/1.0";

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * count;
  if (t->pause_at != 0 && !t->body.empty() && t->body.size() + len > t->pause_at) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and offers them again on resuming
  }
  if (len > t->max_bytes - t->received) {
    t->too_large = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  if (t->budget != nullptr && !t->budget->Take(len)) {
    t->over_budget = true;
    return 0;
  }
  t->received += len;
  t->body.append(data, len);
  return len;
}

long ClampedLong(long long value) {
  return static_cast<long>(std::min<long long>(value, std::numeric_limits<long>::max()));
}

// An address must be absolute ("example.com/a" is not guessed to be http).
Status CheckAbsolute(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (parsed == nullptr) return kNoHandle;
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return Errorf("{}: {}", curl_url_strerror(rc), url);
  return Ok();
}

}  // namespace

const Error kNoHandle("无法创建HTTP请求");

void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Status Prepare(Transfer& t, const std::string& written, const FetchOptions& options) {
  // Supplier addresses carry file names with blanks ("Factura 01.xlsx"); they are sent encoded,
  // as any browser sends them.
  std::string url;
  for (char c : written) {
    if (c == ' ') {
      url += "%20";
    } else {
      url += c;
    }
  }
  if (Status checked = CheckAbsolute(url); !checked) return checked;
  t.max_bytes = options.max_bytes;
  t.budget = options.budget;
  t.easy = curl_easy_init();
  if (t.easy == nullptr) return kNoHandle;
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ClampedLong(options.connect_timeout.count()));
  if (options.timeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ClampedLong(options.timeout.count()));
  }
  if (options.low_speed_bytes > 0 && options.low_speed_time.count() > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, ClampedLong(options.low_speed_time.count()));
  }
  if (options.max_bytes < static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())) {
    // Refuses early when the announced length is already too large.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  }
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  return Ok();
}

Status TransferStatus(const Transfer& t, CURLcode code) {
  if (t.over_budget) return Error(kBudgetSpent);
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) return Error(kBodyTooLarge);
  if (code != CURLE_OK) return Error(t.error[0] != '\0' ? t.error : curl_easy_strerror(code));
  return Ok();
}

Result<FetchResponse> Outcome(Transfer& t, CURLcode code) {
  if (Status s = TransferStatus(t, code); !s) return std::move(s).error();
  FetchResponse response;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(t.body);
  return response;
}

}  // namespace tr::fetch_internal
