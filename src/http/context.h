// Context: one HTTP request and the answer being built for it, as handlers and middlewares see
// them. The server fills the request side; a handler answers once with Json/Data/NoBody. The
// middlewares read what was answered (status, size) after the handler ran.
//
// Not thread-safe; one request is handled on one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/body_pieces.h"

namespace tr::http {

class Context;
using Handler = std::function<void(Context&)>;

// The parts of a request the service uses, filled by the server.
struct Request {
  std::string method;     // "GET"
  std::string target;     // as sent: path and query
  std::string path;       // decoded path, without the query
  std::string raw_path;   // path as sent (still percent-encoded)
  std::string raw_query;  // after "?", as sent
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string peer_ip;  // the connection's peer address (empty when unknown)
  // Declared body length: -1 when not declared (chunked), 0 when there is no body.
  int64_t declared_length = 0;
};

class Context {
 public:
  explicit Context(Request request) : req_(std::move(request)) {}

  const Request& request() const { return req_; }
  const std::string& method() const { return req_.method; }
  const std::string& path() const { return req_.path; }
  // The path, then "?" and the raw query when there is one.
  std::string PathWithQuery() const;
  const std::string& body() const { return req_.body; }
  // Frees the body once the handler has read what it needs (a large list bound to records), so
  // the two are not held together while the request goes on. body() is empty afterwards.
  void ReleaseBody() {
    released_body_bytes_ = req_.body.size();
    std::string().swap(req_.body);
  }
  // The size of the body as it arrived, also after ReleaseBody.
  size_t body_size() const { return std::max(req_.body.size(), released_body_bytes_); }

  // A request header (case-insensitive name); empty when absent.
  std::string_view Header(std::string_view name) const;
  // A path parameter of the matched route (":orderId", "*filepath"); empty when absent.
  std::string_view Param(std::string_view name) const;
  // The first value of a query parameter (decoded); empty when absent.
  std::string Query(std::string_view name) const;
  std::optional<std::string> QueryValue(std::string_view name) const;
  // The first value of a form field of the body (http/form.h); empty when absent.
  std::string PostForm(std::string_view name) const;

  // Answers with a JSON body (content type application/json; charset=utf-8).
  void Json(int status, std::string body);
  // Answers with any body.
  void Data(int status, std::string_view content_type, std::string body);
  // Answers with a JSON body given in pieces (a long list answer).
  void JsonPieces(int status, BodyPieces body);
  // Answers with the headers only (an empty body); the answer counts as written with size 0.
  void NoBody(int status);
  // Sets the status without writing anything (the answer stays unwritten).
  void SetStatus(int status) { status_ = status; }
  // Adds an answer header.
  void SetHeader(std::string name, std::string value);
  // Answers a HEAD request: the headers of a body of `length` bytes, without the body.
  void HeadOnly(int status, std::string_view content_type, int64_t length);

  int status() const { return status_; }
  // Body bytes written so far; -1 when nothing at all has been written.
  int64_t size() const { return size_; }
  bool written() const { return size_ >= 0; }
  const std::string& content_type() const { return content_type_; }
  // The answer's body as one text (copied when it came in pieces).
  std::string response_body() const { return body_.Joined(); }
  // Moves the answer's body out (the server, once the middlewares are done with it).
  BodyPieces TakeResponseBody() { return std::move(body_); }
  const std::vector<std::pair<std::string, std::string>>& response_headers() const {
    return headers_;
  }
  std::optional<int64_t> head_length() const { return head_length_; }

  // Errors met while answering (an answer that could not be encoded or sent).
  void AddError(std::string text) { errors_.push_back(std::move(text)); }
  const std::vector<std::string>& errors() const { return errors_; }

  // Set by the router for the matched route.
  void SetParams(std::vector<std::pair<std::string, std::string>> params) {
    params_ = std::move(params);
  }

 private:
  Request req_;
  size_t released_body_bytes_ = 0;
  std::vector<std::pair<std::string, std::string>> params_;
  mutable std::optional<std::vector<std::pair<std::string, std::string>>> query_;
  mutable std::optional<std::vector<std::pair<std::string, std::string>>> form_;

  int status_ = 200;
  int64_t size_ = -1;
  std::string content_type_;
  BodyPieces body_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<int64_t> head_length_;
  std::vector<std::string> errors_;
};

}  // namespace tr::http
