// The HTTP behaviour of the running service: routing, redirects, 404s, pictures, limits and bad
// requests, over real sockets.
#include "app/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "json/record_json.h"
#include "log/process_log.h"
#include "records/excel_data.h"
#include "support/library_text.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using testing::Send;
using testing::TempDir;

// Enough rows for an answer of several megabytes, texts of varying length and script.
const std::vector<ExcelData>& ManyRows() {
  // The list is built on the first call and shared afterwards, so the "many rows" parser and the
  // test that checks its answer work from the same records. Initialising a local static is
  // thread-safe, which matters because the two may call from different threads.
  static const std::vector<ExcelData> rows = [] {
    std::vector<ExcelData> out;
    for (int i = 0; i < 30000; ++i) {
      ExcelData row;
      row.UserCode = "A" + std::to_string(i);
      // The name length cycles from 0 to 96 x's, and the quote inside it forces JSON escaping. Row
      // 100 gets three x's, since 100 % 97 is 3, and its name ends in "A100.
      row.ProductName = std::string(static_cast<size_t>(i % 97), 'x') + "陶瓷杯 \"" + row.UserCode;
      row.Quantity = std::to_string(i % 13);
      // Alternates between whole and half values: row 3 gives 1.5 and row 4 gives 2, so both ways
      // of writing a number occur in the long answer.
      row.MaxY = i * 0.5;
      out.push_back(std::move(row));
    }
    return out;
  }();
  return rows;
}

// Starts a fresh service on its own port for a test, with one folder that is served as pictures
// and a second one outside it. The requests go over loopback sockets, so what is checked is the
// bytes a client would receive.
class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_.Write("x.jpg", "JPEGDATA");
    pictures_.Write("sub/y.png", "PNG");
    for (const char* active : {"page.html", "logo.svg", "app.js"}) {
      pictures_.Write(active, "<script>alert(1)</script>");
    }
    // The file that must not be reachable through /img/. Two links lead to it from inside the
    // served folder: leak.jpg directly, under a picture's name, and out through its parent folder.
    // The link same.jpg stays inside and must keep working, so refusing links altogether would
    // fail the Pictures test.
    secret_ = outside_.Write("config.json", R"({"secret":1})");
    std::filesystem::create_symlink(secret_, pictures_.path() / "leak.jpg");
    std::filesystem::create_symlink(outside_.path(), pictures_.path() / "out");
    std::filesystem::create_symlink(pictures_.path() / "x.jpg", pictures_.path() / "same.jpg");
    config_.File.UploadPath = pictures_.path().string() + "/";
    http::ServerOptions options;
    // Small limits let short requests exceed them: BadRequestsGetClearAnswers sends a 5000-byte
    // body against 1024 and a 10000-byte header against 4096.
    options.body_limit = 1024;
    options.header_limit = 4096;
    // A short header time, and an idle time no slow machine reaches while a test waits on it.
    options.header_timeout = std::chrono::seconds(1);
    options.idle_timeout = std::chrono::seconds(60);
    // The address in the url parameter selects the parser by its marker. The first throws instead
    // of returning a Status, to show what becomes of an exception in a handler; the second hands
    // over its rows one by one through the sink. An address that matches neither marker has no
    // parser.
    SupplierParsers parsers = {{.marker = "https://nothing.example",
                                .detected_line = "never",
                                .parse = [](const ImportRequest&, const RowSink&) -> Status {
                                  throw std::runtime_error("handler failure");
                                }},
                               {.marker = "https://many.example",
                                .detected_line = "many rows",
                                .parse = [](const ImportRequest&, const RowSink& sink) -> Status {
                                  for (const ExcelData& row : ManyRows()) sink(row);
                                  return Ok();
                                }}};
    service_ = std::make_unique<Service>(config_, nullptr, parsers, options);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the real number
    // can be read only after Listen has succeeded. If this assertion fails, the test body is
    // skipped but TearDown still runs.
    ASSERT_TRUE(service_->server().Listen("127.0.0.1", 0).ok());
    service_->server().Start();
    port_ = service_->server().port();
  }
  void TearDown() override { service_->server().Stop(); }

  // Members are destroyed in reverse order, so the service goes before the configuration and the
  // folders it was built with. Keep service_ below them.
  TempDir pictures_, outside_;
  std::string secret_;
  Config config_;
  std::unique_ptr<Service> service_;
  uint16_t port_ = 0;
};

