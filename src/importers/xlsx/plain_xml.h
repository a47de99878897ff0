// PlainXmlScanner: a quick streaming reader for the plain XML that spreadsheet programs write.
//
// A worksheet part is tens of megabytes of the same few tags, and a general XML parser spends
// most of a sheet's reading on features such parts never use. This scanner reads the common
// form only: UTF-8 (with or without a byte order mark), an optional XML declaration naming UTF-8,
// one root element, ASCII tag and attribute names, attribute values in quotes without
// references, tabs or line breaks, and text with the five predefined entities and character
// references. On anything else (a comment, CDATA, a DOCTYPE, a processing instruction, another
// encoding, a line break written as CR, a name outside ASCII) and on anything that is not
// well-formed it declines, having stopped at that point; the caller then reads the part again
// from its start with a full parser (expat), which reads the rarer forms and reports the faults.
// So a document it accepts gives exactly the events the full parser gives, and every other one
// is left to the full parser.
//
// Events go to an XmlEvents as they are read. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tr::xlsx {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

// What a reader of XML is told. Names and values are valid during the call only.
class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  virtual void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) = 0;
  virtual void EndElement() = 0;
  // Text directly in the open element. `blank`: whitespace as written (false for text that came
  // from a reference such as "&#32;").
  virtual void Characters(std::string_view data, bool blank) = 0;
  // True once the reader of the events has failed: scanning stops.
  virtual bool Stopped() const = 0;
};

class PlainXmlScanner {
 public:
  explicit PlainXmlScanner(XmlEvents* events) : events_(events) {}
  PlainXmlScanner(const PlainXmlScanner&) = delete;
  PlainXmlScanner& operator=(const PlainXmlScanner&) = delete;

  // Reads the next piece of the document (the last one when `final`). False when the scanner
  // declines the document; it reads nothing more after that.
  bool Feed(std::string_view piece, bool final);

 private:
  enum class Step : uint8_t { kDone, kNeedMore, kDecline };

  // Reads as much of `text` as holds whole tokens; *used is what was read.
  bool Scan(std::string_view text, bool final, size_t* used);
  Step Markup(std::string_view text, size_t* at);
  Step Declaration(std::string_view text, size_t* at);
  Step StartTag(std::string_view text, size_t* at);
  Step EndTag(std::string_view text, size_t* at);
  Step Text(std::string_view text, size_t* at, bool final);
  // Hands a run of text without references to the events, checking its characters.
  bool TextRun(std::string_view run);

  XmlEvents* events_;
  std::string pending_;  // the unread end of the pieces so far: a token cut by a piece's end
  bool declined_ = false;
  bool started_ = false;      // past the byte order mark and the declaration's place
  bool root_seen_ = false;    // the root element has started
  bool root_closed_ = false;  // ... and ended
  // The names of the open elements, each followed by a NUL, and where each starts.
  std::string open_names_;
  std::vector<uint32_t> open_starts_;
  // The attributes of the tag being read.
  std::vector<XmlAttribute> attributes_;
};

}  // namespace tr::xlsx
