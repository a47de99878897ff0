#include "importers/fetch/http_get.h"
#include "importers/fetch/http_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fixture_server.h"
#include "support/held_answers.h"
#include "support/library_text.h"

namespace tr {
namespace {

using test::FixtureRoute;
using test::FixtureServer;
using tr::testing::IsLibraryText;

class HttpGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Serve("/doc", 200, "text/csv", "a,b\n1,2\n");
    server_.Serve("/missing", 404, "text/plain", "gone");
    server_.Serve("/boom", 500, "text/plain", "");
    server_.Serve("/q?x=1", 200, "text/plain", "exact target");
    FixtureRoute moved{.status = 302, .headers = {{"Location", "/doc"}}};
    server_.Serve("/moved", moved);
    server_.Serve("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
    server_.Serve("/to-file", {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
    server_.Serve("/slow", {.body = "late", .delay = std::chrono::milliseconds(3000)});
    server_.Serve("/endless", {.endless = true});
    server_.Serve("/short", {.body = "only this", .claimed_length = 1000});
    server_.Serve("/big", 200, "application/octet-stream", std::string(4096, 'b'));
  }
  FixtureServer server_;
};

TEST_F(HttpGetTest, AnswersStatusAndBody) {
  struct Case {
    const char* path;
    long status;
    std::string body;
  } cases[] = {
      {"/doc", 200, "a,b\n1,2\n"},
      {"/missing", 404, "gone"},
      {"/boom", 500, ""},
      {"/moved", 200, "a,b\n1,2\n"},
      {"/q?x=1", 200, "exact target"},
      {"/nothing-here", 404, "404 page not found"},
  };
  for (const Case& c : cases) {
    auto got = HttpGet(server_.Url(c.path));
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().text();
    EXPECT_EQ(got->status, c.status) << c.path;
    EXPECT_EQ(got->body, c.body) << c.path;
  }
}

// Each address fails for one reason only (the server's answers are fixed); where the cause is
// libcurl's, only its shape is compared ("{lib}", see support/library_text.h).
TEST_F(HttpGetTest, FailsWithTheCause) {
  struct Case {
    std::string url;
    FetchOptions options;
    std::string error;
  } cases[] = {
      {server_.Url("/slow"), {.timeout = std::chrono::milliseconds(200)}, "{lib}"},
      {server_.Url("/endless"), {.max_bytes = 1 << 20}, kBodyTooLarge},
      // The announced length alone is over the cap.
      {server_.Url("/big"), {.max_bytes = 4095}, kBodyTooLarge},
      {server_.Url("/short"), {}, "{lib}"},
      {server_.Url("/loop"), {}, "{lib}"},
      {server_.Url("/to-file"), {}, "{lib}"},
      {"http://127.0.0.1:1/x", {}, "{lib}"},
      {"ftp://127.0.0.1/x", {}, "{lib}"},
      {"http://nosuchhost.invalid/x", {}, "{lib}"},
      // Not absolute: refused before any transfer, naming the address as sent.
      {"not an address", {}, "{lib}: not%20an%20address"},
      {"127.0.0.1/doc", {}, "{lib}: 127.0.0.1/doc"},  // no scheme: not guessed
      {"", {}, "{lib}: "},
  };
  for (const Case& c : cases) {
    auto got = HttpGet(c.url, c.options);
    ASSERT_FALSE(got.ok()) << c.url << " answered " << got->status;
    EXPECT_THAT(got.error().text(), IsLibraryText(c.error)) << c.url;
  }
}

TEST_F(HttpGetTest, BodyOfExactlyTheCapIsAccepted) {
  auto got = HttpGet(server_.Url("/big"), {.max_bytes = 4096});
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->body.size(), 4096u);
}

// Reads a streamed body to its end: the pieces joined, their number, and the error if it failed.
struct StreamRead {
  std::string body;
  int pieces = 0;
  size_t largest = 0;  // the longest piece
  std::string error;
};
StreamRead ReadAll(HttpBodyStream& stream) {
  StreamRead read;
  for (;;) {
    auto piece = stream.Next();
    if (!piece.ok()) {
      read.error = piece.error().text();
      return read;
    }
    if (piece->empty()) return read;
    read.body.append(*piece);
    ++read.pieces;
    read.largest = std::max(read.largest, piece->size());
  }
}

TEST_F(HttpGetTest, StreamedBodyArrivesWholeInPieces) {
  std::string large(3 << 20, 'x');
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i % 26);
  server_.Serve("/large", 200, "text/csv", large);
  struct Case {
    const char* path;
    long status;
    std::string body;
  } cases[] = {
      {"/doc", 200, "a,b\n1,2\n"},   {"/missing", 404, "gone"}, {"/boom", 500, ""},
      {"/moved", 200, "a,b\n1,2\n"}, {"/large", 200, large},
  };
  for (const Case& c : cases) {
    auto stream = HttpBodyStream::Open(server_.Url(c.path));
    ASSERT_TRUE(stream.ok()) << c.path << ": " << stream.error().text();
    EXPECT_EQ((*stream)->status(), c.status) << c.path;
    StreamRead read = ReadAll(**stream);
    EXPECT_EQ(read.error, "") << c.path;
    EXPECT_TRUE(read.body == c.body) << c.path << ": " << read.body.size() << " bytes";
    if (c.body.size() > (1 << 20)) {
      EXPECT_GT(read.pieces, 1) << c.path;
    }
  }
}

TEST_F(HttpGetTest, StreamedBodyWaitsForItsReader) {
  // A reader slower than the sender gets pieces of at most about 256 KiB: the transfer pauses
  // rather than piling the body up in memory.
  std::string large(8 << 20, 'x');
  server_.Serve("/large", 200, "text/csv", large);
  auto stream = HttpBodyStream::Open(server_.Url("/large"));
  ASSERT_TRUE(stream.ok()) << stream.error().text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  StreamRead read = ReadAll(**stream);
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.body == large) << read.body.size() << " bytes";
  EXPECT_LE(read.largest, size_t{320} << 10);
}

