#include "importers/xlsx/shared_strings.h"

#include <algorithm>
#include <span>
#include <utility>

#include "importers/xlsx/xml_part.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tr::xlsx {
namespace {

// The code unit of an escape "_xHHHH_" starting at text[i], or -1.
int EscapeAt(std::string_view text, size_t i) {
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') {
    return -1;
  }
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int digit = HexDigitValue(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

std::string DecodeEscapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const int unit = EscapeAt(text, i);
    if (unit < 0) {
      out.push_back(text[i++]);
      continue;
    }
    i += 7;
    char32_t cp = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = EscapeAt(text, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendCodePoint(cp, &out);
  }
  return out;
}

void StringItemReader::Start(std::string* out) {
  out_ = out;
  depth_ = 0;
}

void StringItemReader::StartElement(std::string_view local_name) {
  if (InText()) text_.ChildElement();
  ++depth_;
  // The item's <t>s, and the first <t> of each of its runs, hold its text.
  bool text = false;
  if (depth_ == 1) {
    in_run_ = local_name == "r";
    run_has_text_ = false;
    text = local_name == "t";
  } else if (depth_ == 2 && in_run_ && !run_has_text_ && local_name == "t") {
    run_has_text_ = true;
    text = true;
  }
  if (text) {
    text_.Start(out_);
    text_depth_ = depth_;
  }
}

void StringItemReader::EndElement() {
  if (depth_ == 0) {
    out_ = nullptr;  // the item's end tag
    return;
  }
  if (InText()) text_.End();
  --depth_;
}

namespace {

// Builds the shared string table from the events of its part, within the memory budget.
class SharedStringsParser final : public XmlHandler {
 public:
  SharedStringsParser(std::string_view part, const Limits& limits)
      : XmlHandler(part), max_bytes_(limits.inflated_bytes) {}

  void StartElement(std::string_view name, std::span<const XmlAttribute>) override {
    if (Stopped()) return;
    if (depth_ >= kMaxXmlDepth) {
      return Fail(Errorf("{}: XML nested deeper than {} levels", part(), kMaxXmlDepth));
    }
    const std::string_view local = LocalName(name);
    if (item_.active()) {
      item_.StartElement(local);
    } else if (depth_ == 1 && local == "si") {
      item_text_.clear();
      item_.Start(&item_text_);
    }
    ++depth_;
  }
  void EndElement() override {
    if (Stopped()) return;
    --depth_;
    if (!item_.active()) return;
    item_.EndElement();
    if (!item_.active()) Add(DecodeEscapes(item_text_));
  }
  void Characters(std::string_view data, bool blank) override {
    if (Stopped() || !item_.active()) return;
    item_.Characters(data, blank);
    // The item being read counts too: one huge item is refused before it is whole.
    if (UsedBytes() + item_text_.size() > max_bytes_) Refuse();
  }
  void StartCdata() override {
    if (!Stopped() && item_.active()) item_.StartCdata();
  }
  void EndCdata() override {
    if (!Stopped() && item_.active()) item_.EndCdata();
  }
  void Markup() override {
    if (!Stopped() && item_.active()) item_.Markup();
  }

  std::vector<std::string> Take() { return std::move(strings_); }

 private:
  // The memory the table holds: its slots, used or not, and the texts too long to live in them.
  uint64_t UsedBytes() const { return strings_.capacity() * sizeof(std::string) + text_bytes_; }

  static uint64_t HeapBytes(const std::string& text) {
    static const size_t inline_capacity = std::string().capacity();
    return text.capacity() > inline_capacity ? text.capacity() + 1 : 0;
  }

  void Add(std::string text) {
    if (text.capacity() > text.size()) text.shrink_to_fit();  // decoding escapes shrinks a text
    const uint64_t heap = HeapBytes(text);
    if (strings_.size() == strings_.capacity()) {
      // Grown by doubling as the vector would, but never past the budget.
      const uint64_t texts = text_bytes_ + heap;
      const uint64_t room = texts < max_bytes_ ? (max_bytes_ - texts) / sizeof(std::string) : 0;
      const uint64_t want = std::min<uint64_t>(std::max<size_t>(16, strings_.capacity() * 2), room);
      if (want <= strings_.size()) return Refuse();
      strings_.reserve(static_cast<size_t>(want));
    }
    if (UsedBytes() + heap > max_bytes_) return Refuse();
    text_bytes_ += heap;
    strings_.push_back(std::move(text));
  }

  void Refuse() {
    Fail(Errorf("{}: the shared strings would need more than {}", part(),
                ByteCountText(max_bytes_)));
  }

  const uint64_t max_bytes_;
  std::vector<std::string> strings_;
  uint64_t text_bytes_ = 0;  // heap bytes of the texts in strings_
  int depth_ = 0;            // open elements
  StringItemReader item_;
  std::string item_text_;  // of the open <si>, reused from item to item
};

}  // namespace

Result<std::vector<std::string>> ReadSharedStrings(const PieceSource& source, std::string_view part,
                                                   const Limits& limits) {
  return ReadXmlStream<SharedStringsParser>(source, part, limits);
}

Result<std::vector<std::string>> ReadSharedStrings(std::string_view xml, std::string_view part,
                                                   const Limits& limits) {
  return ReadSharedStrings([xml](const PieceSink& piece) { return piece(xml); }, part, limits);
}

}  // namespace tr::xlsx
