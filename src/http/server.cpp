#include "http/server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "http/body_pieces.h"
#include "http/response_head.h"
#include "log/process_log.h"
#include "url/query.h"
#include "util/allocator.h"
#include "util/text.h"

namespace tr::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// A request or answer this large marks a large request (an import), whose working memory is
// given back to the system once no large request came for kTrimDelay (see Shared::trim_at).
constexpr size_t kTrimAfterBytes = 1 << 20;
constexpr auto kTrimDelay = std::chrono::seconds(2);

using BeastRequest = bhttp::request<bhttp::string_body>;

// An answer ready for the socket: its head and body, written in one gathered write.
struct Reply {
  std::string head;
  BodyPieces body;  // empty for HEAD
  bool keep_alive = false;
};

// "Tue, 15 Dec 2026 03:20:23 GMT", cached per second and thread.
const std::string& DateHeader() {
  thread_local time_t cached = -1;
  thread_local std::string text;
  time_t now = std::time(nullptr);
  if (now != cached) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    text.assign(buf, std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm));
    cached = now;
  }
  return text;
}

// Our Request from Beast's; false when the target cannot be decoded.
bool ToRequest(BeastRequest&& in, const std::string& peer, Request* out) {
  std::string_view target = in.target();
  out->target = std::string(target);
  // Absolute-form targets ("http://host/path") name the path after the authority.
  if (target.starts_with("http://") || target.starts_with("https://")) {
    size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  size_t q = target.find('?');
  out->raw_path = std::string(target.substr(0, q));
  out->raw_query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
  auto path = url::PathUnescape(out->raw_path);
  if (!path.ok()) return false;
  out->path = std::move(path).value();
  out->method = std::string(in.method_string());
  out->peer_ip = peer;
  if (in.chunked()) {
    out->declared_length = -1;
  } else if (auto it = in.find(bhttp::field::content_length); it != in.end()) {
    out->declared_length = std::strtoll(std::string(it->value()).c_str(), nullptr, 10);
  }
  out->headers.reserve(static_cast<size_t>(std::distance(in.begin(), in.end())));
  for (const auto& f : in) out->headers.emplace_back(f.name_string(), f.value());
  out->body = std::move(in.body());
  return true;
}

std::shared_ptr<Reply> ToReply(Context& c, unsigned version, bool keep_alive, bool head) {
  auto reply = std::make_shared<Reply>();
  ResponseHead fields(static_cast<unsigned>(c.status()), version);
  fields.Set("Date", DateHeader());
  if (!c.content_type().empty()) fields.Set("Content-Type", c.content_type());
  for (const auto& [k, v] : c.response_headers()) fields.Set(k, v);
  uint64_t length = 0;
  if (c.head_length()) {
    length = static_cast<uint64_t>(*c.head_length());
  } else {
    BodyPieces body = c.TakeResponseBody();
    length = body.size();
    if (!head) reply->body = std::move(body);
  }
  reply->head = fields.Text(keep_alive, length);
  reply->keep_alive = keep_alive;
  return reply;
}

// An answer after which the connection closes.
std::shared_ptr<Reply> ClosingReply(unsigned status, std::string_view content_type,
                                    std::string body, unsigned version) {
  auto reply = std::make_shared<Reply>();
  reply->body = BodyPieces(std::move(body));
  ResponseHead fields(status, version);
  fields.Set("Date", DateHeader());
  fields.Set("Content-Type", content_type);
  reply->head = fields.Text(false, reply->body.size());
  return reply;
}

// The answer to a request that cannot be served.
std::shared_ptr<Reply> PlainError(bhttp::status status, unsigned version) {
  return ClosingReply(static_cast<unsigned>(status), "text/plain; charset=utf-8",
                      std::to_string(static_cast<unsigned>(status)) + " " +
                          std::string(bhttp::obsolete_reason(status)),
                      version);
}

// The answers to a client outside server.allow, and to a browser's request under a name not in
// server.origins.
constexpr std::string_view kOutsideNetworks =
    R"({"code":403,"message":"禁止访问: 来源地址不在允许的网络中"})";
constexpr std::string_view kForeignOrigin =
    R"({"code":403,"message":"禁止访问: 浏览器请求的来源不在允许的名称中"})";

std::shared_ptr<Reply> Forbidden(std::string_view body, unsigned version) {
  return ClosingReply(403, "application/json; charset=utf-8", std::string(body), version);
}

// Whether the request carries a Sec-Fetch-* header: a browser sent it.
bool HasFetchMetadata(const BeastRequest& req) {
  constexpr std::string_view kPrefix = "sec-fetch-";
  for (const auto& field : req) {
    const std::string_view name = field.name_string();
    if (name.size() >= kPrefix.size() && EqualFoldAscii(name.substr(0, kPrefix.size()), kPrefix)) {
      return true;
    }
  }
  return false;
}

// The peer's address as the allow list reads it (IPv4 mapped into IPv6).
Address16 AddressBytes(const net::ip::address& address) {
  if (address.is_v4()) {
    return net::ip::make_address_v6(net::ip::v4_mapped, address.to_v4()).to_bytes();
  }
  return address.to_v6().to_bytes();
}

// When a heartbeat (Server::Beat) last ran on one loop or pool, and whether the one posted there
// since is still waiting to run.
class Heartbeat {
 public:
  using Clock = std::chrono::steady_clock;

  template <typename ExecutionContext>
  void Post(ExecutionContext& where) {
    if (pending_.exchange(true)) return;
    net::post(where, [this] {
      ran_at_.store(Clock::now().time_since_epoch().count());
      pending_.store(false);
    });
  }
  Clock::time_point ran_at() const { return Clock::time_point(Clock::duration(ran_at_.load())); }

 private:
  std::atomic<Clock::rep> ran_at_{Clock::now().time_since_epoch().count()};
  std::atomic<bool> pending_{false};
};

// The nice value of the worker and import threads, against the event loops' 0 (Linux keeps it per
// thread; a thread may always lower its own priority). At 10, a scan's p99 beside 64 receiving
// connections was 2.0x its p99 alone on two busy cores, at 5 2.2x, at 0 2.7-3.1x; the receiving
// then gets what the scans leave (see bench/RESULTS.md).
constexpr int kPoolNice = 10;

// Lowers the scheduling priority of each of the `threads` threads of `pool`: one task per thread,
// each waiting at a latch until every thread has taken one.
void LowerPriority(net::thread_pool& pool, size_t threads) {
  auto all_there = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(threads));
  for (size_t i = 0; i < threads; ++i) {
    net::post(pool, [all_there] {
      (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPoolNice);
      all_there->arrive_and_wait();
    });
  }
}

