// The Beast body type of our answers: a BodyPieces whose pieces are written as one buffer
// sequence (a gathered write), so no piece is copied into another before it reaches the socket.
// Only serialisation is provided; requests are read with Beast's string body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include "http/body_pieces.h"

namespace tr::http {

// The pieces of a BodyPieces as a sequence of const buffers.
class PiecesBuffers {
 public:
  using value_type = boost::asio::const_buffer;

  class const_iterator {
   public:
    using value_type = boost::asio::const_buffer;
    using reference = boost::asio::const_buffer;
    using pointer = void;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::bidirectional_iterator_tag;

    const_iterator() = default;
    const_iterator(const BodyPieces* body, size_t i) : body_(body), i_(i) {}

    boost::asio::const_buffer operator*() const {
      const std::string& p = body_->piece(i_);
      return {p.data(), p.size()};
    }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++i_;
      return before;
    }
    const_iterator& operator--() {
      --i_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --i_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const BodyPieces* body_ = nullptr;
    size_t i_ = 0;
  };

  explicit PiecesBuffers(const BodyPieces* body) : body_(body) {}
  const_iterator begin() const { return {body_, 0}; }
  const_iterator end() const { return {body_, body_->count()}; }

 private:
  const BodyPieces* body_;
};

struct PiecesBody {
  using value_type = BodyPieces;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class writer {
   public:
    using const_buffers_type = PiecesBuffers;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
        : body_(body) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      return {{PiecesBuffers(&body_), false}};
    }

   private:
    const value_type& body_;
  };
};

}  // namespace tr::http
