#include "importers/xlsx/sheet_reader.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "importers/xlsx/cell_ref.h"
#include "importers/xlsx/cell_renderer.h"
#include "importers/xlsx/element_text.h"
#include "importers/xlsx/rows_builder.h"
#include "importers/xlsx/shared_strings.h"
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
// its <row>s, their <c>s, a cell's <v> and <is> (whose content a StringItemReader reads).
// Anything else (<f>, unknown elements, what <is> holds) is kOther and only counted.
enum class Kind : uint8_t { kRoot, kSheetData, kRow, kCell, kValue, kInlineString, kOther };

// The state machine that builds the rows from the XML events, whichever parser reads the XML.
class SheetParser final : public XmlHandler {
 public:
  SheetParser(std::string_view part, const SheetContext& context)
      : XmlHandler(part), renderer_(context), rows_(context.limits.inflated_bytes) {}

  void StartElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
    Start(name, attributes);
  }
  void EndElement() override { End(); }
  void Characters(std::string_view data, bool blank) override {
    if (StringItemReader* item = InlineString()) {
      item->Characters(data, blank);
    } else if (ElementText* text = DirectText()) {
      text->Characters(data, blank);
    }
  }
  void StartCdata() override {
    if (StringItemReader* item = InlineString()) {
      item->StartCdata();
    } else if (ElementText* text = DirectText()) {
      text->StartCdata();
    }
  }
  void EndCdata() override {
    if (StringItemReader* item = InlineString()) {
      item->EndCdata();
    } else if (ElementText* text = DirectText()) {
      text->EndCdata();
    }
  }
  void Markup() override {
    if (StringItemReader* item = InlineString()) {
      item->Markup();
    } else if (ElementText* text = DirectText()) {
      text->Markup();
    }
  }

  Rows Take() { return rows_.Take(); }

 private:
  void Start(std::string_view name, std::span<const XmlAttribute> attributes);
  void End();
  void StartRow(std::span<const XmlAttribute> attributes);
  void StartCell(std::span<const XmlAttribute> attributes);
  void FinishCell();

  // The gatherer of the open <v> when its text is wanted, else null.
  ElementText* DirectText() {
    return !Stopped() && text_.active() && depth_ == text_depth_ ? &text_ : nullptr;
  }
  // The reader of the open <is>, else null.
  StringItemReader* InlineString() { return !Stopped() && item_.active() ? &item_ : nullptr; }

  CellRenderer renderer_;
  RowsBuilder rows_;

  std::array<Kind, kMaxXmlDepth> kinds_;  // of the open elements, outermost first
  int depth_ = 0;                         // open elements
  bool seen_sheet_data_ = false;
  int row_number_ = 0;
  int column_ = 0;

  ElementText text_;    // of the open <v>
  int text_depth_ = 0;  // depth of the <v>
  StringItemReader item_;

  // The open cell; reused from cell to cell to spare allocations.
  std::string ref_, type_, style_, value_, inline_text_;
  bool has_inline_string_ = false;
};

void SheetParser::Start(std::string_view name, std::span<const XmlAttribute> attributes) {
  if (Stopped()) return;
  if (depth_ >= kMaxXmlDepth) {
    return Fail(Errorf("{}: XML nested deeper than {} levels", part(), kMaxXmlDepth));
  }
  if (ElementText* text = DirectText()) text->ChildElement();
  const std::string_view local = LocalName(name);
  if (StringItemReader* item = InlineString()) {
    item->StartElement(local);
    kinds_[depth_++] = Kind::kOther;
    return;
  }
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
        item_.Start(&inline_text_);
      }
      break;
    default:
      break;
  }
  kinds_[depth_++] = kind;
  if (kind == Kind::kValue) {
    text_.Start(&value_);
    text_depth_ = depth_;
  }
}

void SheetParser::End() {
  if (Stopped()) return;
  if (StringItemReader* item = InlineString()) {
    item->EndElement();  // the <is> itself or an element in it
    --depth_;
    return;
  }
  if (ElementText* text = DirectText()) text->End();
  if (kinds_[--depth_] == Kind::kCell) FinishCell();
}

void SheetParser::StartRow(std::span<const XmlAttribute> attributes) {
  Result<int> number = NextRowNumber(Attribute(attributes, "r"), row_number_);
  if (!number) return Fail(Errorf("{}: {}", part(), number.error()));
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
  if (!next) return Fail(Errorf("{}: row {}: {}", part(), row_number_, next.error()));
  column_ = *next;
  Result<std::string> text =
      renderer_.Text({ref_, type_, style_, value_, has_inline_string_, inline_text_});
  if (!text) {
    return Fail(Errorf("{}: row {} column {}: {}", part(), row_number_, column_, text.error()));
  }
  if (text->empty()) return;
  if (!rows_.Put(row_number_, column_, std::move(text).value())) {
    Fail(Errorf("{}: the rows would need more than {}", part(), ByteCountText(rows_.max_bytes())));
  }
}

}  // namespace

Result<Rows> ReadSheetRows(const PieceSource& source, std::string_view part,
                           const SheetContext& context) {
  return ReadXmlStream<SheetParser>(source, part, context);
}

Result<Rows> ReadSheetRows(std::string_view xml, std::string_view part,
                           const SheetContext& context) {
  return ReadSheetRows([xml](const PieceSink& piece) { return piece(xml); }, part, context);
}

}  // namespace tr::xlsx
