#include "support/fixture_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace tr::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// One accepted connection. fd is -1 once its thread has stopped using the socket, so the
// destructor never shuts down a descriptor number that was reused.
struct Connection {
  std::thread thread;
  int fd = -1;
  std::atomic<bool> finished{false};
};

std::string_view PathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::string HeaderBlock(const FixtureRoute& route, bool keep_alive) {
  auto reason = http::obsolete_reason(static_cast<http::status>(route.status));
  std::string head =
      fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n", route.status,
                  std::string_view(reason.data(), reason.size()), route.content_type);
  for (const auto& [name, value] : route.headers) head += fmt::format("{}: {}\r\n", name, value);
  if (!route.endless && route.trickle.count() == 0) {
    head +=
        fmt::format("Content-Length: {}\r\n", std::max(route.claimed_length, route.body.size()));
  }
  if (!keep_alive) head += "Connection: close\r\n";
  return head + "\r\n";
}

}  // namespace

struct FixtureServer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  unsigned short port = 0;
  std::thread accept_thread;

  mutable std::mutex mu;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::map<std::string, FixtureRoute, std::less<>> routes;
  std::map<std::string, int, std::less<>> counts;
  int in_flight = 0;
  int max_in_flight = 0;
  std::list<Connection> connections;

  void AcceptLoop();
  void Serve(tcp::socket socket, Connection* self);
  // Answers one request; false when the connection must end.
  bool Answer(tcp::socket& socket, const http::request<http::string_body>& request);
  FixtureRoute Lookup(std::string_view target);
  void ReapFinished();
};

FixtureRoute FixtureServer::State::Lookup(std::string_view target) {
  std::lock_guard lock(mu);
  auto it = routes.find(target);
  if (it == routes.end()) it = routes.find(PathOf(target));
  if (it != routes.end()) return it->second;
  FixtureRoute missing;
  missing.status = 404;
  missing.content_type = "text/plain; charset=utf-8";
  missing.body = "404 page not found";
  return missing;
}

bool FixtureServer::State::Answer(tcp::socket& socket,
                                  const http::request<http::string_body>& request) {
  FixtureRoute route = Lookup(request.target());
  if (route.before_answer) route.before_answer();
  if (route.delay.count() > 0) {
    std::unique_lock lock(mu);
    if (stop_cv.wait_for(lock, route.delay, [this] { return stopping; })) return false;
  }
  bool keep_alive = request.keep_alive() && !route.endless && route.trickle.count() == 0 &&
                    route.claimed_length <= route.body.size();
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(HeaderBlock(route, keep_alive) + route.body), ec);
  if (ec) return false;
  while (route.trickle.count() > 0 && !ec) {
    {
      std::unique_lock lock(mu);
      if (stop_cv.wait_for(lock, route.trickle, [this] { return stopping; })) break;
    }
    asio::write(socket, asio::buffer("x", 1), ec);
  }
  if (route.endless) {
    const std::string chunk(64 * 1024, 'x');
    while (!ec) {
      asio::write(socket, asio::buffer(chunk), ec);
      std::lock_guard lock(mu);
      if (stopping) break;
    }
  }
  return keep_alive;
}

void FixtureServer::State::Serve(tcp::socket socket, Connection* self) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request<http::string_body> request;
    boost::system::error_code ec;
    http::read(socket, buffer, request, ec);
    if (ec) break;
    {
      std::lock_guard lock(mu);
      ++counts[std::string(PathOf(request.target()))];
      max_in_flight = std::max(max_in_flight, ++in_flight);
    }
    bool again = Answer(socket, request);
    {
      std::lock_guard lock(mu);
      --in_flight;
    }
    if (!again) break;
  }
  {
    std::lock_guard lock(mu);
    self->fd = -1;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  self->finished = true;
}

void FixtureServer::State::ReapFinished() {
  std::lock_guard lock(mu);
  for (auto it = connections.begin(); it != connections.end();) {
    if (it->finished) {
      it->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void FixtureServer::State::AcceptLoop() {
  for (;;) {
    tcp::socket socket(io);
    boost::system::error_code ec;
    acceptor.accept(socket, ec);
    {
      std::lock_guard lock(mu);
      if (stopping) return;
    }
    if (ec) {  // e.g. out of descriptors: try again shortly
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    ReapFinished();
    socket.set_option(tcp::no_delay(true), ec);
    std::lock_guard lock(mu);
    Connection& c = connections.emplace_back();
    c.fd = socket.native_handle();
    c.thread = std::thread(
        [this, s = std::move(socket), self = &c]() mutable { Serve(std::move(s), self); });
  }
}

FixtureServer::FixtureServer() : state_(std::make_unique<State>()) {
  State& s = *state_;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(endpoint.protocol());
  s.acceptor.set_option(tcp::acceptor::reuse_address(true));
  s.acceptor.bind(endpoint);
  s.acceptor.listen(asio::socket_base::max_listen_connections);
  s.port = s.acceptor.local_endpoint().port();
  s.accept_thread = std::thread([&s] { s.AcceptLoop(); });
}

FixtureServer::~FixtureServer() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    s.stopping = true;
    // shutdown() on a listening socket wakes a blocked accept() on Linux.
    ::shutdown(s.acceptor.native_handle(), SHUT_RDWR);
    for (Connection& c : s.connections) {
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
  }
  s.stop_cv.notify_all();
  s.accept_thread.join();
  // No new connections now; the list is only read below.
  for (Connection& c : s.connections) c.thread.join();
  boost::system::error_code ignored;
  s.acceptor.close(ignored);
}

std::string FixtureServer::Url(std::string_view path) const {
  return fmt::format("http://127.0.0.1:{}{}", state_->port, path);
}

unsigned short FixtureServer::Port() const {
  return state_->port;
}

void FixtureServer::Serve(std::string path, int status, std::string content_type,
                          std::string body) {
  FixtureRoute route;
  route.status = status;
  route.content_type = std::move(content_type);
  route.body = std::move(body);
  Serve(std::move(path), std::move(route));
}

void FixtureServer::Serve(std::string path, FixtureRoute route) {
  std::lock_guard lock(state_->mu);
  state_->routes.insert_or_assign(std::move(path), std::move(route));
}

int FixtureServer::Requests(std::string_view path) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->counts.find(path);
  return it == state_->counts.end() ? 0 : it->second;
}

int FixtureServer::MaxInFlight() const {
  std::lock_guard lock(state_->mu);
  return state_->max_in_flight;
}

void FixtureServer::ResetCounts() {
  std::lock_guard lock(state_->mu);
  state_->counts.clear();
  state_->max_in_flight = state_->in_flight;
}

}  // namespace tr::test
