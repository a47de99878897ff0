// The answer envelope: an HTTP status and a JSON object with "code", "message" and, where the
// handler gives them, "data", "count" and "sql". Keys are written in ascending order (code,
// count, data, message, sql), whatever order the handler thinks of them in. An answer whose data
// cannot be encoded (a real that is not finite) is sent with its status and an empty body, and
// the encoding error is recorded for the error log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "http/context.h"
#include "json/record_json.h"

namespace tr {

struct Envelope {
  int64_t code = 0;
  std::string message;
  // Writes the "data" value; absent means no "data" key.
  std::function<void(json::Writer&)> data;
  std::optional<int64_t> count;
  std::optional<std::string> sql;
};

void Respond(http::Context& c, int status, const Envelope& envelope);

// Answers with a described record written as the whole body (ScanResponse).
template <typename R>
void RespondRecord(http::Context& c, int status, const R& record);

// The data writer of one described record.
template <typename R>
std::function<void(json::Writer&)> RecordData(R record) {
  return [r = std::move(record)](json::Writer& w) { json::WriteRecord(r, w); };
}

// Sends finished JSON (taken out of the writer), or records the writer's error and sends the
// status alone.
void SendJson(http::Context& c, int status, json::Writer& w);

// An answer {"code":..,"data":[...],"message":..} whose list is written a record at a time as the
// handler produces the records, so that a list of hundreds of thousands of records is only ever
// held as its JSON text. "data" is null when no record was added.
template <typename R>
class ListAnswer {
 public:
  explicit ListAnswer(int64_t code) {
    w_.BeginObject();
    w_.Key("code");
    w_.Int(code);
    w_.Key("data");
  }

  void Add(const R& record) {
    if (count_++ == 0) w_.BeginArray();
    json::WriteRecord(record, w_);
  }
  size_t count() const { return count_; }

  // Finishes the answer and sends it; the answer is used up.
  void Send(http::Context& c, int status, std::string_view message) {
    if (count_ == 0) {
      w_.Null();
    } else {
      w_.EndArray();
    }
    w_.Key("message");
    w_.String(message);
    w_.EndObject();
    SendJson(c, status, w_);
  }

 private:
  json::Writer w_;
  size_t count_ = 0;
};

template <typename R>
void RespondRecord(http::Context& c, int status, const R& record) {
  json::Writer w;
  json::WriteRecord(record, w);
  SendJson(c, status, w);
}

}  // namespace tr