// How long a refused connection is kept after its answer, reading and dropping what still
// arrives, before it is closed.
constexpr std::chrono::milliseconds kLingerFor{500};

// The caps on open connections: as set, or derived from the descriptor limit (see ServerOptions).
std::pair<size_t, size_t> ConnectionCaps(const ServerOptions& o) {
  size_t total = o.max_connections;
  if (total == 0) {
    rlimit limit{};
    const bool known = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    total = std::max<size_t>((known ? limit.rlim_cur : 65536) * 3 / 4, 16);
  }
  size_t per_client = o.max_connections_per_client;
  if (per_client == 0) per_client = std::clamp<size_t>(total / 4, 1, 256);
  return {total, per_client};
}

struct AddressHash {
  size_t operator()(const Address16& a) const {
    uint64_t high = 0, low = 0;
    std::memcpy(&high, a.data(), 8);
    std::memcpy(&low, a.data() + 8, 8);
    return std::hash<uint64_t>()(high * 0x9E3779B97F4A7C15ull ^ low);
  }
};

// The connections open now, in all and by client address, against their caps.
class ConnectionCount {
 public:
  explicit ConnectionCount(const ServerOptions& o) {
    std::tie(max_total_, max_per_client_) = ConnectionCaps(o);
  }

  // Takes a place for a new connection from `client`; false when either cap is reached.
  bool Admit(const Address16& client) {
    std::lock_guard lock(mu_);
    const auto mine = by_client_.find(client);
    const size_t from_client = mine == by_client_.end() ? 0 : mine->second;
    if (total_ >= max_total_ || from_client >= max_per_client_) return false;
    ++by_client_[client];
    ++total_;
    return true;
  }

