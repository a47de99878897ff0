// Fuzz target for request routing and query decoding: the router over the service's own route
// table shapes (literals, parameters, a catch-all), path and query unescaping.
//
// Checks, besides memory safety: a found route's parameters are never empty, and a redirect
// names a path that is then found.
// Built by scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/router.h"
#include "url/query.h"

namespace {

const tr::http::Router& Routes() {
  static const tr::http::Router* router = [] {
    auto* r = new tr::http::Router();
    const tr::http::Handler h = [](tr::http::Context&) {};
    for (const char* path : {"/purchase/:orderId", "/purchase/all", "/purchase/delete/:orderId",
                             "/purchaseDetails/delete/:id", "/articulo/scan", "/img/*filepath",
                             "/returnGoods/listReturnGoods", "/scan/getExcelData"}) {
      r->Add("GET", path, h);
      r->Add("POST", path, h);
    }
    return r;
  }();
  return *router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find('?');
  const std::string_view raw_path = input.substr(0, mark);
  const std::string_view raw_query = mark == std::string_view::npos ? "" : input.substr(mark + 1);
  (void)tr::url::ParseQuery(raw_query);
  (void)tr::url::QueryUnescape(raw_query);
  auto path = tr::url::PathUnescape(raw_path);
  if (!path.ok() || path->empty() || path->front() != '/') return 0;
  (void)tr::url::PathEscape(*path);
  const auto match = Routes().Find(size % 2 ? "GET" : "POST", *path);
  if (match.outcome == tr::http::Router::Outcome::kFound) {
    for (const auto& [name, value] : match.params) {
      if (name.empty()) std::abort();
    }
  }
  if (match.outcome == tr::http::Router::Outcome::kRedirect) {
    std::string other = *path;
    if (match.redirect_add_slash) {
      other += '/';
    } else {
      other.pop_back();
    }
    if (Routes().Find(size % 2 ? "GET" : "POST", other).outcome !=
        tr::http::Router::Outcome::kFound) {
      std::abort();
    }
  }
  return 0;
}
