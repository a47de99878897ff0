// FixtureServer: a small HTTP/1.1 server on 127.0.0.1 for tests that download documents and
// pictures (xlsx, pdf, csv, html, images) or that check how a client behaves when a server is
// slow, endless or cuts its answer short.
//
// The server listens on an ephemeral port from construction to destruction. A route is an exact
// request target ("/a.csv?x=1") or a path ("/a.csv", matched when no exact target is registered);
// any other request is answered 404 with a short text. Connections are kept alive as the client
// asks. Each connection is served on its own thread, so hundreds of clients may talk to it at once.
//
// Besides plain answers a route may ask for:
//   delay           sleep before answering (a slow server),
//   endless         send a 200 body forever, until the client hangs up,
//   trickle         send a body forever, one byte at a time with this pause between bytes (a
//                   supplier that delivers almost nothing),
//   claimed_length  announce a Content-Length larger than the body, send the body, then close,
//   before_answer   run a step of the test's first (hold the answer until it says so).
//
// It counts requests per path (the target without its query) and the most requests that were being
// answered at the same moment, so a test can check a client's parallel limit.
//
// Thread-safe: routes may be added and counters read while clients are connected. The destructor
// hangs up on every client and joins all threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tr::test {

struct FixtureRoute {
  int status = 200;
  std::string content_type = "application/octet-stream";
  std::string body{};
  // Extra header lines, e.g. {"Location", "/elsewhere"}.
  std::vector<std::pair<std::string, std::string>> headers{};
  // Time to wait before the answer is sent.
  std::chrono::milliseconds delay{0};
  // Keep sending body bytes (after `body`) until the client hangs up; no Content-Length.
  bool endless = false;
  // When set: after `body`, one byte ('x') every this long until the client hangs up or the
  // server stops; no Content-Length.
  std::chrono::milliseconds trickle{0};
  // When larger than body.size(): the Content-Length sent; the connection closes after `body`.
  std::size_t claimed_length = 0;
  // Runs on the connection's thread once the request counts as in flight, before the answer:
  // a test holds answers back there (support/held_answers.h).
  std::function<void()> before_answer{};
};

class FixtureServer {
 public:
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  // "http://127.0.0.1:<port>" followed by path (which should start with '/').
  std::string Url(std::string_view path) const;
  // The port the server listens on.
  unsigned short Port() const;

  // Registers (or replaces) the answer for a path or an exact target.
  void Serve(std::string path, int status, std::string content_type, std::string body);
  void Serve(std::string path, FixtureRoute route);

  // Requests received for a path (query ignored), answered or not.
  int Requests(std::string_view path) const;
  // Most requests in progress at the same time since start (or the last ResetCounts).
  int MaxInFlight() const;
  void ResetCounts();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tr::test
