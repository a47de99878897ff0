/*
 * Drives the request middleware in memory: a Context made from a hand-filled Request goes through
 * WithRequestChain around a small lambda handler, and the log lines gathered by plog::Capture are
 * compared with the expected ones. The Capture has to exist before the chain runs and is read
 * while still in scope. The other tests take plain values: the choice of client address, the limit
 * for slow requests, and the cleaned paths and content types of static files.
 */
#include "http/middleware/middleware.h"

#include <gtest/gtest.h>

#include "http/middleware/client_ip.h"
#include "http/static_files.h"
#include "log/process_log.h"

namespace tr::http {
namespace {

using namespace std::chrono_literals;

// Path and query are filled separately, so a test can tell log lines that show only /purchase/all
// from those that show /purchase/all?x=1.
Context MakeContext(std::string peer,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
  Request r;
  r.method = "GET";
  r.path = "/purchase/all";
  r.raw_query = "x=1";
  r.peer_ip = std::move(peer);
  r.headers = std::move(headers);
  return Context(std::move(r));
}

TEST(ClientIP, HeadersThenPeer) {
  struct {
    const char* peer;
    const char* xff;
    const char* real;
    const char* want;
  } cases[] = {
      {"127.0.0.1", "10.0.0.5, 10.0.0.1", "", "10.0.0.5"},
      {"127.0.0.1", "", "", "127.0.0.1"},
      {"127.0.0.1", "proxy, 10.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "10.0.0.1, proxy", "192.168.1.9", "192.168.1.9"},
      {"127.0.0.1", "bogus", "also bogus", "127.0.0.1"},
      {"127.0.0.1", " ::1 ,10.0.0.2", "", "::1"},
      {"127.0.0.1", "010.0.0.1", "", "127.0.0.1"},
      {"not-an-ip", "10.0.0.5", "", ""},
      {"", "10.0.0.5", "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> h;
    // An empty string in the table leaves the header out altogether instead of sending it empty.
    if (*c.xff) h.emplace_back("X-Forwarded-For", c.xff);
    if (*c.real) h.emplace_back("X-Real-IP", c.real);
    Context ctx = MakeContext(c.peer, h);
    EXPECT_EQ(ClientIP(ctx), c.want) << c.peer << " / " << c.xff << " / " << c.real;
  }
}

// Drops the parts of a line that change between runs (times).
std::vector<std::string> Stable(std::vector<std::string> lines) {
  for (auto& l : lines) {
    for (std::string_view prefix : {"请求时间: ", "响应时间: "}) {
      // The prefix stays, so a missing or misplaced time line still fails the comparison; only its
      // value is masked.
      if (l.starts_with(prefix)) l = std::string(prefix) + "*";
    }
  }
  return lines;
}

// The order of the lines shows the nesting. The performance block is written after the handler
// returns but inside the database banners, and the HTTP request block, its opening banner
// included, follows once both are closed.
TEST(Middleware, ChainOrderAndLines) {
  Context c = MakeContext("10.1.2.3", {{"User-Agent", "scanner/1.0"}});
  plog::Capture capture;
  WithRequestChain([](Context& x) {
    plog::Printf("handler line");
    x.Json(200, "{}");
  })(c);
  // The response size of 2 counts the body "{}", and the request size is 0 because MakeContext
  // sets no body. Only the HTTP request block shows the query.
  std::vector<std::string> want = {
      "=== 数据库操作开始 ===",
      "请求路径: /purchase/all",
      "请求方法: GET",
      "handler line",
      "=== 性能监控 ===",
      "请求路径: /purchase/all",
      "请求方法: GET",
      "响应时间: *",
      "状态码: 200",
      "响应大小: 2 字节",
      "=== 性能监控结束 ===",
      "=== 数据库操作结束 ===",
      "=== HTTP请求开始 ===",
      "请求时间: *",
      "请求方法: GET",
      "请求路径: /purchase/all?x=1",
      "客户端IP: 10.1.2.3",
      "用户代理: scanner/1.0",
      "请求大小: 0 字节",
      "响应状态码: 200",
      "响应大小: 2 字节",
      "响应时间: *",
      "成功: HTTP请求完成 - 状态码: 200, 路径: /purchase/all?x=1",
      "=== HTTP请求结束 ===",
  };
  EXPECT_EQ(Stable(capture.Messages()), want);
}

TEST(Middleware, NotFoundFailureAndErrors) {
  // Not found: status preset by the dispatcher, nothing written yet.
  {
    Context c = MakeContext("10.1.2.3");
    c.SetStatus(404);
    plog::Capture capture;
    WithRequestChain([](Context&) {})(c);
    // A size of -1 means that no body was written, which the log keeps apart from the 0 of an
    // empty one, as after the exception below.
    EXPECT_TRUE(capture.Has("响应大小: -1 字节"));
    EXPECT_TRUE(capture.Has("错误: HTTP请求失败 - 状态码: 404, 路径: /purchase/all?x=1"));
  }
  // A failure escaping the handler: 500, empty body, logged with that status.
  {
    Context c = MakeContext("10.1.2.3");
    plog::Capture capture;
    // The exception must end inside the chain and become a status before the log lines are
    // written, or they could not show 500.
    WithRequestChain([](Context&) { throw std::runtime_error("boom"); })(c);
    EXPECT_EQ(c.status(), 500);
    EXPECT_EQ(c.size(), 0);
    EXPECT_TRUE(capture.Has("状态码: 500"));
    EXPECT_TRUE(capture.Has("错误: HTTP请求失败 - 状态码: 500, 路径: /purchase/all?x=1"));
  }
  // Recorded errors are listed after the closing banner, numbered from 1.
  {
    Context c = MakeContext("10.1.2.3");
    plog::Capture capture;
    WithRequestChain([](Context& x) {
      x.AddError("json: unsupported value: NaN");
      x.SetStatus(200);
    })(c);
    auto lines = Stable(capture.Messages());
    auto at = std::find(lines.begin(), lines.end(), "=== HTTP请求错误 ===");
    // Leaves the test when the banner is absent, since the iterator is advanced and read below.
    ASSERT_NE(at, lines.end());
    std::vector<std::string> tail(at, at + 9);
    std::vector<std::string> want = {"=== HTTP请求错误 ===",
                                     "请求时间: *",
                                     "请求方法: GET",
                                     "请求路径: /purchase/all",
                                     "客户端IP: 10.1.2.3",
                                     "状态码: 200",
                                     "响应时间: *",
                                     "错误 1: json: unsupported value: NaN",
                                     "=== HTTP请求错误结束 ==="};
    EXPECT_EQ(tail, want);
    // The error block follows the database closing banner directly, the place where the HTTP
    // request block begins in a run without errors.
    EXPECT_EQ(*(at - 1), "=== 数据库操作结束 ===");
  }
  // A handler answering 200 with code 400 in the body is a success.
  {
    Context c = MakeContext("10.1.2.3");
    plog::Capture capture;
    WithRequestChain([](Context& x) { x.Json(200, R"({"code":400})"); })(c);
    EXPECT_TRUE(capture.Has("成功: HTTP请求完成 - 状态码: 200, 路径: /purchase/all?x=1"));
  }
}

TEST(Middleware, SlowRequestBoundary) {
  // The limit itself is not slow, and one nanosecond more is, so the comparison cannot round to
  // milliseconds.
  EXPECT_FALSE(IsSlowRequest(5s));
  EXPECT_TRUE(IsSlowRequest(5s + 1ns));
  EXPECT_TRUE(IsSlowRequest(5001ms));
}

TEST(StaticFiles, CleanAndTypes) {
  // A ".." with nothing left to remove is dropped, so the result stays below the root: in
  // /a/../../b the first one cancels "a", the second does nothing, and /b remains. Repeated
  // slashes collapse and a trailing slash goes, except for the root itself.
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"/x.jpg", "/x.jpg"},  {"/../config.json", "/config.json"},
               {"/a/../../b", "/b"},  {"//etc/passwd", "/etc/passwd"},
               {"/./a/./b/", "/a/b"}, {"/", "/"},
               {"/..", "/"}};
  for (const auto& c : cases) EXPECT_EQ(CleanRootedPath(c.in), c.want) << c.in;
  EXPECT_EQ(ContentTypeFor("A.JPG"), "image/jpeg");
  EXPECT_EQ(ContentTypeFor("x.png"), "image/png");
  EXPECT_EQ(ContentTypeFor("noext"), "application/octet-stream");
  // Browsers can run script from files of these kinds; they get the same generic type as a name
  // without an extension, and a.HTM shows that letter case makes no difference.
  for (const char* active : {"a.svg", "a.html", "a.HTM", "a.js", "a.xml", "a.pdf"}) {
    EXPECT_EQ(ContentTypeFor(active), "application/octet-stream") << active;
  }
}

}  // namespace
}  // namespace tr::http
