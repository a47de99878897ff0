#include "importers/xlsx/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "importers/xlsx/element_text.h"
#include "importers/xlsx/xml_part.h"

namespace tr::xlsx {
namespace {

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Reads a part with expat, the full parser, handing its events to an XmlHandler.
class ExpatReader {
 public:
  explicit ExpatReader(XmlHandler* handler)
      : parser_(XML_ParserCreate(nullptr)), handler_(handler) {
    XML_Parser p = parser_.get();
    if (p == nullptr) return;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(p, &OnCharacters);
    XML_SetCdataSectionHandler(p, &OnStartCdata, &OnEndCdata);
    XML_SetCommentHandler(p, &OnComment);
    XML_SetProcessingInstructionHandler(p, &OnProcessingInstruction);
    XML_SetStartDoctypeDeclHandler(p, &OnDoctype);
  }
  ExpatReader(const ExpatReader&) = delete;
  ExpatReader& operator=(const ExpatReader&) = delete;

  // Parses the next piece of the part, the last one when `final`. Once it failed, it fails
  // again with the same error.
  Status Feed(std::string_view piece, bool final);

 private:
  // Pieces are fed to expat in slices of at most this size, which bounds the buffer it copies
  // them into (a whole part in memory is not copied again) and fits its int lengths.
  static constexpr size_t kMaxSlice = 64 * 1024;

  static ExpatReader& Self(void* self) { return *static_cast<ExpatReader*>(self); }
  // After an event: once the handler has failed, expat is stopped.
  void Check() {
    if (handler_->Stopped()) XML_StopParser(parser_.get(), XML_FALSE);
  }

  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    ExpatReader& reader = Self(self);
    reader.attributes_.clear();
    for (; attributes[0] != nullptr; attributes += 2) {
      reader.attributes_.push_back({attributes[0], attributes[1]});
    }
    reader.handler_->StartElement(name, reader.attributes_);
    reader.Check();
  }
  static void XMLCALL OnEnd(void* self, const XML_Char*) {
    Self(self).handler_->EndElement();
    Self(self).Check();
  }
  static void XMLCALL OnCharacters(void* self, const XML_Char* data, int size) {
    ExpatReader& reader = Self(self);
    const std::string_view text(data, size);
    reader.handler_->Characters(text, IsXmlBlank(text) && !reader.EventIsReference());
    reader.Check();
  }
  static void XMLCALL OnStartCdata(void* self) { Self(self).handler_->StartCdata(); }
  static void XMLCALL OnEndCdata(void* self) { Self(self).handler_->EndCdata(); }
  static void XMLCALL OnComment(void* self, const XML_Char*) { Self(self).handler_->Markup(); }
  static void XMLCALL OnProcessingInstruction(void* self, const XML_Char*, const XML_Char*) {
    Self(self).handler_->Markup();
  }
  static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    XmlHandler& handler = *Self(self).handler_;
    handler.Fail(Errorf("{}: DOCTYPE is not allowed", handler.part()));
    Self(self).Check();
  }

  // True when the current character data comes from a character reference ("&#32;").
  bool EventIsReference() const;

  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  XmlHandler* handler_;
  std::vector<XmlAttribute> attributes_;  // of the element starting, reused
};

Status ExpatReader::Feed(std::string_view piece, bool final) {
  const std::string_view part = handler_->part();
  if (parser_ == nullptr) return Errorf("{}: out of memory for the XML parser", part);
  do {
    if (const std::optional<Error>& error = handler_->error()) return *error;
    const size_t n = std::min(piece.size(), kMaxSlice);
    const bool last = final && n == piece.size();
    if (XML_Parse(parser_.get(), piece.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
      // A stop after the handler's failure lands here too; Fail keeps the handler's error.
      handler_->Fail(MalformedXml(part, XML_GetCurrentByteIndex(parser_.get()),
                                  XML_ErrorString(XML_GetErrorCode(parser_.get()))));
      return *handler_->error();
    }
    piece.remove_prefix(n);
  } while (!piece.empty());
  if (const std::optional<Error>& error = handler_->error()) return *error;
  return Ok();
}

bool ExpatReader::EventIsReference() const {
  int offset = 0;
  int size = 0;
  const char* buffer = XML_GetInputContext(parser_.get(), &offset, &size);
  if (buffer == nullptr || offset < 0 || offset >= size) return false;
  const char* at = buffer + offset;
  // "&" in UTF-8 or Latin-1, or in either byte order of UTF-16.
  return at[0] == '&' || (at[0] == '\0' && offset + 1 < size && at[1] == '&');
}

}  // namespace

std::optional<Status> ScanPlainXml(const PieceSource& source, XmlHandler* handler) {
  PlainXmlScanner scanner(handler);
  bool declined = false;
  Status read = source([&](std::string_view piece) -> Status {
    if (!scanner.Feed(piece, false)) {
      declined = true;
      return Error("declined");  // stops the source; the part is read again
    }
    return handler->error() ? Status(*handler->error()) : Ok();
  });
  if (declined) return std::nullopt;
  if (!read) return std::move(read).error();
  if (!scanner.Feed({}, true)) return std::nullopt;
  if (handler->error()) return *handler->error();
  return Ok();
}

Status ParseWithExpat(const PieceSource& source, XmlHandler* handler) {
  ExpatReader reader(handler);
  Status read = source([&reader](std::string_view piece) { return reader.Feed(piece, false); });
  if (!read) return read;
  return reader.Feed({}, true);
}

}  // namespace tr::xlsx
