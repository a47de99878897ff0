// When the server ends connections and requests itself: waiting connections after their time, a
// client that stops reading its answer, and Shutdown past its grace; and what it never cuts: a
// handler that runs long, and the requests in flight while Shutdown waits.
#include "http/server.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/service.h"
#include "records/excel_data.h"
#include "support/held_answers.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

constexpr auto kHeaderTime = 1s;
constexpr auto kIdleTime = 2s;
// How long a test waits for something that should come within a few seconds: long enough for a
// loaded machine, short enough that a fault fails the test rather than hangs it.
constexpr auto kPatience = 60s;

using Gate = tr::test::HandlerGate;

ExcelData Row(int i) {
  ExcelData row;
  row.UserCode = "A" + std::to_string(i);
  row.ProductName = std::string(static_cast<size_t>(i % 97), 'x') + " taza";
  return row;
}

// The import route with documents that stand for the long cases: "held" waits at the gate,
// "slow" takes longer than the idle time, "long" makes an answer of tens of megabytes.
class HttpServerCutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_.Write("x.jpg", "JPEGDATA");
    config_.File.UploadPath = pictures_.path().string() + "/";
    http::ServerOptions options;
    options.header_timeout = kHeaderTime;
    options.idle_timeout = kIdleTime;
    SupplierParsers parsers = {
        {.marker = "https://held.example",
         .detected_line = "held",
         .parse = [this](const ImportRequest&, const RowSink& sink) -> Status {
           gate_.Pass();
           sink(Row(0));
           return Ok();
         }},
        {.marker = "https://slow.example",
         .detected_line = "slow",
         .parse = [](const ImportRequest&, const RowSink& sink) -> Status {
           // Past the idle time by two sweeps of the connections.
           std::this_thread::sleep_for(kIdleTime + 2s);
           sink(Row(0));
           return Ok();
         }},
        {.marker = "https://long.example",
         .detected_line = "long",
         .parse = [this](const ImportRequest&, const RowSink& sink) -> Status {
           gate_.Arrive();
           for (int i = 0; i < 60000; ++i) sink(Row(i));
           return Ok();
         }},
    };
    service_ = std::make_unique<Service>(config_, nullptr, parsers, options);
    ASSERT_TRUE(server().Listen("127.0.0.1", 0).ok());
    port_ = server().port();
  }
  void TearDown() override {
    gate_.Open();
    if (service_) server().Stop();
  }

  http::Server& server() { return service_->server(); }

  Gate gate_;
  testing::TempDir pictures_;
  Config config_;
  std::unique_ptr<Service> service_;
  uint16_t port_ = 0;
};

constexpr char kHeldImport[] = "/scan/getExcelData?url=https://held.example/x";

// Every connection that waits on its client is closed once its time is up, and never before.
TEST_F(HttpServerCutsTest, WaitingConnectionsAreClosedAfterTheirTime) {
  server().Start();
  struct Case {
    const char* name;
    std::string sent;
    std::chrono::seconds time;  // the server waits at least this long
    const char* answer;         // what the client receives first
  } cases[] = {
      {"nothing sent", "", kIdleTime, ""},
      {"idle after an answer", "GET /img/x.jpg HTTP/1.1\r\nHost: a\r\n\r\n", kIdleTime,
       "HTTP/1.1 200 OK\r\n"},
      {"headers stop", "GET /img/x.jpg HTTP/1.1\r\nHo", kHeaderTime, ""},
      {"body stops", "POST /nowhere HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n0123456789",
       kIdleTime, ""},
  };
  // All wait at once, so the test takes about one idle time.
  std::vector<std::unique_ptr<RawConnection>> connections;
  std::vector<std::chrono::steady_clock::time_point> starts;
  for (const Case& c : cases) {
    starts.push_back(std::chrono::steady_clock::now());
    connections.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(connections.back()->connected()) << c.name;
    ASSERT_TRUE(connections.back()->Send(c.sent)) << c.name;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    RawConnection& connection = *connections[i];
    EXPECT_TRUE(connection.ClosedWithin(kPatience)) << cases[i].name;
    EXPECT_GE(std::chrono::steady_clock::now() - starts[i], cases[i].time) << cases[i].name;
    EXPECT_TRUE(connection.received().starts_with(cases[i].answer))
        << cases[i].name << ": " << connection.received();
  }
}

