// The answer envelope: an HTTP status and a JSON object with "code", "message" and, where the
// handler gives them, "data", "count" and "sql". Keys are written in ascending order (code,
// count, data, message, sql), whatever order the handler thinks of them in. An answer whose data
// cannot be encoded (a real that is not finite) is sent with its status and an empty body, and
// the encoding error is recorded for the error log.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "http/context.h"
#include "json/bind.h"
#include "json/record_json.h"
#include "util/spare_buffers.h"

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

// The answer {code, message} to a failed step, after logging "错误: <message>: <cause>" (with the
// caller's place in the source): for the steps whose log line names the failure with the text the
// client is told.
Envelope ErrorAnswer(int64_t code, std::string message, const Error& cause,
                     std::source_location where = std::source_location::current());

// Binds the request body as a list of records (json::BindBodyList) and frees the body: a long
// list and the text it came from are never held together while the request goes on.
template <typename R>
Status BindListBody(http::Context& c, std::vector<R>* records,
                    size_t max_elements = std::numeric_limits<size_t>::max()) {
  Status bound = json::BindBodyList(c.body(), records, max_elements);
  c.ReleaseBody();
  return bound;
}

// Answers with a described record written as the whole body (ScanResponse).
template <typename R>
void RespondRecord(http::Context& c, int status, const R& record);

// The data writer of one described record.
template <typename R>
std::function<void(json::Writer&)> RecordData(R record) {
  return [r = std::move(record)](json::Writer& w) { json::WriteRecord(r, w); };
}

// The data writer of a text ("data":"").
inline std::function<void(json::Writer&)> TextData(std::string text) {
  return [t = std::move(text)](json::Writer& w) { w.String(t); };
}

// The data writer of a list of records read with a plain select: [] when empty.
template <typename R>
std::function<void(json::Writer&)> RecordsData(std::vector<R> records) {
  return [r = std::move(records)](json::Writer& w) { json::WriteRecords(r, w); };
}

// The data writer of a list filled by scanning the rows a statement returned: null when no row
// came back, as the desk's clients have always received it.
template <typename R>
std::function<void(json::Writer&)> ScannedRecordsData(std::vector<R> records) {
  return [r = std::move(records)](json::Writer& w) {
    if (r.empty()) return w.Null();
    json::WriteRecords(r, w);
  };
}

// Sends finished JSON (taken out of the writer), or records the writer's error and sends the
// status alone.
void SendJson(http::Context& c, int status, json::Writer& w);

// An answer {"code":..,"data":[...],"message":..} whose list is written a record at a time as the
// handler produces the records, so that a list of hundreds of thousands of records is only ever
// held as its JSON text, cut into pieces as it grows (json::Writer::CutIntoPieces) that go to the
// socket as they are.
// "data" is null when no record was added.
template <typename R>
class ListAnswer {
 public:
  explicit ListAnswer(int64_t code) {
    w_.CutIntoPieces();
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
