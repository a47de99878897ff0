// BodyPieces: an answer's body held as one text or as several pieces sent one after the other.
// A list answer of tens of megabytes is cut into pieces of about a megabyte while it is written,
// so it is never grown (and copied) as one text; the socket takes the pieces in one gathered
// write. Most answers are one piece, held without a list. When the body goes, the memory of its
// large pieces is kept for the next long answer (util/spare_buffers.h).
//
// Plain value; no thread-safety concerns.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "util/spare_buffers.h"

namespace tr::http {

struct BodyPieces {
  std::string first;
  std::vector<std::string> rest;

  BodyPieces() = default;
  explicit BodyPieces(std::string text) : first(std::move(text)) {}
  // The pieces in order (at least one).
  explicit BodyPieces(std::vector<std::string> pieces) {
    first = std::move(pieces.front());
    rest.reserve(pieces.size() - 1);
    for (size_t i = 1; i < pieces.size(); ++i) rest.push_back(std::move(pieces[i]));
  }
  BodyPieces(const BodyPieces&) = default;
  BodyPieces(BodyPieces&&) noexcept = default;
  BodyPieces& operator=(const BodyPieces&) = default;
  BodyPieces& operator=(BodyPieces&& other) noexcept {
    if (this != &other) {
      GiveBack();
      first = std::move(other.first);
      rest = std::move(other.rest);
    }
    return *this;
  }
  ~BodyPieces() { GiveBack(); }

  // Appends a piece after those held.
  void Add(std::string piece) {
    if (first.empty() && rest.empty()) {
      first = std::move(piece);
    } else {
      rest.push_back(std::move(piece));
    }
  }
  size_t count() const { return 1 + rest.size(); }
  const std::string& piece(size_t i) const { return i == 0 ? first : rest[i - 1]; }
  size_t size() const {
    size_t total = first.size();
    for (const std::string& p : rest) total += p.size();
    return total;
  }
  // The whole body as one text (for tests and messages; copies).
  std::string Joined() const {
    std::string all;
    all.reserve(size());
    for (size_t i = 0; i < count(); ++i) all += piece(i);
    return all;
  }

 private:
  void GiveBack() {
    GiveSpareBuffer(std::move(first));
    for (std::string& piece : rest) GiveSpareBuffer(std::move(piece));
    rest.clear();
  }
};

}  // namespace tr::http
