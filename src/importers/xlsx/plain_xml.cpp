#include "importers/xlsx/plain_xml.h"

#include <array>
#include <cstring>

#include "importers/xlsx/element_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tr::xlsx {
namespace {

// A token longer than this (a huge text, say) is left to the full parser rather than gathered
// and scanned again as every piece arrives.
constexpr size_t kMaxPending = size_t{1} << 20;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr auto kNameStart = [] {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = table[c + 'a' - 'A'] = true;
  table['_'] = true;
  return table;
}();

constexpr auto kNameChar = [] {
  std::array<bool, 256> table = kNameStart;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (unsigned char c : {'-', '.', ':'}) table[c] = true;
  return table;
}();

// Characters that text and attribute values hold as they are: printable ASCII but those that
// start markup or a reference, and ']' (checked for "]]>").
constexpr auto kPlainChar = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = true;
  for (unsigned char c : {'<', '&', ']'}) table[c] = false;
  return table;
}();

// True when `s` holds only characters this scanner passes on unchanged: printable ASCII, tabs and
// line feeds where `line_breaks`, well-formed UTF-8 other than U+FFFE and U+FFFF (not XML
// characters), no '<' or '&' and no "]]>".
bool PlainCharacters(std::string_view s, bool line_breaks) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (kPlainChar[c]) {
      ++i;
    } else if (c == ']') {
      if (s.substr(i, 3) == "]]>") return false;
      ++i;
    } else if (c == '\t' || c == '\n') {
      if (!line_breaks) return false;
      ++i;
    } else if (c >= 0x80) {
      const size_t n = ValidUtf8Length(s.substr(i));
      if (n == 0) return false;
      if (n == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
          static_cast<unsigned char>(s[i + 2]) >= 0xBE) {
        return false;
      }
      i += n;
    } else {
      return false;  // '<', '&', CR (which the full parser turns into LF) and control characters
    }
  }
  return true;
}

