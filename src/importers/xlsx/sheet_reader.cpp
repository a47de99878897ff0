#include "importers/xlsx/sheet_reader.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "importers/xlsx/cell_ref.h"
#include "importers/xlsx/cell_renderer.h"
#include "importers/xlsx/element_text.h"
#include "importers/xlsx/plain_xml.h"
#include "importers/xlsx/rows_builder.h"
#include "importers/xlsx/xml_part.h"

namespace tr::xlsx {
namespace {

// The number of a row: its "r" attribute (null when absent), or the one after the previous row.
Result<int> NextRowNumber(const std::string_view* r, int previous) {
  if (r == nullptr) {
    if (previous >= kMaxRows) return Errorf("more than {} rows", kMaxRows);
    return previous + 1;
  }
  const std::optional<int> number = ParseRowNumber(*r);
  if (!number) return Errorf("row number \"{}\" is invalid or beyond {}", *r, kMaxRows);
  return *number;
}

// The column of a cell: from its reference, or the one after the previous cell.
Result<int> NextColumn(std::string_view ref, int previous) {
  if (ref.empty()) {
    if (previous >= kMaxColumns) return Errorf("more than {} columns", kMaxColumns);
    return previous + 1;
  }
  const std::optional<CellPos> pos = ParseCellRef(ref);
  if (!pos) return Errorf("cell reference \"{}\" is invalid or beyond XFD{}", ref, kMaxRows);
  return pos->column;
}

// The value of the attribute named exactly `name`, or null.
const std::string_view* Attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  for (const XmlAttribute& attribute : attributes) {
    if (attribute.name == name) return &attribute.value;
  }
  return nullptr;
}

// What an open element is to the reader, by its name and place: the root's first <sheetData>,
// its <row>s, their <c>s, a cell's <v> and <is>, and in <is> the <t>s and the first <t> of each
// run <r>, whose texts make the inline string. Anything else (<f>, <rPh>, unknown elements) is
// kOther and only counted.
enum class Kind : uint8_t {
  kRoot,
  kSheetData,
  kRow,
  kCell,
  kValue,
  kInlineString,
  kRun,
  kText,
  kOther
};

// The state machine that builds the rows from the XML events, whichever parser reads the XML.
class SheetParser final : public XmlEvents {
 public:
  SheetParser(std::string_view part, const SheetContext& context)
      : part_(part), renderer_(context) {}
  SheetParser(const SheetParser&) = delete;
  SheetParser& operator=(const SheetParser&) = delete;

  void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
    Start(name, attributes);
  }
  void EndElement() override { End(); }
  void Characters(std::string_view data, bool blank) override {
    if (ElementText* text = DirectText()) text->Characters(data, blank);
  }
  bool Stopped() const override { return error_.has_value(); }

  // What only the full parser reports: CDATA sections, comments and processing instructions.
  void StartCdata() {
    if (ElementText* text = DirectText()) text->StartCdata();
  }
  void EndCdata() {
    if (ElementText* text = DirectText()) text->EndCdata();
  }
  void Markup() {
    if (ElementText* text = DirectText()) text->Markup();
  }

  // Records the first error; later events are ignored.
  void Fail(Error error) {
    if (!error_) error_ = std::move(error);
  }
  const std::optional<Error>& error() const { return error_; }
  std::string_view part() const { return part_; }

  Rows TakeRows() { return rows_.Take(); }

 private:
  void Start(std::string_view name, std::span<const XmlAttribute> attributes);
  void End();
  void StartRow(std::span<const XmlAttribute> attributes);
  void StartCell(std::span<const XmlAttribute> attributes);
  void FinishCell();

  // The gatherer of the innermost open element when its text is wanted, else null.
  ElementText* DirectText() {
    return !error_ && text_.active() && depth_ == text_depth_ ? &text_ : nullptr;
  }

  std::string_view part_;
  CellRenderer renderer_;
  RowsBuilder rows_;
  std::optional<Error> error_;

  std::array<Kind, kMaxXmlDepth> kinds_;  // of the open elements, outermost first
  int depth_ = 0;                         // open elements
  bool seen_sheet_data_ = false;
  int row_number_ = 0;
  int column_ = 0;
  bool run_has_text_ = false;  // the open <r> already had its <t>

  ElementText text_;
  int text_depth_ = 0;  // depth of the element text_ gathers

