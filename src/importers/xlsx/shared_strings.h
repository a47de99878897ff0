// String cells: the shared string table and the text of a string item.
//
// A string item (<si> in the shared string table, <is> in an inline-string cell) holds either one
// <t> or rich-text runs <r><t>, whose texts are joined (a second <t> in a run is not part of it);
// phonetic guides (<rPh>) and anything else are not part of the displayed text and are left out.
// Whitespace is kept and dropped as element_text.h describes. Characters that XML cannot carry
// are written as "_xHHHH_" (UTF-16 code units in hex, "_x005F_" escaping an underscore) and are
// decoded. Both the shared string table and the worksheet reader (for <is>) stream the XML and
// gather items with StringItemReader, so a string reads the same wherever it is stored.
//
// The shared string table is streamed from the inflater like a worksheet (see xml_stream.h): the
// strings are built as their items end, and only the parser's buffers and the item being read are
// held besides them. Only <si> children of the root count, in order. Refused with an error:
// malformed XML, a DOCTYPE, XML nested deeper than kMaxXmlDepth, and strings that would need more
// than Limits::inflated_bytes of memory (each string's text plus its slot in the table).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "importers/xlsx/element_text.h"
#include "importers/xlsx/limits.h"
#include "importers/xlsx/xml_stream.h"
#include "util/result.h"

namespace tr::xlsx {

// Gathers the text of one string item from the events of a streaming parser: the reader of the
// part hands it the events from the item's start tag up to and including its end tag. The text is
// appended as written, "_xHHHH_" escapes not yet decoded. Not thread-safe.
class StringItemReader {
 public:
  // The item element has started: its text goes to the end of `*out`.
  // REQUIRES: `out` outlives the item, up to its end tag.
  void Start(std::string* out);

  // True from Start up to the item's end tag.
  bool active() const { return out_ != nullptr; }

  // Events inside the item. `local_name` is the element's name without its prefix. The item's
  // own end tag ends the gathering.
  void StartElement(std::string_view local_name);
  void EndElement();
  void Characters(std::string_view data, bool blank) {
    if (InText()) text_.Characters(data, blank);
  }
  void StartCdata() {
    if (InText()) text_.StartCdata();
  }
  void EndCdata() {
    if (InText()) text_.EndCdata();
  }
  void Markup() {
    if (InText()) text_.Markup();
  }

 private:
  // True when the innermost open element is a <t> whose text is wanted.
  bool InText() const { return text_.active() && depth_ == text_depth_; }

  std::string* out_ = nullptr;
  ElementText text_;
  int depth_ = 0;              // elements open inside the item
  int text_depth_ = 0;         // depth of the <t> being gathered
  bool in_run_ = false;        // the open child of the item is a run <r>
  bool run_has_text_ = false;  // ... which already had its <t>
};

// Replaces "_xHHHH_" escapes by the characters they stand for (UTF-8); an unpaired surrogate
// becomes U+FFFD. Text without escapes comes back unchanged.
std::string DecodeEscapes(std::string_view text);

// Reads the shared string table part that `source` yields (named `part` in errors) into its
// texts, by index. Fails with the source's error when reading the part fails.
Result<std::vector<std::string>> ReadSharedStrings(const PieceSource& source, std::string_view part,
                                                   const Limits& limits);

// The same for the part's XML held whole.
Result<std::vector<std::string>> ReadSharedStrings(std::string_view xml, std::string_view part,
                                                   const Limits& limits = {});

}  // namespace tr::xlsx
