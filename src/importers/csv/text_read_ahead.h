// TextReadAhead: runs a text pull on a thread of its own, a few pieces ahead of its reader, so
// that a large order export downloads and decodes on one core while it is parsed and answered on
// the other.
//
// Pull() keeps TextPull's contract (csv_reader.h): the pieces, the end and an error reach the
// reader in the order the pull gave them, and the pull is never called again after its end or
// its error; an exception the pull throws is thrown again by Pull(). At most kPiecesAhead pieces of
// about kPieceBytes wait for the reader; beyond that the thread stops pulling (a download then
// pauses). Destroying the read-ahead stops the thread after the pull under way.
//
// The pull and whatever it reads run on the read-ahead's thread only; Pull() is for one reader.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "importers/csv/csv_reader.h"

namespace tr {

class TextReadAhead {
 public:
  static constexpr size_t kPieceBytes = size_t{256} << 10;
  static constexpr size_t kPiecesAhead = 4;

  explicit TextReadAhead(TextPull pull);
  ~TextReadAhead();
  TextReadAhead(const TextReadAhead&) = delete;
  TextReadAhead& operator=(const TextReadAhead&) = delete;

  // Appends the next piece to *out: true, or false at the end; or the pull's error.
  Result<bool> Pull(std::string* out);

 private:
  struct Piece {
    std::string text;
    Result<bool> more;
    std::exception_ptr thrown;  // the pull threw: the end, told as the exception
  };
  void Run();

  TextPull pull_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Piece> ready_;         // guarded by mu_
  std::vector<std::string> spare_;  // emptied texts to fill again; guarded by mu_
  bool stopping_ = false;           // guarded by mu_
  bool ended_ = false;              // the reader has had the last piece (reader's own)
  Result<bool> last_ = false;       // what the last piece answered (reader's own)
  std::thread thread_;              // last: starts once the rest is ready
};

}  // namespace tr
