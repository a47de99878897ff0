// Dispatch: what the server does with one parsed request, independent of sockets. The router
// picks the handler; a trailing-slash miss becomes a redirect (no middleware runs); anything else
// runs the not-found chain, which logs the request with status 404 before "404 page not found" is
// written.
#pragma once

#include "http/context.h"
#include "http/request_metrics.h"
#include "http/router.h"

namespace tr::http {

class Dispatcher {
 public:
  // not_found: the request chain around an empty handler. `metrics`, when given, counts every
  // request run and outlives the dispatcher.
  Dispatcher(const Router& router, Handler not_found, RequestMetrics* metrics = nullptr);

  // The route of a request, found once and then handed to Run.
  Router::Match Find(const Request& request) const;
  // Where the matched request runs (see Placement). Redirects and requests no route takes are
  // answered in place.
  static Lane LaneOf(const Router::Match& match, const Request& request);

  // Runs the request; the answer is left in the context. `lane`: where it was placed (LaneOf, which
  // may hold a connection for the request, so it is asked once, by the caller).
  void Run(Context& c) const {
    Router::Match match = Find(c.request());
    const Lane lane = LaneOf(match, c.request());
    Run(c, std::move(match), lane);
  }
  void Run(Context& c, Router::Match match, Lane lane) const;

 private:
  void Answer(Context& c, Router::Match match) const;

  const Router& router_;
  Handler not_found_;
  RequestMetrics* metrics_;
};

}  // namespace tr::http
