// Helpers for reading the XML parts of a workbook with pugixml.
//
// ParseXmlPart parses a part in place and refuses documents nested deeper than kMaxXmlDepth, the
// guard against absurd input (real workbook parts nest fewer than a dozen levels; neither pugixml
// nor our readers recurse, so the limit bounds work, not stack). Element names
// are compared by their local name, so a part written with a namespace prefix ("x:row") reads like
// one without. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "util/result.h"

namespace tr::xlsx {

inline constexpr int kMaxXmlDepth = 256;

// Parse options for workbook parts: entities decoded, whitespace-only text kept when it is an
// element's only child (a shared string " " stays a blank), no attribute whitespace folding, and
// an element's leading text stored in the element itself rather than in a child node, which
// saves a node for every text (read it with child_value(), or value() plus the text children).
// The streamed parts keep text by the same rules (see element_text.h).
inline constexpr unsigned kXmlParseOptions = (pugi::parse_default & ~pugi::parse_wconv_attribute) |
                                             pugi::parse_ws_pcdata_single |
                                             pugi::parse_embed_pcdata;

// Parses `text` into `doc` in place: the document points into `text`, which must outlive it and
// must not change. Fails, naming `part`, when the XML is malformed or nested too deep.
Status ParseXmlPart(std::string& text, std::string_view part, pugi::xml_document* doc);

// The error for a part the XML parser refused: "<part>: malformed XML at byte <offset>: <cause>".
// The offset is where the parser stopped; parsers report an error before the first byte
// differently (expat gives -1 or 0 depending on its patch level), so anything below 0 reads 0.
Error MalformedXml(std::string_view part, long long offset, std::string_view cause);

// The name without its namespace prefix: "x:row" -> "row".
std::string_view LocalName(std::string_view name);

// True when `node` is an element whose local name is `name`.
bool IsElement(pugi::xml_node node, std::string_view name);

// The first child element of `parent` with local name `name`, or an empty node.
pugi::xml_node ChildElement(pugi::xml_node parent, std::string_view name);

// The value of the attribute whose local name is `name` ("r:id" matches "id" only when `prefixed`
// is set; an unprefixed "id" matches only when it is not). Empty when absent.
std::string_view AttributeByLocalName(pugi::xml_node node, std::string_view name, bool prefixed);

}  // namespace tr::xlsx
