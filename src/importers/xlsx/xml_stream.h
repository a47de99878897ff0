// Streaming the XML of a workbook part to a handler of its events, piece by piece as the inflater
// yields it, so that neither the part's text nor a tree of it is ever held.
//
// Two parsers read the part. The plain XML that spreadsheet programs write goes through the quick
// scanner (plain_xml.h); a part it declines is read again from its start, into a fresh handler,
// by expat, so the result and the errors are expat's either way. Both hand their events to an
// XmlHandler, which builds what it reads and keeps the first error; an error stops the reading and
// the source. Refused for every part: malformed XML (naming the byte where expat stopped) and any
// DOCTYPE (real parts have none, and its entity declarations are a way to make a small part expand
// without bound).
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "importers/xlsx/plain_xml.h"
#include "util/result.h"

namespace tr::xlsx {

// Takes the next piece of a part's XML; a failure stops the reading.
using PieceSink = std::function<Status(std::string_view)>;

// Hands a part's XML to the sink in order, in pieces of any size, until its end or until the
// sink fails; returns the first failure, the sink's unchanged or its own.
using PieceSource = std::function<Status(const PieceSink&)>;

// What reads the events of one part. The events only expat reports (CDATA sections, comments and
// processing instructions) are ignored unless a handler wants them.
class XmlHandler : public XmlEvents {
 public:
  explicit XmlHandler(std::string_view part) : part_(part) {}
  XmlHandler(const XmlHandler&) = delete;
  XmlHandler& operator=(const XmlHandler&) = delete;

  virtual void StartCdata() {}
  virtual void EndCdata() {}
  // A comment or processing instruction.
  virtual void Markup() {}

  bool Stopped() const final { return error_.has_value(); }

  // Records the first error; the reading stops and later events should be ignored.
  void Fail(Error error) {
    if (!error_) error_ = std::move(error);
  }
  const std::optional<Error>& error() const { return error_; }
  // The part's name, for errors.
  std::string_view part() const { return part_; }

 private:
  std::string_view part_;
  std::optional<Error> error_;
};

// Reads the part with the quick scanner. Nullopt when the scanner declined it: `handler` has then
// seen part of it and is spent.
std::optional<Status> ScanPlainXml(const PieceSource& source, XmlHandler* handler);

// Reads the part with expat.
Status ParseWithExpat(const PieceSource& source, XmlHandler* handler);

// Reads the part that `source` yields into a Handler constructed from `args` (the first of them
// the part's name), and returns what its Take() gives: with the quick scanner, or when it declines,
// with expat into a second Handler.
template <typename Handler, typename... Args>
auto ReadXmlStream(const PieceSource& source, const Args&... args)
    -> Result<decltype(std::declval<Handler&>().Take())> {
  {
    Handler handler(args...);
    if (std::optional<Status> read = ScanPlainXml(source, &handler)) {
      if (!*read) return std::move(*read).error();
      return handler.Take();
    }
  }
  Handler handler(args...);
  if (Status read = ParseWithExpat(source, &handler); !read) return std::move(read).error();
  return handler.Take();
}

}  // namespace tr::xlsx
