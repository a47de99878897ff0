#include "http/dispatch.h"

#include <chrono>

#include "url/query.h"

namespace tr::http {
namespace {

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

Dispatcher::Dispatcher(const Router& router, Handler not_found, RequestMetrics* metrics)
    : router_(router), not_found_(std::move(not_found)), metrics_(metrics) {}

Router::Match Dispatcher::Find(const Request& request) const {
  return router_.Find(request.method, request.path);
}

Lane Dispatcher::LaneOf(const Router::Match& match, const Request& request) {
  if (match.outcome != Router::Outcome::kFound) return Lane::kInPlace;
  const Placement& lane = match.route->lane;
  return lane ? lane(request) : Lane::kWorker;
}

void Dispatcher::Run(Context& c, Router::Match m, Lane lane) const {
  if (metrics_ == nullptr) return Answer(c, std::move(m));
  const Route* route = m.outcome == Router::Outcome::kFound ? m.route : nullptr;
  RequestMetrics::Running running(*metrics_, lane == Lane::kImport);
  const auto start = std::chrono::steady_clock::now();
  Answer(c, std::move(m));
  metrics_->Record(route, c.status(), std::chrono::steady_clock::now() - start);
}

void Dispatcher::Answer(Context& c, Router::Match m) const {
  switch (m.outcome) {
    case Router::Outcome::kFound:
      c.SetParams(std::move(m.params));
      m.route->handler(c);
      return;
    case Router::Outcome::kRedirect: {
      const std::string& path = c.path();
      std::string location =
          url::PathEscape(m.redirect_add_slash ? path + "/" : path.substr(0, path.size() - 1));
      if (!c.request().raw_query.empty()) location += "?" + c.request().raw_query;
      c.SetHeader("Location", location);
      if (c.method() == "GET") {
        c.Data(301, "text/html; charset=utf-8",
               "<a href=\"" + HtmlEscape(location) + "\">Moved Permanently</a>.\n\n");
      } else {
        c.NoBody(307);
      }
      return;
    }
    case Router::Outcome::kNotFound:
      c.SetStatus(404);
      not_found_(c);
      if (!c.written()) c.Data(404, "text/plain", "404 page not found");
      return;
  }
}

}  // namespace tr::http