  void Leave(const Address16& client) {
    std::lock_guard lock(mu_);
    if (const auto mine = by_client_.find(client);
        mine != by_client_.end() && --mine->second == 0) {
      by_client_.erase(mine);
    }
    --total_;
  }

  // Logs a connection closed over a cap, at most once a second (a client opening thousands of
  // connections must not fill the log); the line counts those closed since the last one.
  void NoteRefused(const std::string& client) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    int64_t last = last_note_.load(std::memory_order_relaxed);
    const int64_t since = refused_since_note_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (now - last < std::chrono::nanoseconds(std::chrono::seconds(1)).count() ||
        !last_note_.compare_exchange_strong(last, now)) {
      return;
    }
    refused_since_note_.fetch_sub(since, std::memory_order_relaxed);
    plog::Printf(
        "连接过多: 关闭来自 {} 的新连接 (上限: 全部 {}, 每个地址 {}; 自上次记录共关闭 {} 个)",
        client, max_total_, max_per_client_, since);
  }

 private:
  std::mutex mu_;
  size_t total_ = 0;
  std::unordered_map<Address16, size_t, AddressHash> by_client_;
  size_t max_total_ = 0, max_per_client_ = 0;
  std::atomic<int64_t> last_note_{0};
  std::atomic<int64_t> refused_since_note_{0};
};

struct Shared {
  const Dispatcher& dispatcher;
  ServerOptions options;
  ConnectionCount connections{options};
  Heartbeat workers_heartbeat;  // before the pool, so it outlives the pool's threads
  net::thread_pool workers;
  net::thread_pool imports;
  // Requests read and not yet answered (their answers not yet written).
  std::atomic<int> in_flight{0};
  // When the memory that large requests left free in the allocator goes back to the system
  // (steady clock, nanoseconds; 0: nothing to give back). Imports that follow each other reuse
  // it: touching fresh pages costs more than the work written into them on some machines.
  std::atomic<int64_t> trim_at{0};
  Shared(const Dispatcher& d, ServerOptions o)
      : dispatcher(d), options(o), workers(o.worker_threads), imports(o.import_threads) {
    // The event loops answer the counter's scans in place; when the processors are all busy,
    // the workers' writes and long reads and the imports yield to them, so a scan is not slowed
    // by the store room's receiving.
    LowerPriority(workers, o.worker_threads);
    LowerPriority(imports, o.import_threads);
  }

  void LargeRequestDone() {
    const auto at = std::chrono::steady_clock::now() + kTrimDelay;
    trim_at.store(at.time_since_epoch().count(), std::memory_order_relaxed);
  }

  // Called by every loop once a second: the first to find the time passed trims, on a worker.
  void TrimWhenDue(std::chrono::steady_clock::time_point now) {
    int64_t at = trim_at.load(std::memory_order_relaxed);
    if (at == 0 || now.time_since_epoch().count() < at) return;
    if (trim_at.compare_exchange_strong(at, 0)) net::post(workers, [] { GiveBackFreedMemory(); });
  }
};

class Session;

// One event loop and the connections it serves. Timeouts are kept by a sweep once a second rather
// than a timer per request, so a request costs no timer system call.
struct Loop {
  Heartbeat heartbeat;  // before the context, so it outlives the handlers queued there
  net::io_context ioc{1};
  net::steady_timer sweep{ioc};
  std::unordered_set<Session*> sessions;  // only touched on this loop's thread
  std::vector<void (*)()> after_turn;     // RunAfterThisTurn's, not yet run; this thread's
  std::array<char, 16 * 1024> dropped;    // where refused connections' bytes are read to
};

// The loop whose thread this is, while it runs.
thread_local Loop* this_loop = nullptr;

void RunAfterTurn(Loop& loop) {
  std::vector<void (*)()> due;
  due.swap(loop.after_turn);
  for (void (*fn)() : due) fn();
}

