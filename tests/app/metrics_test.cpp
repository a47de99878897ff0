// GET /metrics on the real program: Prometheus' text that promtool accepts, and counters that move
// by exactly the requests sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "running_service.h"

namespace tr {
namespace {

// Each sample line of the text, "name{labels}" -> value.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

double Moved(const std::map<std::string, double>& before,
             const std::map<std::string, double>& after, const std::string& key) {
  auto at = [](const std::map<std::string, double>& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? 0.0 : it->second;
  };
  return at(after, key) - at(before, key);
}

std::string Requests(std::string_view method, std::string_view route, int status) {
  return fmt::format(R"(tallyrack_http_requests_total{{method="{}",route="{}",status="{}"}})",
                     method, route, status);
}

// promtool's verdict on a metrics text ("" when it has nothing to say), and its exit status.
std::pair<int, std::string> Promtool(const std::filesystem::path& dir, const std::string& text) {
  const auto file = dir / "metrics.txt";
  std::ofstream(file) << text;
  const std::string command = "promtool check metrics < " + file.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string said;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) said.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

TEST(Metrics, CountEveryRequestInPrometheusText) {
  testing::RunningService service;
  auto first = service.Send("GET", "/metrics");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  const auto before = Samples(first.body);

  // A mix: probes, scans of a code no product has, a path no route takes (counted under no route,
  // no method), and a read the database fails (its table renamed away by another program).
  struct Sent {
    std::string_view method, target, route;
    int status, times;
  } sent[] = {
      {"GET", "/health", "/health", 200, 3},
      {"POST", "/articulo/scan", "/articulo/scan", 404, 4},
      {"GET", "/no/such/route", "", 404, 2},
  };
  for (const Sent& s : sent) {
    const std::string body = s.target == "/articulo/scan" ? R"({"code":"000"})" : "";
    for (int i = 0; i < s.times; ++i) {
      EXPECT_EQ(service.Send(s.method, s.target, body).status, s.status) << s.target;
    }
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((service.dir().path() / "shop.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE Purchase RENAME TO Away", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const int failed = service.Send("GET", "/purchase/all").status;
  EXPECT_GE(failed, 500);
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE Away RENAME TO Purchase", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto second = service.Send("GET", "/metrics");
  ASSERT_EQ(second.status, 200);
  const auto [verdict, said] = Promtool(service.dir().path(), second.body);
  EXPECT_EQ(verdict, 0) << said << "\n" << second.body;
  EXPECT_EQ(said, "") << second.body;

  const auto after = Samples(second.body);
  for (const Sent& s : sent) {
    const std::string_view method = s.route.empty() ? "" : s.method;
    EXPECT_EQ(Moved(before, after, Requests(method, s.route, s.status)), s.times) << s.target;
  }
  EXPECT_EQ(Moved(before, after, Requests("GET", "/purchase/all", failed)), 1);
  EXPECT_EQ(Moved(before, after, Requests("GET", "/metrics", 200)), 1);  // the first look
  // Every answer of a route is in its histogram, each above no bound lower than the one before.
  const std::string scans = R"({method="POST",route="/articulo/scan")";
  EXPECT_EQ(Moved(before, after, "tallyrack_http_request_duration_seconds_count" + scans + "}"), 4);
  EXPECT_EQ(Moved(before, after,
                  "tallyrack_http_request_duration_seconds_bucket" + scans + R"(,le="+Inf"})"),
            4);
  EXPECT_GE(Moved(before, after, "tallyrack_db_errors_total"), 1);
  EXPECT_EQ(Moved(before, after, "tallyrack_log_write_failures_total"), 0);
  EXPECT_EQ(after.at("tallyrack_http_requests_in_flight"), 1);  // this very request
  EXPECT_EQ(after.at("tallyrack_imports_running"), 0);
  EXPECT_GE(after.at("tallyrack_db_connections_open"), after.at("tallyrack_db_connections_idle"));
  EXPECT_EQ(after.count("tallyrack_db_connection_waits_total"), 1u) << second.body;
}

}  // namespace
}  // namespace tr
