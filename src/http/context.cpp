#include "http/context.h"

#include "http/form.h"
#include "url/query.h"
#include "util/text.h"

namespace tr::http {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

}  // namespace

std::string Context::PathWithQuery() const {
  if (req_.raw_query.empty()) return req_.path;
  return req_.path + "?" + req_.raw_query;
}

std::string_view Context::Header(std::string_view name) const {
  for (const auto& [k, v] : req_.headers) {
    if (EqualFoldAscii(k, name)) return v;
  }
  return {};
}

std::string_view Context::Param(std::string_view name) const {
  for (const auto& [k, v] : params_) {
    if (k == name) return v;
  }
  return {};
}

std::optional<std::string> Context::QueryValue(std::string_view name) const {
  if (!query_) query_ = url::ParseQuery(req_.raw_query);
  return url::FirstValue(*query_, name);
}

std::string Context::PostForm(std::string_view name) const {
  if (!form_) form_ = ParseFormBody(Header("Content-Type"), req_.body);
  return url::FirstValue(*form_, name).value_or("");
}

std::string Context::Query(std::string_view name) const {
  return QueryValue(name).value_or("");
}

void Context::Json(int status, std::string body) {
  Data(status, kJsonType, std::move(body));
}

void Context::Data(int status, std::string_view content_type, std::string body) {
  status_ = status;
  content_type_ = content_type;
  size_ = static_cast<int64_t>(body.size());
  body_ = BodyPieces(std::move(body));
}

void Context::JsonPieces(int status, BodyPieces body) {
  status_ = status;
  content_type_ = kJsonType;
  size_ = static_cast<int64_t>(body.size());
  body_ = std::move(body);
}

void Context::NoBody(int status) {
  status_ = status;
  size_ = 0;
  body_ = BodyPieces();
}

void Context::HeadOnly(int status, std::string_view content_type, int64_t length) {
  NoBody(status);
  content_type_ = content_type;
  head_length_ = length;
}

void Context::SetHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

}  // namespace tr::http
