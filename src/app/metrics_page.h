// GET /metrics: the service's figures in Prometheus' text format, for a shop's monitoring to
// scrape: requests by route and status, how long their handlers took, requests running and
// imports running (http/request_metrics.h); the database connections open, idle and waited for,
// the database's errors, and the log writes that failed. Like /health it writes no request log
// lines and, like every route, is subject to server.allow.
#pragma once

#include <memory>

#include "db/pool.h"
#include "http/context.h"
#include "http/request_metrics.h"

namespace tr {

// `requests` outlives the handler.
http::Handler MetricsHandler(const http::RequestMetrics& requests, std::shared_ptr<db::Pool> db);

}  // namespace tr