// Runs a loop on the calling thread until it is stopped; what its last turn left to run after
// it runs then.
void RunLoop(Loop& loop) {
  this_loop = &loop;
  loop.ioc.run();
  RunAfterTurn(loop);
  this_loop = nullptr;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Clock = std::chrono::steady_clock;

  // `client`: the peer's address, admitted by shared.connections, whose place the session
  // gives back when it ends.
  Session(tcp::socket&& socket, Shared& shared, Loop& loop, const net::ip::address& peer,
          const Address16& client)
      : socket_(std::move(socket)),
        shared_(shared),
        loop_(loop),
        peer_(peer.to_string()),
        client_(client) {
    const AllowList& allow = shared_.options.allow;
    allowed_ = allow.empty() || allow.Allows(client_);
    beast::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
  }
  ~Session() { shared_.connections.Leave(client_); }

  void Start() {
    net::dispatch(loop_.ioc, [self = shared_from_this()] {
      self->loop_.sessions.insert(self.get());
      if (!self->allowed_) return self->Refuse();
      self->DoRead();
    });
  }

  // Called by the loop's sweep: closes the connection when it has waited too long for the phase
  // it is in. Idle between requests, and a whole request with its body: idle_timeout. The headers
  // of a request, once its first byte came: header_timeout, so a client sending them a byte at a
  // time cannot hold the connection. Writing an answer: idle_timeout. A request being answered
  // is never cut.
  void Sweep(Clock::time_point now) {
    const ServerOptions& o = shared_.options;
    switch (phase_) {
      case Phase::kReading:
        if (!header_started_ && (buffer_.size() > 0 || parser_->got_some())) {
          header_started_ = true;
          header_since_ = now;
        }
        if (header_started_ && !parser_->is_header_done() &&
            now - header_since_ > o.header_timeout) {
          return Close();
        }
        if (now - phase_since_ > o.idle_timeout) return Close();
        return;
      case Phase::kWriting:
        if (now - phase_since_ > o.idle_timeout) return Close();
        return;
      case Phase::kAnswering:
      case Phase::kLingering:  // ended by its own timer
        return;
    }
  }

 private:
  enum class Phase { kReading, kAnswering, kWriting, kLingering };

  // A client outside server.allow: answered 403 before any byte of its request is read, so it
  // costs neither the memory of a request nor the time to send one. The connection then closes
  // as nginx's lingering close does: the sending side is shut and what still arrives is read and
  // dropped for a short while, so that a client still sending its body reads the answer rather
  // than a reset.
  void Refuse() {
    plog::Printf("拒绝访问: {} 不在 server.allow 允许的网络中", peer_);
    refused_ = true;
    Write(Forbidden(kOutsideNetworks, 11));
  }

  void Linger() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    Enter(Phase::kLingering);
    linger_.emplace(loop_.ioc);
    linger_->expires_after(kLingerFor);
    linger_->async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Close();
    });
    DropWhatArrives();
  }

  void DropWhatArrives() {
    socket_.async_read_some(net::buffer(loop_.dropped),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Close();
                              self->DropWhatArrives();
                            });
  }

  void Enter(Phase phase) {
    phase_ = phase;
    phase_since_ = Clock::now();
  }

  void DoRead() {
    parser_.emplace();
    parser_->body_limit(shared_.options.body_limit);
    parser_->header_limit(shared_.options.header_limit);
    header_started_ = false;
    Enter(Phase::kReading);
    bhttp::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == net::error::connection_reset ||
        ec == net::error::operation_aborted || ec == net::error::bad_descriptor) {
      return Close();
    }
    if (ec == bhttp::error::body_limit) {
      return Write(PlainError(bhttp::status::payload_too_large, 11));
    }
    if (ec == bhttp::error::header_limit) {
      return Write(PlainError(bhttp::status::request_header_fields_too_large, 11));
    }
    if (ec) return Write(PlainError(bhttp::status::bad_request, 11));

    BeastRequest req = parser_->release();
    unsigned version = req.version();
    const auto origin_field = req.find(bhttp::field::origin);
    std::optional<std::string_view> origin;
    if (origin_field != req.end()) origin = origin_field->value();
    const std::string_view host = req[bhttp::field::host];
    if (!shared_.options.origins.Allows(origin, host, HasFetchMetadata(req))) {
      plog::Printf(
          "拒绝访问: {} 的浏览器请求 (Origin {:?}, Host {:?}) 不在 server.origins 允许的名称中",
          peer_, origin.value_or(""), host);
      return Write(Forbidden(kForeignOrigin, version));
    }
    bool keep_alive = req.keep_alive();
    bool head = req.method() == bhttp::verb::head;
    Request request;
    if (!ToRequest(std::move(req), peer_, &request)) {
      return Write(PlainError(bhttp::status::bad_request, version));
    }
    Enter(Phase::kAnswering);
    ++shared_.in_flight;
    answering_ = true;
    Router::Match match = shared_.dispatcher.Find(request);
    const Lane lane = Dispatcher::LaneOf(match, request);
    if (lane == Lane::kInPlace) {
      std::shared_ptr<Reply> res;
      {
        plog::Batch lines;  // a short request's lines reach the log in one piece
        res = Answer(std::move(request), std::move(match), lane, version, keep_alive, head);
      }
      return Write(std::move(res));
    }
    auto& pool = lane == Lane::kImport ? shared_.imports : shared_.workers;
    net::post(pool, [self = shared_from_this(), request = std::move(request),
                     match = std::move(match), lane, version, keep_alive, head]() mutable {
      auto res =
          self->Answer(std::move(request), std::move(match), lane, version, keep_alive, head);
      net::post(self->loop_.ioc,
                [self, res = std::move(res)]() mutable { self->Write(std::move(res)); });
    });
  }

  // Runs the request through the dispatcher and makes its answer.
  std::shared_ptr<Reply> Answer(Request&& request, Router::Match&& match, Lane lane,
                                unsigned version, bool keep_alive, bool head) {
    Context c(std::move(request));
    try {
      shared_.dispatcher.Run(c, std::move(match), lane);
    } catch (...) {
      // The recovery guard catches handler failures; this only covers the chain itself.
      c.NoBody(500);
    }
    auto res = ToReply(c, version, keep_alive, head);
    if (res->body.size() > kTrimAfterBytes || c.body_size() > kTrimAfterBytes) {
      shared_.LargeRequestDone();
    }
    return res;
  }

  void Write(std::shared_ptr<Reply> res) {
    const bool close = !res->keep_alive;
    Enter(Phase::kWriting);
    std::vector<net::const_buffer> buffers;
    buffers.reserve(1 + res->body.count());
    buffers.emplace_back(res->head.data(), res->head.size());
    for (size_t i = 0; i < res->body.count(); ++i) {
      const std::string& piece = res->body.piece(i);
      if (!piece.empty()) buffers.emplace_back(piece.data(), piece.size());
    }
    net::async_write(socket_, buffers,
                     [self = shared_from_this(), res, close](beast::error_code ec, std::size_t) {
                       if (self->answering_) {
                         self->answering_ = false;
                         --self->shared_.in_flight;
                       }
                       if (ec) return self->Close();
                       if (close) return self->refused_ ? self->Linger() : self->Close();
                       self->DoRead();
                     });
  }

  // Ends the connection; pending reads and writes complete with operation_aborted.
  void Close() {
    loop_.sessions.erase(this);
    if (linger_) linger_->cancel();
    if (!socket_.is_open()) return;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  tcp::socket socket_;
  Shared& shared_;
  Loop& loop_;
  std::string peer_;
  Address16 client_;
  bool allowed_ = true;                      // the peer is in server.allow (or the list is empty)
  bool refused_ = false;                     // answered 403 for it: lingers before closing
  std::optional<net::steady_timer> linger_;  // ends the lingering
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bool answering_ = false;  // a request of this connection counts in in_flight
  Phase phase_ = Phase::kReading;
  Clock::time_point phase_since_ = Clock::now();
  bool header_started_ = false;  // the sweep saw the first bytes of the request being read
  Clock::time_point header_since_;
};

