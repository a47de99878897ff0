#include "app/service.h"

#include <unistd.h>

#include "app/health.h"
#include "app/metrics_page.h"
#include "http/middleware/middleware.h"
#include "http/static_files.h"
#include "log/process_log.h"

namespace tr {

void DebugLine(std::string_view text) {
  std::string line = "[TALLYRACK-debug] " + std::string(text) + "\n";
  if (::write(1, line.data(), line.size()) < 0) return;
}

namespace {

void DebugRoute(std::string_view method, std::string_view path, std::string_view handler) {
  DebugLine(fmt::format("{:<6} {:<45} --> {}", method, path, handler));
}

}  // namespace

Service::Service(const Config& config, std::shared_ptr<db::Pool> db, SupplierParsers parsers,
                 http::ServerOptions options) {
  plog::Printf("正在初始化HTTP路由器...");
  DebugLine("[WARNING] Running in \"debug\" mode.");
  plog::Printf("设置静态文件服务: /img -> {}", config.File.UploadPath);
  http::Handler pictures =
      http::WithRequestChain(http::StaticFiles(config.File.UploadPath, "filepath"));
  for (std::string_view method : {"GET", "HEAD"}) {
    router_.Add(method, "/img/*filepath", pictures);
    DebugRoute(method, "/img/*filepath", "static files");
  }
  // Outside the request chain: a monitor's probe every few seconds writes no log lines.
  router_.Add("GET", "/health", HealthHandler(db));
  DebugRoute("GET", "/health", "health check");
  // The figures' rows are made from the route list once it is complete, below; the handler is
  // only called once the server runs.
  router_.Add("GET", "/metrics", [this](http::Context& c) { metrics_page_(c); });
  DebugRoute("GET", "/metrics", "metrics");
  RegisterRoutes(router_, db, std::move(parsers), &controllers_,
                 [](const RouteEntry& r) { DebugRoute(r.method, r.path, r.handler_name); });
  plog::Printf("API路由注册完成");
  request_metrics_ = std::make_unique<http::RequestMetrics>(router_.routes());
  metrics_page_ = MetricsHandler(*request_metrics_, std::move(db));
  dispatcher_ = std::make_unique<http::Dispatcher>(
      router_, http::WithRequestChain([](http::Context&) {}), request_metrics_.get());
  server_ = std::make_unique<http::Server>(*dispatcher_, options);
}

Service::~Service() = default;

}  // namespace tr
