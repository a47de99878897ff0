#include "importers/xlsx/workbook.h"

#include <algorithm>

#include <pugixml.hpp>

#include "importers/xlsx/relationships.h"
#include "importers/xlsx/shared_strings.h"
#include "importers/xlsx/xml_part.h"
#include "importers/xlsx/zip_reader.h"

namespace tr::xlsx {
namespace {

using Relationships = std::vector<Relationship>;

// Reads a part that is parsed into a pugixml tree, whose nodes cost many times the text: such
// parts are held to kMaxTreePartBytes besides the reader's own limit.
Result<std::string> ReadTreePart(const ZipReader& zip, std::string_view name) {
  return zip.Read(name, kMaxTreePartBytes);
}

// The relationships of `part` ("" for the package); none when it has no relationships part.
Result<Relationships> ReadRelationships(const ZipReader& zip, std::string_view part) {
  const std::string name = RelationshipsPartFor(part);
  if (!zip.Has(name)) return Relationships{};
  Result<std::string> xml = ReadTreePart(zip, name);
  if (!xml) return xml.error();
  return ParseRelationships(std::move(xml).value(), part);
}

const Relationship* FindType(const Relationships& rels, std::string_view kind) {
  const auto it = std::find_if(rels.begin(), rels.end(),
                               [kind](const Relationship& rel) { return TypeIs(rel, kind); });
  return it == rels.end() ? nullptr : &*it;
}

const Relationship* FindId(const Relationships& rels, std::string_view id) {
  const auto it = std::find_if(rels.begin(), rels.end(),
                               [id](const Relationship& rel) { return rel.id == id; });
  return it == rels.end() ? nullptr : &*it;
}

// The part a relationship of `kind` points to, or the conventional `fallback` name next to the
// workbook part when the relationships do not say.
std::string PartOf(const Relationships& rels, std::string_view kind, std::string_view workbook,
                   std::string_view fallback) {
  const Relationship* rel = FindType(rels, kind);
  return rel != nullptr ? rel->target : ResolveTarget(workbook, fallback);
}

}  // namespace

Result<Workbook> Workbook::Open(std::string_view bytes, const Limits& limits) {
  Result<ZipReader> zip = ZipReader::Open(bytes, limits.inflated_bytes);
  if (!zip) return zip.error();

  Result<Relationships> package_rels = ReadRelationships(*zip, "");
  if (!package_rels) return package_rels.error();
  const std::string workbook_part = PartOf(*package_rels, "officeDocument", "", "xl/workbook.xml");
  if (!zip->Has(workbook_part)) return Errorf("no workbook part ({} is missing)", workbook_part);
  Result<std::string> workbook_xml = ReadTreePart(*zip, workbook_part);
  if (!workbook_xml) return workbook_xml.error();
  pugi::xml_document doc;
  if (Status parsed = ParseXmlPart(*workbook_xml, workbook_part, &doc); !parsed) {
    return std::move(parsed).error();
  }
  Result<Relationships> rels = ReadRelationships(*zip, workbook_part);
  if (!rels) return rels.error();

  Workbook book;
  book.bytes_ = bytes;
  book.limits_ = limits;
  const pugi::xml_node root = doc.document_element();
  const std::string_view date1904 = ChildElement(root, "workbookPr").attribute("date1904").value();
  book.date1904_ = date1904 == "1" || date1904 == "true";
  for (pugi::xml_node sheet = ChildElement(ChildElement(root, "sheets"), "sheet"); sheet;
       sheet = sheet.next_sibling()) {
    if (!IsElement(sheet, "sheet")) continue;
    const Relationship* rel = FindId(*rels, AttributeByLocalName(sheet, "id", true));
    book.sheet_names_.push_back(sheet.attribute("name").value());
    book.sheet_parts_.push_back(
        rel != nullptr ? rel->target
                       : ResolveTarget(workbook_part, fmt::format("worksheets/sheet{}.xml",
                                                                  book.sheet_parts_.size() + 1)));
  }

  const std::string strings_part =
      PartOf(*rels, "sharedStrings", workbook_part, "sharedStrings.xml");
  if (zip->Has(strings_part)) {
    // Streamed like a sheet: neither the part's text nor a tree of it is held.
    const PieceSource source = [&zip, &strings_part](const PieceSink& piece) {
      return zip->ReadInPieces(strings_part, piece);
    };
    Result<std::vector<std::string>> strings = ReadSharedStrings(source, strings_part, limits);
    if (!strings) return strings.error();
    book.shared_strings_ = std::move(strings).value();
  }
  const std::string styles_part = PartOf(*rels, "styles", workbook_part, "styles.xml");
  if (zip->Has(styles_part)) {
    Result<std::string> xml = ReadTreePart(*zip, styles_part);
    if (!xml) return xml.error();
    Result<Styles> styles = Styles::Parse(std::move(xml).value(), styles_part);
    if (!styles) return styles.error();
    book.styles_ = std::move(styles).value();
  }
  return book;
}

Result<Rows> Workbook::ReadRows(std::string_view sheet) const {
  const auto it = std::find(sheet_names_.begin(), sheet_names_.end(), sheet);
  if (it == sheet_names_.end()) return Errorf("sheet \"{}\" does not exist", sheet);
  const std::string& part = sheet_parts_[it - sheet_names_.begin()];
  Result<ZipReader> zip = ZipReader::Open(bytes_, limits_.inflated_bytes);
  if (!zip) return zip.error();
  // The sheet goes from the inflater to the parser in pieces: its text is never held whole.
  const PieceSource source = [&zip, &part](const PieceSink& piece) {
    return zip->ReadInPieces(part, piece);
  };
  return ReadSheetRows(source, part, {shared_strings_, styles_, date1904_, limits_});
}

}  // namespace tr::xlsx
