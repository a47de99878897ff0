#include "importers/csv/text_read_ahead.h"

#include <utility>

namespace tr {

TextReadAhead::TextReadAhead(TextPull pull) : pull_(std::move(pull)), thread_([this] { Run(); }) {}

TextReadAhead::~TextReadAhead() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TextReadAhead::Run() {
  for (;;) {
    std::string text;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [this] { return stopping_ || ready_.size() < kPiecesAhead; });
      if (stopping_) return;
      if (!spare_.empty()) {
        text = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // The pull's own pieces can be a few kilobytes: they are gathered into one, so the reader
    // is woken once per piece of about kPieceBytes.
    Result<bool> more = true;
    std::exception_ptr thrown;
    try {
      while (more.ok() && *more && text.size() < kPieceBytes) more = pull_(&text);
    } catch (...) {
      thrown = std::current_exception();
    }
    const bool last = thrown || !more.ok() || !*more;
    {
      std::lock_guard lock(mu_);
      // An error comes after the text gathered before it, as the pull gave them.
      if ((thrown || !more.ok()) && !text.empty()) {
        ready_.push_back({std::exchange(text, {}), true, nullptr});
      }
      ready_.push_back({std::move(text), std::move(more), thrown});
    }
    changed_.notify_all();
    if (last) return;
  }
}

Result<bool> TextReadAhead::Pull(std::string* out) {
  if (ended_) return last_;
  Piece piece{{}, false, nullptr};
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    piece = std::move(ready_.front());
    ready_.pop_front();
  }
  changed_.notify_all();
  if (piece.thrown) {
    ended_ = true;
    std::rethrow_exception(piece.thrown);
  }
  out->append(piece.text);
  piece.text.clear();
  if (!piece.more.ok() || !*piece.more) {
    ended_ = true;
    last_ = piece.more;
  } else {
    std::lock_guard lock(mu_);
    spare_.push_back(std::move(piece.text));
  }
  return std::move(piece.more);
}

}  // namespace tr