TEST_F(HttpServerTest, GetExcelDataWithoutParser) {
  plog::Capture capture;
  auto r =
      Send(port_, "GET", "/scan/getExcelData?url=https%253A%252F%252Fother.example%252Fa.xlsx");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.body, R"({"code":200,"data":null,"message":"解析成功"})");
  EXPECT_TRUE(capture.Has("URL解码成功: https://other.example/a.xlsx"));
  EXPECT_TRUE(capture.Has("Excel数据解析完成，共解析 0 条记录"));
  EXPECT_TRUE(capture.Has("=== HTTP请求结束 ==="));
}

// A list answer of several megabytes leaves in pieces: the bytes received are exactly the
// document written in one piece, with the length declared for the whole.
TEST_F(HttpServerTest, LongListAnswerArrivesWhole) {
  // The expected text is built with the same record writer but in one piece, so a difference
  // points at how the answer is split and sent. The keys must be written in the order code, data,
  // message, because the comparison is byte for byte.
  json::Writer w;
  w.BeginObject();
  w.Key("code");
  w.Int(200);
  w.Key("data");
  json::WriteRecords(ManyRows(), w);
  w.Key("message");
  w.String("解析成功");
  w.EndObject();
  ASSERT_GT(w.str().size(), size_t{3} << 20);

  auto r = Send(port_, "GET", "/scan/getExcelData?url=https%253A%252F%252Fmany.example%252Fa.csv");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(w.str().size()));
  // Compared with == inside EXPECT_TRUE so that a failure prints the size received and not
  // megabytes of text.
  EXPECT_TRUE(r.body == w.str()) << "received " << r.body.size() << " bytes";
}

