// The read-ahead hands on a pull's text in order, stops at its end or error, reads no further
// ahead than its bound, and stops its thread when dropped early.
#include "importers/csv/text_read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace tr {
namespace {

TEST(TextReadAheadTest, HandsOnTheTextInOrderThenTheEndTheErrorOrTheException) {
  enum class Ending { kEnd, kError, kThrow };
  for (Ending ending : {Ending::kEnd, Ending::kError, Ending::kThrow}) {
    std::string expected;
    std::atomic<int> calls = 0;
    TextReadAhead ahead([&](std::string* out) -> Result<bool> {
      int n = calls++;
      if (n == 3000) {
        if (ending == Ending::kThrow) throw std::runtime_error("decoder broke");
        return ending == Ending::kError ? Result<bool>(Error("connection reset")) : false;
      }
      std::string piece = std::to_string(n) + std::string(static_cast<size_t>(n % 700), 'x');
      out->append(piece);
      expected += piece;  // only this thread writes it before the reader has seen the end
      return true;
    });
    std::string got;
    size_t before_last = 0;
    Result<bool> more = true;
    std::string thrown;
    try {
      while (more.ok() && *more) {
        before_last = got.size();
        more = ahead.Pull(&got);
      }
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    // The error or the exception comes on its own, after all the text the pull gave before it.
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(thrown, ending == Ending::kThrow ? "decoder broke" : "");
    if (ending == Ending::kError) {
      ASSERT_FALSE(more.ok());
      EXPECT_EQ(more.error().text(), "connection reset");
      EXPECT_EQ(got.size(), before_last);
    }
    // After the end the pull is not called again.
    (void)ahead.Pull(&got);
    EXPECT_EQ(calls.load(), 3001);
  }
}

TEST(TextReadAheadTest, ReadsNoFurtherThanItsBoundAndStopsWhenDropped) {
  std::atomic<size_t> pulled = 0;
  {
    TextReadAhead ahead([&](std::string* out) -> Result<bool> {
      out->append(64 << 10, 'a');
      pulled += 64 << 10;
      return true;  // an endless document
    });
    std::string got;
    ASSERT_TRUE(*ahead.Pull(&got));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // What waits for the reader, plus the piece it took, plus one being gathered.
    EXPECT_LE(pulled.load(), (TextReadAhead::kPiecesAhead + 2) * TextReadAhead::kPieceBytes);
  }
  // Reaching here means the thread stopped: the read-ahead's end waits for it.
}

}  // namespace
}  // namespace tr