std::string LowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

struct Server::Impl {
  Impl(const Dispatcher& d, ServerOptions o) : shared(d, o) {
    for (size_t i = 0; i < std::max<size_t>(o.io_threads, 1); ++i) {
      loops.push_back(std::make_unique<Loop>());
      Sweep(*loops.back());  // its pending timer also keeps a loop without connections running
    }
    acceptor.emplace(loops.front()->ioc);
  }

  void Sweep(Loop& loop) {
    loop.sweep.expires_after(std::chrono::seconds(1));
    loop.sweep.async_wait([this, &loop](beast::error_code ec) {
      if (ec) return;
      const auto now = Session::Clock::now();
      // Sweeping may close sessions, which leave the set.
      std::vector<Session*> sessions(loop.sessions.begin(), loop.sessions.end());
      for (Session* session : sessions) session->Sweep(now);
      shared.TrimWhenDue(now);
      Sweep(loop);
    });
  }

  void DoAccept() {
    // Connections are dealt to the loops in turn; each stays on its loop for its whole life.
    Loop& loop = *loops[next_loop++ % loops.size()];
    acceptor->async_accept(loop.ioc, [this, &loop](beast::error_code ec, tcp::socket s) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors or a passing network error: try again shortly, as long as the
        // listener itself is open.
        if (!acceptor->is_open()) {
          std::lock_guard<std::mutex> lock(mu);
          failure = "accept tcp: " + LowerFirst(ec.message());
          StopLoops();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else {
        Serve(std::move(s), loop);
        AcceptWaiting();
      }
      DoAccept();
    });
  }

