// The service as a whole: start-up in its logged steps, the HTTP engine with the request chain,
// the picture route and the route table, then serving until the listener fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/config.h"
#include "controllers/routes.h"
#include "http/dispatch.h"
#include "http/router.h"
#include "http/server.h"
#include "importers/supplier_parsers.h"

namespace tr {

// The HTTP side of a running service: router with every route, dispatcher and server.
class Service {
 public:
  // Registers the picture route and the route table (start-up steps 18 to 22).
  Service(const Config& config, std::shared_ptr<db::Pool> db, SupplierParsers parsers,
          http::ServerOptions options = {});
  ~Service();

  http::Server& server() { return *server_; }

 private:
  http::Router router_;
  Controllers controllers_;
  std::unique_ptr<http::RequestMetrics> request_metrics_;
  http::Handler metrics_page_;
  std::unique_ptr<http::Dispatcher> dispatcher_;
  std::unique_ptr<http::Server> server_;
};

// The HTTP framework's own debug output: "[TALLYRACK-debug] <text>" on standard output.
void DebugLine(std::string_view text);

// The whole program: start-up, serving, and the shutdown lines. Returns the exit status (1 after
// serving fails); fatal start-up failures end the process inside.
int RunService(const std::string& config_path);

}  // namespace tr
