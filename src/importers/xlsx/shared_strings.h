// String cells: the shared string table and the text of a string item.
//
// A string item (<si> in the shared string table, <is> in an inline-string cell) holds either one
// <t> or rich-text runs <r><t>, whose texts are joined; phonetic guides (<rPh>) are not part of the
// displayed text and are left out. Characters that XML cannot carry are written as "_xHHHH_"
// (UTF-16 code units in hex, "_x005F_" escaping an underscore) and are decoded. The worksheet
// reader streams its <is> items and gathers them by the same rules (see sheet_reader.h). Pure
// functions, thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "util/result.h"

namespace tr::xlsx {

// The displayed text of a string item element.
std::string StringItemText(pugi::xml_node item);

// Replaces "_xHHHH_" escapes by the characters they stand for (UTF-8); an unpaired surrogate
// becomes U+FFFD. Text without escapes comes back unchanged.
std::string DecodeEscapes(std::string_view text);

// Parses the shared string table part `xml` (named `part` in errors) into its texts, by index.
// Fails when the XML is malformed.
Result<std::vector<std::string>> ParseSharedStrings(std::string xml, std::string_view part);

}  // namespace tr::xlsx