  // Takes every connection already waiting to be accepted. One accept per turn of the first
  // loop would leave a burst of new connections (a shop's scanners reconnecting, a load test
  // starting) waiting behind all the requests that loop serves in a turn, for a second and more.
  void AcceptWaiting() {
    for (;;) {
      Loop& loop = *loops[next_loop % loops.size()];
      tcp::socket s(loop.ioc);
      beast::error_code ec;
      acceptor->accept(s, ec);  // the listener is non-blocking: would_block once none waits
      if (ec) return;           // other failures are the waiting accept's to handle
      ++next_loop;
      Serve(std::move(s), loop);
    }
  }

  // Serves a connection just accepted, unless it is over a cap on open connections: then it is
  // closed at once, unanswered (no byte of it was read).
  void Serve(tcp::socket&& s, Loop& loop) {
    beast::error_code ec;
    const tcp::endpoint peer = s.remote_endpoint(ec);
    if (ec) return;  // gone already
    const Address16 client = AddressBytes(peer.address());
    if (!shared.connections.Admit(client)) {
      shared.connections.NoteRefused(peer.address().to_string());
      return;
    }
    std::make_shared<Session>(std::move(s), shared, loop, peer.address(), client)->Start();
  }

  void RunThreads(bool include_caller) {
    for (size_t i = include_caller ? 1 : 0; i < loops.size(); ++i) {
      threads.emplace_back([loop = loops[i].get()] { RunLoop(*loop); });
    }
    if (include_caller) RunLoop(*loops.front());
  }

  // Closes the listener on the first loop, whose thread uses it; the future is ready once it is
  // closed (never, when that loop no longer runs).
  std::future<void> CloseListener() {
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    net::post(loops.front()->ioc, [this, closed] {
      beast::error_code ignored;
      acceptor->close(ignored);
      closed->set_value();
    });
    return done;
  }

  void StopLoops() {
    for (auto& loop : loops) loop->ioc.stop();
  }

  Shared shared;
  // One event loop per I/O thread, as nginx runs one per worker process: a connection's reads,
  // in-place answers and writes all happen on one thread, loops share no lock, and no thread is
  // woken for another's work. Answers from the worker pool are posted to their connection's loop.
  std::vector<std::unique_ptr<Loop>> loops;
  std::optional<tcp::acceptor> acceptor;  // on the first loop
  size_t next_loop = 0;                   // only touched by the first loop's thread
  std::vector<std::thread> threads;
  std::mutex mu;
  std::string failure;
  std::atomic<bool> cut{false};  // a Shutdown's deadline passed with requests running
};

