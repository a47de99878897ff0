#include "importers/xlsx/sheet_reader.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "importers/xlsx/cell_ref.h"
#include "importers/xlsx/cell_renderer.h"
#include "importers/xlsx/element_text.h"
#include "importers/xlsx/rows_builder.h"
#include "importers/xlsx/xml_part.h"

namespace tr::xlsx {
namespace {

// The number of a row: its "r" attribute (null when absent), or the one after the previous row.
Result<int> NextRowNumber(const char* r, int previous) {
  if (r == nullptr) {
    if (previous >= kMaxRows) return Errorf("more than {} rows", kMaxRows);
    return previous + 1;
  }
  const std::optional<int> number = ParseRowNumber(r);
  if (!number) return Errorf("row number \"{}\" is invalid or beyond {}", r, kMaxRows);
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

// The value of the attribute named exactly `name` in expat's name/value list, or null.
const char* Attribute(const XML_Char** attributes, const char* name) {
  for (; attributes[0] != nullptr; attributes += 2) {
    if (std::strcmp(attributes[0], name) == 0) return attributes[1];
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

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// The SAX state machine: expat calls its handlers, which build the rows as cells end.
class SheetParser {
 public:
  SheetParser(std::string_view part, const SheetContext& context)
      : parser_(XML_ParserCreate(nullptr)), part_(part), renderer_(context) {
    XML_Parser p = parser_.get();
    if (p == nullptr) return;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &SheetParser::OnStart, &SheetParser::OnEnd);
    XML_SetCharacterDataHandler(p, &SheetParser::OnCharacters);
    XML_SetCdataSectionHandler(p, &SheetParser::OnStartCdata, &SheetParser::OnEndCdata);
    XML_SetCommentHandler(p, &SheetParser::OnComment);
    XML_SetProcessingInstructionHandler(p, &SheetParser::OnProcessingInstruction);
    XML_SetStartDoctypeDeclHandler(p, &SheetParser::OnDoctype);
  }
  SheetParser(const SheetParser&) = delete;
  SheetParser& operator=(const SheetParser&) = delete;

  // Parses the next piece of the part, the last one when `final`. Once it failed, it fails
  // again with the same error.
  Status Feed(std::string_view piece, bool final);

  Rows TakeRows() { return rows_.Take(); }

 private:
  // Pieces are fed to expat in slices of at most this size, which bounds the buffer it copies
  // them into (a whole sheet in memory is not copied again) and fits its int lengths.
  static constexpr size_t kMaxSlice = 64 * 1024;

  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<SheetParser*>(self)->Start(name, attributes);
  }
  static void XMLCALL OnEnd(void* self, const XML_Char*) { static_cast<SheetParser*>(self)->End(); }
  static void XMLCALL OnCharacters(void* self, const XML_Char* data, int size) {
    static_cast<SheetParser*>(self)->Characters(std::string_view(data, size));
  }
  static void XMLCALL OnStartCdata(void* self) {
    if (ElementText* text = static_cast<SheetParser*>(self)->DirectText()) text->StartCdata();
  }
  static void XMLCALL OnEndCdata(void* self) {
    if (ElementText* text = static_cast<SheetParser*>(self)->DirectText()) text->EndCdata();
  }
  static void XMLCALL OnComment(void* self, const XML_Char*) {
    if (ElementText* text = static_cast<SheetParser*>(self)->DirectText()) text->Markup();
  }
  static void XMLCALL OnProcessingInstruction(void* self, const XML_Char*, const XML_Char*) {
    OnComment(self, nullptr);
  }
  static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    SheetParser* parser = static_cast<SheetParser*>(self);
    parser->Fail(Errorf("{}: DOCTYPE is not allowed", parser->part_));
  }

  void Start(const char* name, const char** attributes);
  void End();
  void Characters(std::string_view data);
  void StartRow(const char** attributes);
  void StartCell(const char** attributes);
  void FinishCell();

  // The gatherer of the innermost open element when its text is wanted, else null.
  ElementText* DirectText() {
    return !error_ && text_.active() && depth_ == text_depth_ ? &text_ : nullptr;
  }
  // True when the current character data comes from a character reference ("&#32;").
  bool EventIsReference() const;
  // Records the first error and stops expat; later events are ignored.
  void Fail(Error error);

  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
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

Status SheetParser::Feed(std::string_view piece, bool final) {
  if (parser_ == nullptr) return Errorf("{}: out of memory for the XML parser", part_);
  do {
    if (error_) return *error_;
    const size_t n = std::min(piece.size(), kMaxSlice);
    const bool last = final && n == piece.size();
    if (XML_Parse(parser_.get(), piece.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
      if (!error_) {
        error_ = MalformedXml(part_, XML_GetCurrentByteIndex(parser_.get()),
                              XML_ErrorString(XML_GetErrorCode(parser_.get())));
      }
      return *error_;
    }
    piece.remove_prefix(n);
  } while (!piece.empty());
  return Ok();
}

void SheetParser::Start(const char* name, const char** attributes) {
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

void SheetParser::Characters(std::string_view data) {
  if (ElementText* text = DirectText()) {
    text->Characters(data, IsXmlBlank(data) && !EventIsReference());
  }
}

void SheetParser::StartRow(const char** attributes) {
  Result<int> number = NextRowNumber(Attribute(attributes, "r"), row_number_);
  if (!number) return Fail(Errorf("{}: {}", part_, number.error()));
  row_number_ = *number;
  column_ = 0;
}

void SheetParser::StartCell(const char** attributes) {
  ref_.clear();
  type_.clear();
  style_.clear();
  for (; attributes[0] != nullptr; attributes += 2) {
    const std::string_view name = attributes[0];
    if (name == "r") {
      ref_ = attributes[1];
    } else if (name == "t") {
      type_ = attributes[1];
    } else if (name == "s") {
      style_ = attributes[1];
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

bool SheetParser::EventIsReference() const {
  int offset = 0;
  int size = 0;
  const char* buffer = XML_GetInputContext(parser_.get(), &offset, &size);
  if (buffer == nullptr || offset < 0 || offset >= size) return false;
  const char* at = buffer + offset;
  // "&" in UTF-8 or Latin-1, or in either byte order of UTF-16.
  return at[0] == '&' || (at[0] == '\0' && offset + 1 < size && at[1] == '&');
}

void SheetParser::Fail(Error error) {
  if (error_) return;
  error_ = std::move(error);
  XML_StopParser(parser_.get(), XML_FALSE);
}

}  // namespace

Result<Rows> ReadSheetRows(const PieceSource& source, std::string_view part,
                           const SheetContext& context) {
  SheetParser parser(part, context);
  Status read = source([&parser](std::string_view piece) { return parser.Feed(piece, false); });
  if (!read) return std::move(read).error();
  if (Status done = parser.Feed({}, true); !done) return std::move(done).error();
  return parser.TakeRows();
}

Result<Rows> ReadSheetRows(std::string_view xml, std::string_view part,
                           const SheetContext& context) {
  return ReadSheetRows([xml](const PieceSink& piece) { return piece(xml); }, part, context);
}

}  // namespace tr::xlsx