  // The open cell; reused from cell to cell to spare allocations.
  std::string ref_, type_, style_, value_, inline_text_;
  bool has_inline_string_ = false;
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Reads a part with expat, the full parser, handing its events to a SheetParser.
class ExpatSheetReader {
 public:
  explicit ExpatSheetReader(SheetParser* sheet)
      : parser_(XML_ParserCreate(nullptr)), sheet_(sheet) {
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
  ExpatSheetReader(const ExpatSheetReader&) = delete;
  ExpatSheetReader& operator=(const ExpatSheetReader&) = delete;

  // Parses the next piece of the part, the last one when `final`. Once it failed, it fails
  // again with the same error.
  Status Feed(std::string_view piece, bool final);

 private:
  // Pieces are fed to expat in slices of at most this size, which bounds the buffer it copies
  // them into (a whole sheet in memory is not copied again) and fits its int lengths.
  static constexpr size_t kMaxSlice = 64 * 1024;

  static ExpatSheetReader& Self(void* self) { return *static_cast<ExpatSheetReader*>(self); }
  // After an event: once the sheet has failed, expat is stopped.
  void Check() {
    if (sheet_->Stopped()) XML_StopParser(parser_.get(), XML_FALSE);
  }

  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    ExpatSheetReader& reader = Self(self);
    reader.attributes_.clear();
    for (; attributes[0] != nullptr; attributes += 2) {
      reader.attributes_.push_back({attributes[0], attributes[1]});
    }
    reader.sheet_->StartElement(name, reader.attributes_);
    reader.Check();
  }
  static void XMLCALL OnEnd(void* self, const XML_Char*) {
    Self(self).sheet_->EndElement();
    Self(self).Check();
  }
  static void XMLCALL OnCharacters(void* self, const XML_Char* data, int size) {
    const std::string_view text(data, size);
    Self(self).sheet_->Characters(text, IsXmlBlank(text) && !Self(self).EventIsReference());
  }
  static void XMLCALL OnStartCdata(void* self) { Self(self).sheet_->StartCdata(); }
  static void XMLCALL OnEndCdata(void* self) { Self(self).sheet_->EndCdata(); }
  static void XMLCALL OnComment(void* self, const XML_Char*) { Self(self).sheet_->Markup(); }
  static void XMLCALL OnProcessingInstruction(void* self, const XML_Char*, const XML_Char*) {
    Self(self).sheet_->Markup();
  }
  static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    SheetParser& sheet = *Self(self).sheet_;
    sheet.Fail(Errorf("{}: DOCTYPE is not allowed", sheet.part()));
    Self(self).Check();
  }

  // True when the current character data comes from a character reference ("&#32;").
  bool EventIsReference() const;

  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  SheetParser* sheet_;
  std::vector<XmlAttribute> attributes_;  // of the element starting, reused
};