TEST_F(HttpGetTest, StreamedBodyFailingPartWayEndsWithTheCause) {
  struct Case {
    const char* path;
    FetchOptions options;
    std::string delivered_prefix;  // what arrived before the failure starts with this
    std::string error;
  } cases[] = {
      {"/short", {}, "only this", "{lib}"},
      {"/endless", {.max_bytes = 1 << 20}, "", kBodyTooLarge},
  };
  for (const Case& c : cases) {
    auto stream = HttpBodyStream::Open(server_.Url(c.path), c.options);
    ASSERT_TRUE(stream.ok()) << c.path << ": " << stream.error().text();
    StreamRead read = ReadAll(**stream);
    EXPECT_THAT(read.error, IsLibraryText(c.error)) << c.path;
    EXPECT_EQ(read.body.substr(0, c.delivered_prefix.size()), c.delivered_prefix) << c.path;
    EXPECT_LE(read.body.size(), c.options.max_bytes) << c.path;
  }
  for (std::string url :
       {std::string("http://127.0.0.1:1/x"), std::string("127.0.0.1/doc"), server_.Url("/loop")}) {
    EXPECT_FALSE(HttpBodyStream::Open(url).ok()) << url;
  }
}

TEST_F(HttpGetTest, ManyThreadsAtOnce) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        auto got = HttpGet(server_.Url("/doc"));
        if (got.ok() && got->body == "a,b\n1,2\n") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 40);
}

// The answers to /p are held until four are asked for at once (and a little longer, for a fifth
// to show itself): the batch runs in parallel, never above its limit.
TEST_F(HttpGetTest, BatchReportsEveryAddressOnceWithinTheParallelLimit) {
  test::FixtureServer gate_server;
  test::CountGate gate(4, std::chrono::milliseconds(50));
  gate_server.Serve("/p", {.body = "p", .before_answer = gate.Step()});
  std::vector<std::string> urls;
  for (int i = 0; i < 24; ++i) urls.push_back(gate_server.Url(fmt::format("/p?i={}", i)));
  urls.push_back(server_.Url("/missing"));
  urls.push_back("http://127.0.0.1:1/refused");
  urls.push_back("gopher://127.0.0.1/x");

  std::multiset<std::size_t> seen;
  std::map<std::size_t, std::string> outcome;
  HttpGetMany(urls, {}, 4, [&](std::size_t index, Result<FetchResponse> got) {
    seen.insert(index);
    outcome[index] = got.ok() ? fmt::format("{} {}", got->status, got->body) : "error";
  });
  ASSERT_EQ(seen.size(), urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(seen.count(i), 1u) << i;
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(outcome[i], "200 p") << i;
  EXPECT_EQ(outcome[24], "404 gone");
  EXPECT_EQ(outcome[25], "error");
  EXPECT_EQ(outcome[26], "error");
  EXPECT_EQ(gate_server.Requests("/p"), 24);
  EXPECT_EQ(gate_server.MaxInFlight(), 4);
}

// 150 answers held until all 150 are asked for at once: the batch opens them all side by side.
TEST_F(HttpGetTest, WideBatchRunsFullyInParallel) {
  test::FixtureServer gate_server;
  test::CountGate gate(150);
  gate_server.Serve("/wide", {.body = "w", .before_answer = gate.Step()});
  std::vector<std::string> urls(150, gate_server.Url("/wide"));
  int good = 0;
  HttpGetMany(urls, {}, 150, [&](std::size_t, Result<FetchResponse> got) {
    if (got.ok() && got->body == "w") ++good;
  });
  EXPECT_EQ(good, 150);
  EXPECT_EQ(gate_server.MaxInFlight(), 150);
}

TEST_F(HttpGetTest, KeptSlotsHoldBackNewTransfers) {
  std::mutex mu;
  std::condition_variable finished_cv;
  int finished = 0;
  std::vector<int> seen_while_kept;
  std::vector<std::thread> workers;
  std::vector<std::string> urls(5, server_.Url("/doc"));
  HttpGetManyKeepingSlots(urls, {}, 2, [&](std::size_t, Result<FetchResponse>, BatchSlot slot) {
    {
      std::lock_guard lock(mu);
      ++finished;
    }
    finished_cv.notify_all();
    // The slot stays taken on another thread, as a picture decoder would keep it: until both
    // slots are kept, then a while longer, in which a third request must not be sent.
    workers.emplace_back([&, slot = std::move(slot)]() mutable {
      std::unique_lock lock(mu);
      finished_cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= 2; });
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      lock.lock();
      seen_while_kept.push_back(server_.Requests("/doc"));
      slot.Release();
    });
  });
  for (auto& w : workers) w.join();  // the last slots are released after the batch returned
  ASSERT_EQ(seen_while_kept.size(), 5u);
  EXPECT_EQ(seen_while_kept[0], 2);  // two slots kept: the third request had not been sent
  EXPECT_EQ(server_.Requests("/doc"), 5);
}

}  // namespace
}  // namespace tr
