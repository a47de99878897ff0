// Server: the HTTP/1.1 listener. Asio I/O threads accept connections and read requests. A
// request whose route is placed in place (see Placement in http/router.h: a few short reads) is
// answered on the I/O thread that read it, with no thread switch; every other request is handed
// to a bounded pool of threads, so long work never stalls the I/O threads: write transactions to
// the workers, supplier imports to import threads of their own (a slow supplier holds no worker).
// An idle keep-alive connection costs no thread. Malformed
// requests are answered 400, oversized headers 431 and bodies beyond the limit 413, and the
// connection is closed; none of these reach the router.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/dispatch.h"
#include "util/browser_origins.h"
#include "util/networks.h"
#include "util/result.h"

namespace tr::http {

struct ServerOptions {
  std::size_t io_threads = 2;
  // Enough for the desk's scanners and a running import; kept below the database pool's default
  // idle limit (10), so busy workers never close and reopen pooled connections.
  std::size_t worker_threads = 8;
  // Supplier imports at once (downloads and parsing); further imports wait for a free one.
  std::size_t import_threads = 4;
  std::uint64_t body_limit = 64ull << 20;  // large enough for a big confirmed import
  std::uint32_t header_limit = 64u << 10;
  // A connection waiting for a request, a request with its body, or an answer being written:
  // closed after this long.
  std::chrono::seconds idle_timeout{300};
  // The headers of a request must all arrive within this long of its first byte.
  std::chrono::seconds header_timeout{30};
  // Clients outside these networks are answered 403 as soon as they connect, before any byte of
  // theirs is read, and the connection closed; empty: everyone.
  AllowList allow;
  // Connections open at once, in all and from one client address; 0: derived from the
  // descriptor limit (RLIMIT_NOFILE) when the server is made: three quarters of it in all, a
  // quarter of that (at most 256) per client, so that one machine cannot take every descriptor
  // and the others still get in. A connection over either is closed at once, unanswered.
  std::size_t max_connections = 0;
  std::size_t max_connections_per_client = 0;
  // Requests a browser sent under a name not listed here are answered 403 before routing.
  BrowserOrigins origins;
};

// On an I/O thread: runs `fn` on that thread once the handlers its loop has ready now have run
// (or as the loop stops), and returns true. On any other thread: returns false, `fn` not kept.
bool RunAfterThisTurn(void (*fn)());

class Server {
 public:
  Server(const Dispatcher& dispatcher, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on host:port. Fails as "listen tcp 0.0.0.0:8080: bind: address already in
  // use".
  Status Listen(const std::string& host, int64_t port);
  // Serves on `fd`, a TCP socket already bound and listening (one a service manager handed over);
  // the server owns it once this succeeds. Fails as "listen tcp: fd 3: not a listening TCP
  // socket", leaving `fd` to the caller.
  Status Adopt(int fd);
  // The bound port (useful with port 0).
  uint16_t port() const;
  // Serves on the calling thread and the I/O threads until the listener fails or Stop() is
  // called; returns the failure.
  Status Run();
  // Serves on background threads (tests); Stop() ends it.
  void Start();
  void Stop();
  // Stops accepting connections (the port refuses them from then on, also after Run() returned),
  // waits until every request read so far is answered (at most `grace`), then ends Run(). Called
  // from another thread than Run()'s.
  void Shutdown(std::chrono::milliseconds grace);
  // After Run() returned from a Shutdown: whether requests were still running at its deadline.
  bool cut_requests() const;

  // Heartbeats, the evidence a watchdog asks for that the server still takes work. Beat() posts
  // a small task to every I/O loop and to the worker pool, which records when it ran there; a
  // loop or pool whose last one has not run yet gets no second one, so a stuck part collects no
  // backlog. OldestBeat() is the earliest of those records (the server's construction before any
  // ran): the time since then is how long the slowest of them has taken no work. Thread-safe.
  //
  // The import threads are left out. An import legitimately runs for minutes (a slow supplier,
  // a large picture batch), so every import thread busy is an ordinary day, not a hung server,
  // and their waits end by themselves (the connect and low-speed limits of the downloads); an
  // import that waits for a free import thread holds nothing else. The loops read every request
  // and the workers run every write: a part of them that stops taking work stops the desk.
  void Beat();
  std::chrono::steady_clock::time_point OldestBeat() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tr::http