bool RunAfterThisTurn(void (*fn)()) {
  Loop* loop = this_loop;
  if (loop == nullptr) return false;
  // Posted behind the handlers that are ready now; one post serves all of a turn's functions.
  if (loop->after_turn.empty()) net::post(loop->ioc, [loop] { RunAfterTurn(*loop); });
  loop->after_turn.push_back(fn);
  return true;
}

Server::Server(const Dispatcher& dispatcher, ServerOptions options)
    : impl_(std::make_unique<Impl>(dispatcher, options)) {}

Server::~Server() {
  Stop();
}

Status Server::Listen(const std::string& host, int64_t port) {
  std::string addr = host + ":" + std::to_string(port);
  if (port < 0 || port > 65535) return Errorf("listen tcp: address {}: invalid port", addr);
  beast::error_code ec;
  tcp::resolver resolver(impl_->loops.front()->ioc);
  auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
  if (ec || results.empty()) {
    return Errorf("listen tcp: lookup {}: no such host", host);
  }
  tcp::endpoint ep = results.begin()->endpoint();
  auto& a = *impl_->acceptor;
  auto fail = [&](const char* op) {
    return Errorf("listen tcp {}: {}: {}", addr, op, LowerFirst(ec.message()));
  };
  a.open(ep.protocol(), ec);
  if (ec) return fail("socket");
  a.set_option(net::socket_base::reuse_address(true), ec);
  a.bind(ep, ec);
  if (ec) return fail("bind");
  a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen");
  a.non_blocking(true, ec);  // lets AcceptWaiting stop when no connection waits
  if (ec) return fail("listen");
  return Ok();
}

Status Server::Adopt(int fd) {
  sockaddr_storage addr{};
  socklen_t addr_len = sizeof addr;
  int type = 0, listening = 0;
  socklen_t type_len = sizeof type, listening_len = sizeof listening;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addr_len) != 0 ||
      (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) ||
      ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 || type != SOCK_STREAM ||
      ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listening_len) != 0 ||
      listening == 0) {
    return Errorf("listen tcp: fd {}: not a listening TCP socket", fd);
  }
  beast::error_code ec;
  auto& a = *impl_->acceptor;
  a.assign(addr.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
  if (ec) return Errorf("listen tcp: fd {}: {}", fd, LowerFirst(ec.message()));
  a.non_blocking(true, ec);  // as Listen leaves it, for AcceptWaiting
  if (ec) {
    beast::error_code ignored;
    a.release(ignored);
    return Errorf("listen tcp: fd {}: {}", fd, LowerFirst(ec.message()));
  }
  return Ok();
}

uint16_t Server::port() const {
  beast::error_code ec;
  return impl_->acceptor->local_endpoint(ec).port();
}

Status Server::Run() {
  impl_->DoAccept();
  impl_->RunThreads(true);
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!impl_->failure.empty()) return Error(impl_->failure);
  return Ok();
}

void Server::Start() {
  impl_->DoAccept();
  impl_->RunThreads(false);
}

void Server::Shutdown(std::chrono::milliseconds grace) {
  // The loops keep running (their sweeps hold them) while the requests read so far are answered.
  // The listener is closed before they stop: a close still queued when they stop would never run,
  // and the port would take connections no one serves until the server goes.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  impl_->CloseListener().wait_until(deadline);
  while (impl_->shared.in_flight.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  impl_->cut = impl_->shared.in_flight.load() > 0;
  impl_->StopLoops();
}

bool Server::cut_requests() const {
  return impl_->cut;
}

void Server::Beat() {
  for (auto& loop : impl_->loops) loop->heartbeat.Post(loop->ioc);
  impl_->shared.workers_heartbeat.Post(impl_->shared.workers);
}

std::chrono::steady_clock::time_point Server::OldestBeat() const {
  auto oldest = impl_->shared.workers_heartbeat.ran_at();
  for (const auto& loop : impl_->loops) oldest = std::min(oldest, loop->heartbeat.ran_at());
  return oldest;
}

void Server::Stop() {
  if (!impl_) return;
  impl_->CloseListener();
  impl_->StopLoops();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
  impl_->threads.clear();
  impl_->shared.workers.join();
  impl_->shared.imports.join();
}

}  // namespace tr::http