TEST_F(HttpServerTest, RoutingAnswers) {
  // A null body means that the body is not compared, as for the redirect; an empty location means
  // that no Location header is expected.
  struct {
    const char* method;
    const char* target;
    int status;
    const char* body;
    const char* location;
  } cases[] = {
      {"GET", "/scan/getExcelData/?url=a", 301, nullptr, "/scan/getExcelData?url=a"},
      {"POST", "/scan/getExcelData", 404, "404 page not found", ""},
      {"GET", "/Scan/getExcelData", 404, "404 page not found", ""},
      {"GET", "/nowhere", 404, "404 page not found", ""},
      {"HEAD", "/scan/getExcelData", 404, "", ""},
      {"GET", "/scan/getExcelData", 400, R"({"code":400,"message":"URL参数不能为空"})", ""},
      {"GET", "/scan/getExcelData?url=%25zz", 400, R"({"code":400,"message":"URL解码失败"})", ""},
      {"GET", "/scan/getExcelData?url=a&scanUrl=%25", 400,
       R"({"code":400,"message":"扫描URL解码失败"})", ""},
  };
  // The cases fix these rules: a trailing slash redirects with the query kept, a known path with
  // the wrong method is 404 and not 405, and paths are case-sensitive. In the decoding cases %25zz
  // first becomes %zz, which the handler's second decoding rejects; scanUrl=%25 becomes a lone %
  // and fails the same way.
  for (const auto& c : cases) {
    auto r = Send(port_, c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
    EXPECT_EQ(r.Header("Location"), c.location) << c.target;
  }
  EXPECT_EQ(Send(port_, "GET", "/nowhere").Header("Content-Type"), "text/plain");
}

// The exception thrown by the parser must end as a 500 for this request, with none of its text in
// the body. The log line carries the full target including the query, so the failing call can be
// found.
TEST_F(HttpServerTest, HandlerFailureIs500WithEmptyBody) {
  plog::Capture capture;
  auto r = Send(port_, "GET", "/scan/getExcelData?url=https://nothing.example/x");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(capture.Has(
      "错误: HTTP请求失败 - 状态码: 500, 路径: /scan/getExcelData?url=https://nothing.example/x"));
}

TEST_F(HttpServerTest, Pictures) {
  auto get = Send(port_, "GET", "/img/x.jpg");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "JPEGDATA");
  EXPECT_EQ(get.Header("Content-Type"), "image/jpeg");
  auto head = Send(port_, "HEAD", "/img/x.jpg");
  EXPECT_EQ(head.status, 200);
  // HEAD declares the length that GET would send, 8 for JPEGDATA, while sending no body.
  EXPECT_EQ(head.Header("Content-Length"), "8");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(Send(port_, "GET", "/img/sub/y.png").body, "PNG");
  EXPECT_EQ(Send(port_, "GET", "/img/same.jpg").body, "JPEGDATA");  // a link inside the folder
  EXPECT_EQ(get.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(get.Header("Content-Disposition"), "");
  // Anything but a picture is sent as bytes to save, never as a page, a script or SVG.
  for (const char* active : {"/img/page.html", "/img/logo.svg", "/img/app.js"}) {
    for (const char* method : {"GET", "HEAD"}) {
      auto r = Send(port_, method, active);
      EXPECT_EQ(r.status, 200) << method << " " << active;
      EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream") << active;
      EXPECT_EQ(r.Header("Content-Disposition"), "attachment") << active;
      EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << active;
    }
  }
  // Nothing outside the picture folder, however the path is written; folders are not listed.
  std::string escape = outside_.path().filename().string();
  for (std::string target : std::vector<std::string>{
           "/img/../config.json", "/img/%2e%2e/config.json", "/img/..%2fconfig.json",
           "/img/" + secret_, "/img//etc/passwd", "/img/../../" + escape + "/config.json",
           "/img/sub", "/img/sub/", "/img/", "/img/missing.jpg", "/img/x.jpg%00.png",
           "/img/leak.jpg", "/img/out/config.json",
           "/img/%2E%2E/%2e%2e/" + escape + "/config.json"}) {
    // Refusals are plain 404s with no body, so a path that exists outside looks the same as one
    // that does not exist. In x.jpg%00.png the decoded zero byte would end a C string at x.jpg, a
    // picture that does exist, so the name has to be refused as a whole.
    auto r = Send(port_, "GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "") << target;
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << target;
  }
}

TEST_F(HttpServerTest, BadRequestsGetClearAnswers) {
  EXPECT_EQ(testing::Exchange(port_, "GARBAGE\r\n\r\n").status, 400);
  EXPECT_EQ(testing::Exchange(port_, "GET /x HTTP/1.1\r\nHost: a\r\nBad Header\r\n\r\n").status,
            400);
  std::string huge =
      "GET /img/x.jpg HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(10000, 'a') + "\r\n\r\n";
  EXPECT_EQ(testing::Exchange(port_, huge).status, 431);
  auto big = Send(port_, "POST", "/scan/insertExcelData", std::string(5000, 'x'));
  EXPECT_EQ(big.status, 413);
  // A broken escape is a malformed request and gets 400, unlike a well-formed path that names
  // nothing, which gets 404.
  EXPECT_EQ(Send(port_, "GET", "/img/%zz").status, 400);
  // Still serving afterwards.
  EXPECT_EQ(Send(port_, "GET", "/img/x.jpg").status, 200);
}

// Headers sent a byte at a time are cut off once the header time is up, however steadily the bytes
// come; a connection that sends nothing waits for its request for the longer idle time.
TEST_F(HttpServerTest, SlowHeadersAreCutOffIdleConnectionsWait) {
  // Both connections open together, so the idle one waits through the whole slow exchange before
  // it sends its request.
  testing::RawConnection slow(port_), idle(port_);
  ASSERT_TRUE(slow.connected() && idle.connected());
  // A minute of bytes: however loaded the machine, the cut comes before the last.
  const std::string request =
      "GET /img/x.jpg HTTP/1.1\r\nHost: a\r\nX-Slow: " + std::string(600, 'a') + "\r\n\r\n";
  size_t sent = 0;
  // Sends one byte, then waits up to 100 ms for the server to close. With a header time of one
  // second the cut is due after roughly ten bytes; a timer restarted by each byte would let all of
  // them through. A failed Send also ends the loop, since the peer may already have closed.
  while (sent < request.size() && slow.Send(request.substr(sent, 1))) {
    ++sent;
    if (slow.ClosedWithin(std::chrono::milliseconds(100))) break;
  }
  EXPECT_LT(sent, request.size()) << "the slow request was never cut off";
  EXPECT_TRUE(slow.ClosedWithin(std::chrono::seconds(30)));
  // The cut is silent: the client gets no error answer before the close.
  EXPECT_EQ(slow.received(), "");

  // The idle connection has waited longer than the header time and is still served.
  ASSERT_TRUE(idle.Send("GET /img/x.jpg HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(30)));
  EXPECT_TRUE(idle.received().starts_with("HTTP/1.1 200 OK")) << idle.received();
}

// A chunked body declares no total length, so the log shows -1 even though three bytes arrive;
// with Content-Length the declared 5 is logged. Both requests go to an unknown route, so the size
// is logged for 404s too.
TEST_F(HttpServerTest, RequestSizeAsDeclared) {
  plog::Capture capture;
  std::string chunked =
      "POST /nowhere HTTP/1.1\r\nHost: a\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n0\r\n\r\n";
  EXPECT_EQ(testing::Exchange(port_, chunked).status, 404);
  EXPECT_TRUE(capture.Has("请求大小: -1 字节"));
  Send(port_, "POST", "/nowhere", "12345");
  EXPECT_TRUE(capture.Has("请求大小: 5 字节"));
}

// One connection serves a request, then two sent together; the last asks to close, and the
// connection closes after its answer.
TEST_F(HttpServerTest, KeepAliveServesSeveralRequests) {
  const std::string get = "GET /img/x.jpg HTTP/1.1\r\nHost: a\r\n\r\n";
  testing::RawConnection c(port_);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.Send(get));
  // Waiting for the first answer before sending more proves that the connection is reused after an
  // answer. The next write then carries two requests at once, so the server must keep the bytes
  // that follow the first one.
  ASSERT_TRUE(c.AnswersWithin(1, std::chrono::seconds(30))) << c.received();
  ASSERT_TRUE(c.Send(get + "GET /img/x.jpg HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(c.ClosedWithin(std::chrono::seconds(30)));
  const std::vector<testing::RawResponse> answers = testing::ParseResponses(c.received());
  ASSERT_EQ(answers.size(), 3u) << c.received();
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].status, 200) << "answer " << i;
    EXPECT_EQ(answers[i].body, "JPEGDATA") << "answer " << i;
    // With three answers, indexes 0 and 1 expect no Connection header and index 2 expects close.
    EXPECT_EQ(answers[i].Header("Connection"), i + 1 < answers.size() ? "" : "close")
        << "answer " << i;
  }
}

TEST(HttpServer, ListenFailsWhenAddressInUse) {
  Config config;
  config.File.UploadPath = "/tmp";
  // Neither service is started: a listening socket is enough to hold the port, so the second bind
  // must fail.
  Service a(config, nullptr, {}), b(config, nullptr, {});
  ASSERT_TRUE(a.server().Listen("127.0.0.1", 0).ok());
  uint16_t port = a.server().port();
  Status s = b.server().Listen("127.0.0.1", port);
  ASSERT_FALSE(s.ok());
  // The system's own wording comes from a helper because it differs between platforms; the text
  // around it is fixed.
  EXPECT_EQ(s.error().text(), "listen tcp 127.0.0.1:" + std::to_string(port) +
                                  ": bind: " + testing::AddressInUseText());
}

}  // namespace
}  // namespace tr
