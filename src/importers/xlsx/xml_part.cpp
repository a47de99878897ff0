#include "importers/xlsx/xml_part.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace tr::xlsx {
namespace {

// Walks the tree without recursion and reports whether any node lies deeper than `limit`.
bool TreeDeeperThan(const pugi::xml_document& doc, int limit) {
  int depth = 0;
  pugi::xml_node node = doc.first_child();
  if (node) depth = 1;
  while (node) {
    if (depth > limit) return true;
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      ++depth;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node) node = node.next_sibling();
  }
  return false;
}

// Reads the element nesting of UTF-8 XML from its markup alone: start tags (quoted attribute
// values skipped) open a level unless they close themselves, end tags close one; comments, CDATA,
// declarations and processing instructions are skipped. About three times faster than walking
// the parsed tree, which matters for large parts. Empty when the text is not UTF-8 (UTF-16 has
// zero bytes between its markup characters) and the tree has to be walked instead.
std::optional<bool> MarkupDeeperThan(std::string_view xml, int limit) {
  if (xml.size() >= 2 &&
      (xml[0] == '\0' || xml[1] == '\0' || static_cast<unsigned char>(xml[0]) >= 0xFE)) {
    return std::nullopt;
  }
  const auto skip_past = [xml](size_t from, std::string_view end) {
    const size_t at = xml.find(end, from);
    return at == std::string_view::npos ? xml.size() : at + end.size();
  };
  int depth = 0;
  size_t i = 0;
  while (i < xml.size()) {
    // A plain loop: in markup-dense sheets the next '<' is a few bytes away, too close for memchr
    // to pay for its call.
    while (i < xml.size() && xml[i] != '<') ++i;
    if (++i >= xml.size()) break;
    const std::string_view rest = xml.substr(i);
    if (rest[0] == '/') {
      --depth;
      while (i < xml.size() && xml[i] != '>') ++i;
    } else if (rest[0] == '?') {
      i = skip_past(i, "?>");
    } else if (rest.starts_with("!--")) {
      i = skip_past(i, "-->");
    } else if (rest.starts_with("![CDATA[")) {
      i = skip_past(i, "]]>");
    } else if (rest[0] == '!') {
      i = skip_past(i, ">");
    } else {
      char quote = 0;
      size_t end = i;
      for (; end < xml.size(); ++end) {
        const char c = xml[end];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (end >= xml.size()) break;
      if (xml[end - 1] != '/' && ++depth > limit) return true;
      i = end + 1;
    }
  }
  return false;
}

}  // namespace

Error MalformedXml(std::string_view part, long long offset, std::string_view cause) {
  return Errorf("{}: malformed XML at byte {}: {}", part, std::max(offset, 0LL), cause);
}

Status ParseXmlPart(std::string& text, std::string_view part, pugi::xml_document* doc) {
  const std::optional<bool> deep = MarkupDeeperThan(text, kMaxXmlDepth);
  if (deep.value_or(false)) {
    return Errorf("{}: XML nested deeper than {} levels", part, kMaxXmlDepth);
  }
  const pugi::xml_parse_result result =
      doc->load_buffer_inplace(text.data(), text.size(), kXmlParseOptions);
  if (!result) {
    return MalformedXml(part, result.offset, result.description());
  }
  if (!deep.has_value() && TreeDeeperThan(*doc, kMaxXmlDepth)) {
    return Errorf("{}: XML nested deeper than {} levels", part, kMaxXmlDepth);
  }
  return Ok();
}

bool IsElement(pugi::xml_node node, std::string_view name) {
  if (node.type() != pugi::node_element) return false;
  const char* full = node.name();
  // Fast path for the usual unprefixed name.
  if (std::strncmp(full, name.data(), name.size()) == 0 && full[name.size()] == '\0') return true;
  return LocalName(full) == name;
}

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == name.npos ? name : name.substr(colon + 1);
}

pugi::xml_node ChildElement(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (IsElement(child, name)) return child;
  }
  return {};
}

std::string_view AttributeByLocalName(pugi::xml_node node, std::string_view name, bool prefixed) {
  for (pugi::xml_attribute attr = node.first_attribute(); attr; attr = attr.next_attribute()) {
    const char* full = attr.name();
    const bool has_prefix = std::strchr(full, ':') != nullptr;
    if (has_prefix == prefixed && LocalName(full) == name) return attr.value();
  }
  return {};
}

}  // namespace tr::xlsx