Status ExpatSheetReader::Feed(std::string_view piece, bool final) {
  const std::string_view part = sheet_->part();
  if (parser_ == nullptr) return Errorf("{}: out of memory for the XML parser", part);
  do {
    if (const std::optional<Error>& error = sheet_->error()) return *error;
    const size_t n = std::min(piece.size(), kMaxSlice);
    const bool last = final && n == piece.size();
    if (XML_Parse(parser_.get(), piece.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
      sheet_->Fail(MalformedXml(part, XML_GetCurrentByteIndex(parser_.get()),
                                XML_ErrorString(XML_GetErrorCode(parser_.get()))));
      return *sheet_->error();
    }
    piece.remove_prefix(n);
  } while (!piece.empty());
  return Ok();
}

bool ExpatSheetReader::EventIsReference() const {
  int offset = 0;
  int size = 0;
  const char* buffer = XML_GetInputContext(parser_.get(), &offset, &size);
  if (buffer == nullptr || offset < 0 || offset >= size) return false;
  const char* at = buffer + offset;
  // "&" in UTF-8 or Latin-1, or in either byte order of UTF-16.
  return at[0] == '&' || (at[0] == '\0' && offset + 1 < size && at[1] == '&');
}

void SheetParser::Start(std::string_view name, std::span<const XmlAttribute> attributes) {
  if (error_) return;
  if (depth_ >= kMaxXmlDepth) {
    return Fail(Errorf("{}: XML nested deeper than {} levels", part_, kMaxXmlDepth));
  }
  if (ElementText* text = DirectText()) text->ChildElement();
  const std::string_view local = LocalName(name);
  Kind kind = depth_ == 0 ? Kind::kRoot : Kind::kOther;
  switch (depth_ == 0 ? Kind::kOther : kinds_[depth_ - 1]) {
    case Kind::kRoot:
      if (local == "sheetData" && !seen_sheet_data_) {
        seen_sheet_data_ = true;
        kind = Kind::kSheetData;
      }
      break;
    case Kind::kSheetData:
      if (local == "row") {
        kind = Kind::kRow;
        StartRow(attributes);
      }
      break;
    case Kind::kRow:
      if (local == "c") {
        kind = Kind::kCell;
        StartCell(attributes);
      }
      break;
    case Kind::kCell:
      if (local == "v") {
        kind = Kind::kValue;
        value_.clear();  // the last <v> counts
      } else if (local == "is") {
        kind = Kind::kInlineString;
        inline_text_.clear();  // the last <is> counts
        has_inline_string_ = true;
      }
      break;
    case Kind::kInlineString:
      if (local == "t") {
        kind = Kind::kText;
      } else if (local == "r") {
        kind = Kind::kRun;
        run_has_text_ = false;
      }
      break;
    case Kind::kRun:
      if (local == "t" && !run_has_text_) {
        kind = Kind::kText;
        run_has_text_ = true;
      }
      break;
    default:
      break;
  }
  kinds_[depth_++] = kind;
  if (kind == Kind::kValue || kind == Kind::kText) {
    text_.Start(kind == Kind::kValue ? &value_ : &inline_text_);
    text_depth_ = depth_;
  }
}

void SheetParser::End() {
  if (error_) return;
  if (ElementText* text = DirectText()) text->End();
  if (kinds_[--depth_] == Kind::kCell) FinishCell();
}

void SheetParser::StartRow(std::span<const XmlAttribute> attributes) {
  Result<int> number = NextRowNumber(Attribute(attributes, "r"), row_number_);
  if (!number) return Fail(Errorf("{}: {}", part_, number.error()));
  row_number_ = *number;
  column_ = 0;
}

void SheetParser::StartCell(std::span<const XmlAttribute> attributes) {
  ref_.clear();
  type_.clear();
  style_.clear();
  for (const XmlAttribute& attribute : attributes) {
    if (attribute.name == "r") {
      ref_ = attribute.value;
    } else if (attribute.name == "t") {
      type_ = attribute.value;
    } else if (attribute.name == "s") {
      style_ = attribute.value;
    }
  }
  value_.clear();
  inline_text_.clear();
  has_inline_string_ = false;
}

void SheetParser::FinishCell() {
  Result<int> next = NextColumn(ref_, column_);
  if (!next) return Fail(Errorf("{}: row {}: {}", part_, row_number_, next.error()));
  column_ = *next;
  Result<std::string> text =
      renderer_.Text({ref_, type_, style_, value_, has_inline_string_, inline_text_});
  if (!text) {
    return Fail(Errorf("{}: row {} column {}: {}", part_, row_number_, column_, text.error()));
  }
  if (text->empty()) return;
  if (!rows_.Put(row_number_, column_, std::move(text).value())) {
    Fail(Errorf("{}: the rows would need more than {} MiB", part_, kMaxRowsBytes >> 20));
  }
}

}  // namespace

namespace {

// Reads the part with the quick scanner; nullopt when the scanner declined it.
std::optional<Result<Rows>> ReadPlainSheet(const PieceSource& source, std::string_view part,
                                           const SheetContext& context) {
  SheetParser sheet(part, context);
  PlainXmlScanner scanner(&sheet);
  bool declined = false;
  Status read = source([&](std::string_view piece) -> Status {
    if (!scanner.Feed(piece, false)) {
      declined = true;
      return Error("declined");  // stops the source; the part is read again
    }
    return sheet.error() ? Status(*sheet.error()) : Ok();
  });
  if (declined) return std::nullopt;
  if (!read) return std::move(read).error();
  if (!scanner.Feed({}, true)) return std::nullopt;
  if (sheet.error()) return *sheet.error();
  return sheet.TakeRows();
}

}  // namespace

Result<Rows> ReadSheetRows(const PieceSource& source, std::string_view part,
                           const SheetContext& context) {
  // Most parts are plain XML that the quick scanner reads; one it declines is read again from
  // its start by expat, which reads every form and reports the faults.
  if (std::optional<Result<Rows>> rows = ReadPlainSheet(source, part, context)) {
    return std::move(*rows);
  }
  SheetParser sheet(part, context);
  ExpatSheetReader reader(&sheet);
  Status read = source([&reader](std::string_view piece) { return reader.Feed(piece, false); });
  if (!read) return std::move(read).error();
  if (Status done = reader.Feed({}, true); !done) return std::move(done).error();
  return sheet.TakeRows();
}

Result<Rows> ReadSheetRows(std::string_view xml, std::string_view part,
                           const SheetContext& context) {
  return ReadSheetRows([xml](const PieceSink& piece) { return piece(xml); }, part, context);
}

}  // namespace tr::xlsx