// A handler is never cut, however long it runs: its answer goes out after the idle time.
TEST_F(HttpServerCutsTest, AHandlerLongerThanTheIdleTimeIsAnswered) {
  server().Start();
  auto r = testing::Send(port_, "GET", "/scan/getExcelData?url=https://slow.example/x");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.starts_with(R"({"code":200,"data":[{"userCode":"A0",)")) << r.body;
  EXPECT_TRUE(r.body.ends_with(R"(],"message":"解析成功"})")) << r.body;
}

// An answer whose client stopped reading is given up after the idle time. Shutdown waits for the
// requests being answered, so it returns uncut only once the stuck write was ended.
TEST_F(HttpServerCutsTest, AClientThatStopsReadingIsCutOff) {
  server().Start();
  RawConnection reader(port_, /*receive_buffer=*/16 << 10);
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(
      reader.Send("GET /scan/getExcelData?url=https://long.example/x HTTP/1.1\r\n"
                  "Host: a\r\n\r\n"));
  ASSERT_TRUE(gate_.AwaitArrivals());
  server().Shutdown(kPatience);
  EXPECT_FALSE(server().cut_requests());
  // What the kernel had taken in arrives, then the end: the answer came short.
  EXPECT_TRUE(reader.ClosedWithin(kPatience));
  EXPECT_TRUE(reader.received().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(testing::ParseResponses(reader.received()).empty())
      << "received the whole answer of " << reader.received().size() << " bytes";
}

// Shutdown closes the listener at once and waits for the request in flight, which is answered in
// full on its connection; then Run returns.
TEST_F(HttpServerCutsTest, ShutdownRefusesConnectionsAndWaitsForRequestsInFlight) {
  Status run_status = Error("not returned");
  std::thread runner([&] { run_status = server().Run(); });
  testing::RawResponse answer;
  std::thread client([&] { answer = testing::Send(port_, "GET", kHeldImport); });
  EXPECT_TRUE(gate_.AwaitArrivals());
  std::thread stopper([&] { server().Shutdown(kPatience); });

  bool refused = false;
  for (auto until = std::chrono::steady_clock::now() + kPatience;
       !refused && std::chrono::steady_clock::now() < until;) {
    const int fd = testing::ConnectLoopback(port_);
    refused = fd < 0;
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(refused) << "still accepting while shutting down";

  gate_.Open();
  client.join();
  stopper.join();
  runner.join();
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body.ends_with(R"(],"message":"解析成功"})")) << answer.body;
  EXPECT_TRUE(run_status.ok()) << run_status.error().text();
  EXPECT_FALSE(server().cut_requests());
}

// With nothing in flight, Shutdown ends Run at once, and the port refuses connections from then
// on, before the server goes.
TEST_F(HttpServerCutsTest, ShutdownWithNothingInFlightEndsRunAndRefusesConnections) {
  Status run_status = Error("not returned");
  std::thread runner([&] { run_status = server().Run(); });
  EXPECT_EQ(testing::Send(port_, "GET", "/img/x.jpg").status, 200);
  server().Shutdown(kPatience);
  runner.join();
  EXPECT_TRUE(run_status.ok()) << run_status.error().text();
  EXPECT_FALSE(server().cut_requests());
  const int fd = testing::ConnectLoopback(port_);
  EXPECT_LT(fd, 0) << "a connection was taken after Shutdown returned";
  if (fd >= 0) ::close(fd);
}

// Past its grace, Shutdown ends Run with the request still running and says so; the request gets
// no answer.
TEST_F(HttpServerCutsTest, ShutdownCutsRequestsPastItsGrace) {
  Status run_status = Error("not returned");
  std::thread runner([&] { run_status = server().Run(); });
  testing::RawResponse answer;
  std::thread client([&] { answer = testing::Send(port_, "GET", kHeldImport); });
  EXPECT_TRUE(gate_.AwaitArrivals());
  server().Shutdown(200ms);
  runner.join();
  EXPECT_TRUE(run_status.ok()) << run_status.error().text();
  EXPECT_TRUE(server().cut_requests());

  // The handler ends, and the server with its connections goes.
  gate_.Open();
  service_.reset();
  client.join();
  EXPECT_EQ(answer.status, 0) << answer.body;
}

}  // namespace
}  // namespace tr