// The character a reference's name ("amp", "#38", "#x26") stands for, or 0 when this scanner
// does not take it (unknown, malformed or not an XML character).
uint32_t ReferencedChar(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return 0;
  uint32_t cp = 0;
  for (const char d : digits) {
    const int v = hex ? HexDigitValue(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
    if (v < 0) return 0;
    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
  }
  const bool xml_char = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                        (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
  return xml_char ? cp : 0;
}

// The length of the name at text[at], 0 when there is none; *more when the text ends inside it.
size_t NameLength(std::string_view text, size_t at, bool* more) {
  if (at >= text.size()) {
    *more = true;
    return 0;
  }
  if (!kNameStart[static_cast<unsigned char>(text[at])]) return 0;
  size_t end = at + 1;
  while (end < text.size() && kNameChar[static_cast<unsigned char>(text[end])]) ++end;
  if (end == text.size()) *more = true;
  return end - at;
}

size_t SkipSpace(std::string_view text, size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

}  // namespace

bool PlainXmlScanner::Feed(std::string_view piece, bool final) {
  if (declined_) return false;
  std::string_view text = piece;
  const bool gathered = !pending_.empty();
  if (gathered) {
    pending_.append(piece);
    text = pending_;
  }
  size_t used = 0;
  if (!Scan(text, final, &used) || (!final && text.size() - used > kMaxPending)) {
    declined_ = true;
    pending_.clear();
    return false;
  }
  if (gathered) {
    pending_.erase(0, used);
  } else {
    pending_.assign(text.substr(used));
  }
  return true;
}

bool PlainXmlScanner::Scan(std::string_view text, bool final, size_t* used) {
  size_t at = 0;
  *used = 0;
  if (!started_) {
    // The byte order mark and the declaration, which only the very start may hold.
    if (text.size() < 9 && !final) return true;  // room for a byte order mark and "<?xml "
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
      at = 3;
    } else if (!text.empty() && (text[0] == '\0' || static_cast<unsigned char>(text[0]) >= 0xFE)) {
      return false;  // UTF-16 or another byte order mark
    }
    if (text.substr(at, 5) == "<?xml" && text.size() > at + 5 && IsSpace(text[at + 5])) {
      switch (Declaration(text, &at)) {
        case Step::kDone:
          break;
        case Step::kNeedMore:
          return !final;
        case Step::kDecline:
          return false;
      }
    }
    started_ = true;
  }
  while (at < text.size()) {
    if (events_->Stopped()) {
      *used = text.size();  // the reader failed: the rest is not read
      return true;
    }
    const Step step = text[at] == '<' ? Markup(text, &at) : Text(text, &at, final);
    if (step == Step::kDecline) return false;
    if (step == Step::kNeedMore) {
      if (final) return false;
      break;
    }
  }
  *used = at;
  if (final && !events_->Stopped() && !root_closed_) return false;
  return true;
}

PlainXmlScanner::Step PlainXmlScanner::Declaration(std::string_view text, size_t* at) {
  const size_t end = text.find("?>", *at);
  if (end == text.npos) return Step::kNeedMore;
  // version="1.0", then optionally encoding (UTF-8) and standalone (yes or no), in that order,
  // each after whitespace.
  std::string_view rest = text.substr(*at + 5, end - *at - 5);
  std::string_view names[3], values[3];
  size_t count = 0;
  for (;;) {
    const size_t space = SkipSpace(rest, 0);
    if (space == rest.size()) break;
    if (space == 0 || count == std::size(names)) return Step::kDecline;
    rest.remove_prefix(space);
    const size_t eq = rest.find('=');
    if (eq == rest.npos || eq + 1 == rest.size()) return Step::kDecline;
    const char quote = rest[eq + 1];
    const size_t close = rest.find(quote, eq + 2);
    if ((quote != '"' && quote != '\'') || close == rest.npos) return Step::kDecline;
    names[count] = rest.substr(0, eq);
    values[count++] = rest.substr(eq + 2, close - eq - 2);
    rest.remove_prefix(close + 1);
  }
  if (count == 0 || names[0] != "version" || values[0] != "1.0") return Step::kDecline;
  size_t i = 1;
  if (i < count && names[i] == "encoding" && EqualFoldAscii(values[i], "UTF-8")) ++i;
  if (i < count && names[i] == "standalone" && (values[i] == "yes" || values[i] == "no")) ++i;
  if (i != count) return Step::kDecline;
  *at = end + 2;
  return Step::kDone;
}

PlainXmlScanner::Step PlainXmlScanner::Markup(std::string_view text, size_t* at) {
  if (*at + 1 >= text.size()) return Step::kNeedMore;
  switch (text[*at + 1]) {
    case '/':
      return EndTag(text, at);
    case '!':  // comment, CDATA, DOCTYPE
    case '?':  // processing instruction
      return Step::kDecline;
    default:
      return StartTag(text, at);
  }
}

PlainXmlScanner::Step PlainXmlScanner::StartTag(std::string_view text, size_t* at) {
  if (root_closed_) return Step::kDecline;  // a second root
  bool more = false;
  size_t p = *at + 1;
  const size_t name_size = NameLength(text, p, &more);
  if (more) return Step::kNeedMore;
  if (name_size == 0) return Step::kDecline;
  const std::string_view name = text.substr(p, name_size);
  attributes_.clear();
  p += name_size;
  bool empty = false;
  for (;;) {
    const size_t gap = p;
    p = SkipSpace(text, p);
    if (p >= text.size()) return Step::kNeedMore;
    if (text[p] == '>') {
      ++p;
      break;
    }
    if (text[p] == '/') {
      if (p + 1 >= text.size()) return Step::kNeedMore;
      if (text[p + 1] != '>') return Step::kDecline;
      p += 2;
      empty = true;
      break;
    }
    if (p == gap) return Step::kDecline;  // attributes are set apart by whitespace
    const size_t attribute_size = NameLength(text, p, &more);
    if (more) return Step::kNeedMore;
    if (attribute_size == 0) return Step::kDecline;
    const std::string_view attribute = text.substr(p, attribute_size);
    p = SkipSpace(text, p + attribute_size);
    if (p >= text.size()) return Step::kNeedMore;
    if (text[p] != '=') return Step::kDecline;
    p = SkipSpace(text, p + 1);
    if (p >= text.size()) return Step::kNeedMore;
    const char quote = text[p];
    if (quote != '"' && quote != '\'') return Step::kDecline;
    const size_t close = text.find(quote, p + 1);
    if (close == text.npos) return Step::kNeedMore;
    const std::string_view value = text.substr(p + 1, close - p - 1);
    if (!PlainCharacters(value, false)) return Step::kDecline;
    for (const XmlAttribute& earlier : attributes_) {
      if (earlier.name == attribute) return Step::kDecline;  // repeated
    }
    attributes_.push_back({attribute, value});
    p = close + 1;
  }

  root_seen_ = true;
  *at = p;
  events_->StartElement(name, attributes_);
  if (empty) {
    events_->EndElement();
    if (open_starts_.empty()) root_closed_ = true;
  } else {
    open_starts_.push_back(static_cast<uint32_t>(open_names_.size()));
    open_names_.append(name);
    open_names_.push_back('\0');
  }
  return Step::kDone;
}

PlainXmlScanner::Step PlainXmlScanner::EndTag(std::string_view text, size_t* at) {
  bool more = false;
  size_t p = *at + 2;
  const size_t name_size = NameLength(text, p, &more);
  if (more) return Step::kNeedMore;
  if (name_size == 0 || open_starts_.empty()) return Step::kDecline;
  const std::string_view name = text.substr(p, name_size);
  p = SkipSpace(text, p + name_size);
  if (p >= text.size()) return Step::kNeedMore;
  if (text[p] != '>') return Step::kDecline;
  const size_t start = open_starts_.back();
  if (std::string_view(open_names_).substr(start, open_names_.size() - start - 1) != name) {
    return Step::kDecline;  // not the open element's end tag
  }
  open_names_.resize(start);
  open_starts_.pop_back();
  if (open_starts_.empty()) root_closed_ = true;
  *at = p + 1;
  events_->EndElement();
  return Step::kDone;
}

PlainXmlScanner::Step PlainXmlScanner::Text(std::string_view text, size_t* at, bool final) {
  const size_t begin = *at;
  const auto* lt =
      static_cast<const char*>(std::memchr(text.data() + begin, '<', text.size() - begin));
  if (lt == nullptr && !final) return Step::kNeedMore;  // the text may go on in the next piece
  const size_t end = lt == nullptr ? text.size() : static_cast<size_t>(lt - text.data());
  std::string_view all = text.substr(begin, end - begin);
  if (open_starts_.empty()) {
    // Outside the root only whitespace may stand.
    for (const char c : all) {
      if (!IsSpace(c)) return Step::kDecline;
    }
    *at = end;
    return Step::kDone;
  }
  while (!all.empty()) {
    const size_t amp = all.find('&');
    if (amp != 0 && !TextRun(all.substr(0, amp))) return Step::kDecline;
    if (amp == all.npos) break;
    const size_t semi = all.find(';', amp + 1);
    if (semi == all.npos) return Step::kDecline;
    const uint32_t cp = ReferencedChar(all.substr(amp + 1, semi - amp - 1));
    if (cp == 0) return Step::kDecline;
    std::string character;
    AppendCodePoint(cp, &character);
    events_->Characters(character, false);
    all.remove_prefix(semi + 1);
  }
  *at = end;
  return Step::kDone;
}

bool PlainXmlScanner::TextRun(std::string_view run) {
  if (!PlainCharacters(run, true)) return false;
  events_->Characters(run, IsXmlBlank(run));
  return true;
}

}  // namespace tr::xlsx
