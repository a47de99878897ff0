/*
 * Turns an Envelope into JSON text and hands it to the request context, with SendJson as the
 * single exit where a writer that failed becomes a recorded error and a bare status.
 */
#include "controllers/envelope.h"

#include "log/process_log.h"

namespace tr {

void SendJson(http::Context& c, int status, json::Writer& w) {
  if (!w.ok()) {
    c.AddError(w.error());
    c.SetStatus(status);
    return;
  }
  // Answers can be tens of megabytes: never copied.
  if (!w.cut()) return c.Json(status, w.Take());
  c.JsonPieces(status, http::BodyPieces(w.TakePieces()));
}

void Respond(http::Context& c, int status, const Envelope& e) {
  json::Writer w;
  // Must be set before anything is written, so that SendJson finds the text in pieces once it has
  // grown.
  w.CutIntoPieces();
  w.BeginObject();
  w.Key("code");
  w.Int(e.code);
  if (e.count) {
    w.Key("count");
    w.Int(*e.count);
  }
  if (e.data) {
    w.Key("data");
    e.data(w);
  }
  w.Key("message");
  w.String(e.message);
  if (e.sql) {
    w.Key("sql");
    w.String(*e.sql);
  }
  w.EndObject();
  SendJson(c, status, w);
}

Envelope ErrorAnswer(int64_t code, std::string message, const Error& cause,
                     std::source_location where) {
  // Passing `where` on makes the log line point at the handler that failed, not here.
  plog::WriteLine(fmt::format("错误: {}: {}", message, cause.text()), where);
  return {.code = code, .message = std::move(message)};
}

}  // namespace tr
