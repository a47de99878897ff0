// GET /health: whether the service can reach its database, for a monitor or a load balancer that
// asks every few seconds.
//
// 200 {"code":200,"message":"服务正常"} when a trivial statement on a table answers within 2
// seconds; 503 {"code":503,"message":"数据库不可用: <cause>"} otherwise (the database stopped, its
// file locked by another program, the login refused). The route writes no request log lines (a
// probe every few seconds must not fill the log); like every route it is subject to server.allow.
// A statement that does not answer goes on in the background; while it hangs, later probes
// answer 503 at once rather than pile up threads behind it.
#pragma once

#include <chrono>
#include <memory>

#include "db/pool.h"
#include "http/context.h"

namespace tr {

http::Handler HealthHandler(std::shared_ptr<db::Pool> db,
                            std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace tr
