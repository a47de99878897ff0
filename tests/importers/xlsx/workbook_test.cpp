/*
 * Checks the XLSX reader from whole archives down to single cells. Each test builds a package as a
 * string of bytes, opens it with Workbook::Open and reads a sheet by name with ReadRows, which
 * gives rows of cell texts as they would be displayed. Packages come either from libxlsxwriter or
 * from MinimalPackage, a list of parts that a test edits before ZipOf packs it. Some edits pick a
 * part by its index, so they depend on the order in which MinimalPackage lists its parts. The
 * failure tests also fix which call reports a fault: Open for the archive, workbook, styles and
 * shared strings, ReadRows for the sheet itself.
 */
#include "importers/xlsx/workbook.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "importers/xlsx/xlsx_fixtures.h"
#include "support/library_text.h"

namespace tr::xlsx {
namespace {

using tr::testing::IsLibraryText;

using testing::Entries;
using testing::MinimalPackage;
using testing::SetPart;
using testing::SheetXml;
using testing::ZipOf;

// Opens `bytes` and reads the named sheet, failing the test on any error.
Rows ReadSheet(const std::string& bytes, const std::string& sheet) {
  // Uses EXPECT and early returns because the ASSERT macros need a function returning void. A
  // failure yields no rows but is already recorded, so a caller that expects an empty sheet cannot
  // pass by accident.
  Result<Workbook> book = Workbook::Open(bytes);
  EXPECT_TRUE(book.ok()) << book.error().text();
  if (!book) return {};
  Result<Rows> rows = book->ReadRows(sheet);
  EXPECT_TRUE(rows.ok()) << rows.error().text();
  return rows ? *rows : Rows{};
}

// An invoice as a supplier's program writes it: header, typed and formatted cells, a blank row
// between data rows, a short row, and a second sheet.
std::string InvoiceWorkbook(bool constant_memory) {
  // Constant-memory mode flushes a row once a later one is started, so the cells of each sheet
  // must be written in row order. Keep that order when adding cells.
  return testing::WriteWithXlsxwriter(
      [](lxw_workbook* book) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Factura");
        lxw_worksheet* notes = workbook_add_worksheet(book, "Notas");
        lxw_format* two = workbook_add_format(book);
        format_set_num_format(two, "0.00");
        lxw_format* percent = workbook_add_format(book);
        // Index 9 selects the built-in percent format without decimals, so no format string is
        // written for it: 0.1 must read as "10%".
        format_set_num_format_index(percent, 9);
        lxw_format* money = workbook_add_format(book);
        format_set_num_format(money, "#,##0.00 \"€\"");
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "yyyy-mm-dd");

        const char* header[] = {"Referencia", "Código", "Articulo", "Cantidad", "Precio", "Dto%",
                                "Subtotal",   "Fecha",  "Activo",   "Total",    "Nota"};
        // The bound must equal the number of header texts. Rows and columns are zero-based here,
        // so row 1 in these calls is row 2 in the formulas below.
        for (lxw_col_t col = 0; col < 11; ++col)
          worksheet_write_string(sheet, 0, col, header[col], nullptr);
        worksheet_write_string(sheet, 1, 0, " A-1 ", nullptr);
        // Thirteen digits fit a double exactly, and the text must come back in full, without an
        // exponent or a decimal part.
        worksheet_write_number(sheet, 1, 1, 8412345678901, nullptr);
        worksheet_write_string(sheet, 1, 2, "Tornillo ñ 螺丝", nullptr);
        worksheet_write_number(sheet, 1, 3, 3, nullptr);
        worksheet_write_number(sheet, 1, 4, 1.5, two);
        worksheet_write_number(sheet, 1, 5, 0.1, percent);
        worksheet_write_number(sheet, 1, 6, 1234.5, money);
        // The date is stored as a plain serial number, 45418 for this day. Only the cell's number
        // format tells a reader to show it as "2024-05-06".
        lxw_datetime day = {2024, 5, 6, 0, 0, 0};
        worksheet_write_datetime(sheet, 1, 7, &day, date);
        worksheet_write_boolean(sheet, 1, 8, 1, nullptr);
        // libxlsxwriter does not calculate formulas; the last argument is the stored result. It
        // matches D2*E2 = 3 * 1.5 = 4.5 and must read as "4.50" through the cell's format.
        worksheet_write_formula_num(sheet, 1, 9, "=D2*E2", two, 4.5);
        // The stored result keeps the trailing space of A2, so the test also shows that formula
        // texts are not trimmed.
        worksheet_write_formula_str(sheet, 1, 10, "=\"x\"&A2", nullptr, "x A-1 ");
        // Row 3 stays blank; row 4 has a gap in column B and ends at column C.
        worksheet_write_string(sheet, 3, 0, "B-2", nullptr);
        worksheet_write_string(sheet, 3, 2, "Tuerca", nullptr);
        // Column F lies beyond the last text in column C. The expected row has three cells, so a
        // cell with only a format must not lengthen its row.
        worksheet_write_blank(sheet, 3, 5, two);  // formatted but empty: not a value

        worksheet_write_string(notes, 0, 0, "ignored", nullptr);
      },
      constant_memory);
}

TEST(WorkbookTest, ReadsAnInvoiceWrittenByXlsxwriter) {
  // Shared strings by default, inline strings in constant-memory mode: both must read alike.
  for (bool constant_memory : {false, true}) {
    SCOPED_TRACE(constant_memory ? "constant memory" : "shared strings");
    const std::string bytes = InvoiceWorkbook(constant_memory);
    Result<Workbook> book = Workbook::Open(bytes);
    ASSERT_TRUE(book.ok()) << book.error().text();
    EXPECT_EQ(book->SheetNames(), (std::vector<std::string>{"Factura", "Notas"}));

    // Rows are matched by position: the blank third row stays as an empty entry, and the gap in
    // column B as an empty string, so indexes still line up with the sheet. Rows are not padded to
    // the width of the header.
    const Rows expected = {
        {"Referencia", "Código", "Articulo", "Cantidad", "Precio", "Dto%", "Subtotal", "Fecha",
         "Activo", "Total", "Nota"},
        {" A-1 ", "8412345678901", "Tornillo ñ 螺丝", "3", "1.50", "10%", "1,234.50 €",
         "2024-05-06", "TRUE", "4.50", "x A-1 "},
        {},
        {"B-2", "", "Tuerca"},
    };
    Result<Rows> rows = book->ReadRows("Factura");
    ASSERT_TRUE(rows.ok()) << rows.error().text();
    EXPECT_EQ(*rows, expected);
    EXPECT_EQ(ReadSheet(bytes, "Notas"), (Rows{{"ignored"}}));
  }
}

TEST(WorkbookTest, RichTextAndHeaderOnlySheets) {
  const std::string bytes = testing::WriteWithXlsxwriter([](lxw_workbook* book) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Hoja1");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    char precio[] = "Precio";
    char final[] = " Final";
    lxw_rich_string_tuple first = {bold, precio};
    lxw_rich_string_tuple second = {nullptr, final};
    // The list of runs must end with a null pointer, which is how the library finds its end. A run
    // with a null format takes the default one, and the reader must join both runs into one text.
    lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
    worksheet_write_rich_string(sheet, 0, 0, runs, nullptr);
    worksheet_write_string(sheet, 0, 1, "IVA", nullptr);
    workbook_add_worksheet(book, "Vacía");
  });
  EXPECT_EQ(ReadSheet(bytes, "Hoja1"), (Rows{{"Precio Final", "IVA"}}));
  // A sheet without cells gives no rows at all, not a single empty row.
  EXPECT_EQ(ReadSheet(bytes, "Vacía"), Rows{});
}

// A hand-written package with what libxlsxwriter never writes: absolute targets, no shared
// strings part, inline rich text, rows and cells without "r", error and string-formula cells, the
// 1904 date system, escaped control characters.
TEST(WorkbookTest, ReadsAHandWrittenPackage) {
  // The sheet1.xml part of the minimal package stays in the archive, but no relationship points to
  // it once the parts below are replaced. Reading data.xml therefore proves that the relationships
  // were followed.
  Entries entries = MinimalPackage("");
  SetPart(
      &entries, "_rels/.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/xl/workbook.xml"/>)"
      R"(</Relationships>)");
  // The sheet's only link to its part is r:id, rId7. The sheetId of 3 matches neither the sheet's
  // position nor a part name, so neither can serve to find the part.
  SetPart(
      &entries, "xl/workbook.xml",
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
      R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<workbookPr date1904="1"/><sheets><sheet name="Hoja" sheetId="3" r:id="rId7"/></sheets></workbook>)");
  // Both forms of target must resolve: the worksheet's starts at the package root, while
  // "styles.xml" is relative to the folder of the workbook and means xl/styles.xml.
  SetPart(
      &entries, "xl/_rels/workbook.xml.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/data.xml"/>)"
      R"(<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(</Relationships>)");
  // A cell's s attribute is a zero-based index into cellXfs, not a format id: s="1" leads to the
  // custom date format 164, and s="2" to the built-in format 2, which shows 1.5 as "1.50".
  SetPart(&entries, "xl/styles.xml",
          R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
          R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/></numFmts>)"
          R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="2"/></cellXfs>)"
          R"(</styleSheet>)");
  // Positions left out are counted on from the previous ones. The first two rows become 1 and 2,
  // r="4" leaves row 3 blank, and the last row becomes 5. In row 2 the cells start at B2 and jump
  // to E2, so A, C and D are filled with empty strings, while E4 has a style but no value and is
  // dropped from the end.
  SetPart(
      &entries, "xl/worksheets/data.xml",
      SheetXml(
          R"(<row><c t="inlineStr"><is><t>Referencia</t></is></c>)"
          R"(<c t="inlineStr"><is><r><t>Pre</t></r><r><rPr><b/></rPr><t>cio</t></r>)"
          R"(<rPh sb="0" eb="1"><t>ignored</t></rPh></is></c></row>)"
          R"(<row><c r="B2" s="2"><v>1.5</v></c><c r="E2" t="str"><f>A1</f><v>abc</v></c></row>)"
          R"(<row r="4"><c r="A4" t="e"><v>#N/A</v></c><c r="B4" t="b"><v>1</v></c>)"
          R"(<c r="C4" t="b"><v>0</v></c><c r="D4" s="1"><v>0</v></c><c r="E4" s="1"/></row>)"
          R"(<row><c t="inlineStr"><is><t xml:space="preserve"> a_x000D_b </t></is></c>)"
          R"(<c s="1"><v>43538.5</v></c><c t="d" s="1"><v>2023-03-15T12:00:00</v></c>)"
          R"(<c t="inlineStr"><is><t xml:space="preserve">  </t></is></c></row>)"));
  const std::string bytes = ZipOf(entries);
  // Dates count from 1904-01-01, so serial 0 is that day and 43538.5 is noon on 2023-03-15, whose
  // time the format hides. The ISO date cell must give the same text. The phonetic run in rPh is
  // left out of "Precio", _x000D_ becomes a carriage return, and a cell of two spaces is kept as a
  // value.
  EXPECT_EQ(ReadSheet(bytes, "Hoja"), (Rows{
                                          {"Referencia", "Precio"},
                                          {"", "1.50", "", "", "abc"},
                                          {},
                                          {"#N/A", "TRUE", "FALSE", "1904-01-01"},
                                          {" a\rb ", "2023-03-15", "2023-03-15", "  "},
                                      }));
}

// ASCII text as UTF-16LE with its byte order mark.
std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  // The braces append a list of two characters, so the zero byte is kept: '<' becomes 3C 00. This
  // holds for ASCII only, where the high byte is zero.
  for (char c : ascii) out += {c, '\0'};
  return out;
}

// Package shapes that must all read as the same one-cell sheet.
TEST(WorkbookTest, FindsTheSheetInEveryPackageShape) {
  const std::string cell = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>ok</t></is></c></row>)";
  // The strict form has its own relationship type, and the target must be normalized before the
  // lookup: ./worksheets/../worksheets/sheet1.xml under xl/ becomes xl/worksheets/sheet1.xml.
  const std::string strict_rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet" Target="./worksheets/../worksheets/sheet1.xml"/>)"
      R"(</Relationships>)";
  const struct {
    const char* name;
    // Edits a fresh minimal package. The indexes used below follow its order: 1 is _rels/.rels, 3
    // the workbook's relationships and 4 the sheet. With either relationships part gone, the sheet
    // must still be found. The sheet has no XML declaration, so in the UTF-16 case the byte order
    // mark is the only explicit sign of its encoding.
    std::function<void(Entries*)> change;
  } cases[] = {
      {"minimal", [](Entries*) {}},
      {"no package relationships", [](Entries* e) { e->erase(e->begin() + 1); }},
      {"no workbook relationships", [](Entries* e) { e->erase(e->begin() + 3); }},
      {"strict namespace and dot steps",
       [&](Entries* e) { SetPart(e, "xl/_rels/workbook.xml.rels", strict_rels); }},
      {"entry name in other letter case",
       [&](Entries* e) { (*e)[4].first = "xl/Worksheets/Sheet1.XML"; }},
      {"byte order mark", [&](Entries* e) { (*e)[4].second = "\xEF\xBB\xBF" + SheetXml(cell); }},
      {"UTF-16", [&](Entries* e) { (*e)[4].second = Utf16(SheetXml(cell)); }},
      {"namespace prefixes",
       [](Entries* e) {
         // Prefixes are free to choose, so a reader that looks for the literal names "sheet" or
         // "r:id" finds nothing here; only the namespaces and local names stay the same.
         SetPart(
             e, "xl/workbook.xml",
             R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
             R"( xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
             R"(<x:sheets><x:sheet name="Data" sheetId="1" rel:id="rId1"/></x:sheets></x:workbook>)");
         SetPart(
             e, "xl/worksheets/sheet1.xml",
             R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
             R"(<x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>ok</x:t></x:is>)"
             R"(</x:c></x:row></x:sheetData></x:worksheet>)");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one change cannot leak into the next.
    Entries entries = MinimalPackage(cell);
    c.change(&entries);
    EXPECT_EQ(ReadSheet(ZipOf(entries), "Data"), (Rows{{"ok"}}));
  }
}

// A sheet larger than the pieces it is inflated in: texts and numbers cut at piece boundaries
// must come back whole.
TEST(WorkbookTest, ReadsASheetLargerThanOnePiece) {
  std::string rows_xml;
  Rows expected;
  for (int row = 1; row <= 3000; ++row) {
    // The two-byte letters and the &amp; entity give a cut places to fall inside a character or an
    // entity, not just between words. The expected text below has the entity decoded to a plain &.
    const std::string name = fmt::format("Artículo número {} &amp; más", row);
    rows_xml += fmt::format(R"(<row r="{0}"><c r="A{0}" t="inlineStr"><is><t>{1}</t></is></c>)"
                            R"(<c r="B{0}"><v>{0}.25</v></c></row>)",
                            row, name);
    expected.push_back({fmt::format("Artículo número {} & más", row), fmt::format("{}.25", row)});
  }
  // Keeps the test meaningful if the rows are ever made fewer or shorter: the XML must exceed
  // 196608 bytes, three times 64 KiB.
  ASSERT_GT(rows_xml.size(), 3u * 64 * 1024);
  EXPECT_EQ(ReadSheet(ZipOf(MinimalPackage(rows_xml)), "Data"), expected);
}

TEST(WorkbookTest, SheetNamesFollowTheWorkbookOrder) {
  Entries entries = MinimalPackage(R"(<row><c t="inlineStr"><is><t>first part</t></is></c></row>)");
  SetPart(&entries, "xl/worksheets/sheet2.xml",
          SheetXml(R"(<row><c t="inlineStr"><is><t>second part</t></is></c></row>)"));
  // Every other order disagrees with the workbook's: Zeta comes first but leads through rId2 to
  // sheet2.xml, and Alfa through rId1 to sheet1.xml. Sorting by name, relationship id or part name
  // would swap the sheets.
  SetPart(
      &entries, "xl/workbook.xml",
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
      R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
      R"(<sheet name="Zeta" sheetId="1" r:id="rId2"/><sheet name="Alfa" sheetId="2" r:id="rId1"/>)"
      R"(</sheets></workbook>)");
  SetPart(
      &entries, "xl/_rels/workbook.xml.rels",
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)"
      R"(</Relationships>)");
  const std::string bytes = ZipOf(entries);
  Result<Workbook> book = Workbook::Open(bytes);
  ASSERT_TRUE(book.ok()) << book.error().text();
  EXPECT_EQ(book->SheetNames(), (std::vector<std::string>{"Zeta", "Alfa"}));
  EXPECT_EQ(ReadSheet(bytes, "Zeta"), (Rows{{"second part"}}));
  EXPECT_EQ(ReadSheet(bytes, "Alfa"), (Rows{{"first part"}}));
}

TEST(WorkbookTest, OpenFailsWithTheCause) {
  Entries no_workbook = MinimalPackage("");
  // Index 2 is xl/workbook.xml. The package relationships still point to it, so the target is
  // named but absent.
  no_workbook.erase(no_workbook.begin() + 2);
  Entries bad_workbook = MinimalPackage("");
  SetPart(&bad_workbook, "xl/workbook.xml", "<workbook><sheets>");
  Entries bad_strings = MinimalPackage("");
  // No relationship mentions this part, yet Open must read it under its usual name, and must
  // report its fault at once instead of waiting for a cell that uses it.
  SetPart(&bad_strings, "xl/sharedStrings.xml", "<sst><si><t>a</si></sst>");
  const struct {
    const char* name;
    std::string bytes;
    // {n} and {lib} mark the byte position and the library's own wording, which are matched by
    // IsLibraryText instead of being spelled out here.
    const char* error;
  } cases[] = {
      {"not a zip", "PK but not really", "not a zip archive: {lib}"},
      {"empty input", "", "not a zip archive: the file is empty"},
      {"no workbook part", ZipOf(no_workbook), "no workbook part (xl/workbook.xml is missing)"},
      {"malformed workbook", ZipOf(bad_workbook),
       "xl/workbook.xml: malformed XML at byte {n}: {lib}"},
      {"malformed shared strings", ZipOf(bad_strings),
       "xl/sharedStrings.xml: malformed XML at byte {n}: {lib}"},
  };
  for (const auto& c : cases) {
    Result<Workbook> book = Workbook::Open(c.bytes);
    ASSERT_FALSE(book.ok()) << c.name;
    EXPECT_THAT(book.error().text(), IsLibraryText(c.error)) << c.name;
  }
}

TEST(WorkbookTest, ReadRowsFailsWithTheCause) {
  std::string wide;
  // The inclusive bound makes 16385 cells, one more than the last column, XFD, which is number
  // 16384.
  for (int i = 0; i <= 16384; ++i) wide += "<c><v>1</v></c>";
  // The limits are tested one step past the edge: row 1048577 after 1048576, and column XFE after
  // XFD. In the last case the package has no shared strings part, which counts as zero strings, so
  // even index 0 is out of range.
  const struct {
    const char* name;
    std::string rows_xml;
    const char* sheet;
    const char* error;
  } cases[] = {
      {"unknown sheet", "", "Nope", "sheet \"Nope\" does not exist"},
      {"malformed sheet", "<row><c>", "Data",
       "xl/worksheets/sheet1.xml: malformed XML at byte {n}: {lib}"},
      {"row beyond the sheet", R"(<row r="1048577"><c><v>1</v></c></row>)", "Data",
       "xl/worksheets/sheet1.xml: row number \"1048577\" is invalid or beyond 1048576"},
      {"column beyond XFD", R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)", "Data",
       "xl/worksheets/sheet1.xml: row 1: cell reference \"XFE1\" is invalid or beyond XFD1048576"},
      {"too many cells without r", "<row>" + wide + "</row>", "Data",
       "xl/worksheets/sheet1.xml: row 1: more than 16384 columns"},
      {"shared string out of range", R"(<row r="2"><c r="C2" t="s"><v>0</v></c></row>)", "Data",
       "xl/worksheets/sheet1.xml: row 2 column 3: shared string 0 does not exist (0 strings)"},
  };
  for (const auto& c : cases) {
    const std::string bytes = ZipOf(MinimalPackage(c.rows_xml));
    Result<Workbook> book = Workbook::Open(bytes);
    // Open must succeed even for the malformed sheet: sheet XML is parsed only when its rows are
    // asked for.
    ASSERT_TRUE(book.ok()) << c.name << ": " << book.error().text();
    Result<Rows> rows = book->ReadRows(c.sheet);
    ASSERT_FALSE(rows.ok()) << c.name;
    EXPECT_THAT(rows.error().text(), IsLibraryText(c.error)) << c.name;
  }
}

TEST(WorkbookTest, RefusesDeepXmlInAnyEncoding) {
  std::string deep;
  // Each element is closed again below, so the XML is well formed and its depth alone can cause
  // the refusal: 300 levels, plus the five around them, against a limit of 256.
  for (int i = 0; i < 300; ++i) deep += "<x>";
  for (int i = 0; i < 300; ++i) deep += "</x>";
  const std::string sheet = SheetXml("<row><c><is>" + deep + "</is></c></row>");
  // The list holds its own copies and lives as long as the loop, so the reference stays valid.
  // Both encodings must give the same error, so the depth cannot be judged from the raw bytes as
  // if they were ASCII.
  for (const std::string& xml : {sheet, Utf16(sheet)}) {
    Entries entries = MinimalPackage("");
    SetPart(&entries, "xl/worksheets/sheet1.xml", xml);
    const std::string bytes = ZipOf(entries);
    Result<Workbook> book = Workbook::Open(bytes);
    ASSERT_TRUE(book.ok()) << book.error().text();
    Result<Rows> rows = book->ReadRows("Data");
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().text(), "xl/worksheets/sheet1.xml: XML nested deeper than 256 levels");
  }
}

TEST(WorkbookTest, MissingSheetPartFails) {
  Entries entries = MinimalPackage("");
  // Removes the sheet, which MinimalPackage lists last. The workbook and its relationships still
  // name it, so Open succeeds and the gap shows only on reading.
  entries.pop_back();
  const std::string bytes = ZipOf(entries);
  Result<Workbook> book = Workbook::Open(bytes);
  ASSERT_TRUE(book.ok()) << book.error().text();
  Result<Rows> rows = book->ReadRows("Data");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().text(), "zip entry xl/worksheets/sheet1.xml is missing");
}

TEST(WorkbookTest, RefusesRowsBeyondTheMemoryBudget) {
  // A few hundred bytes of XML that would need 1025 rows of 16384 cells: over 512 MiB, far over
  // the default limit.
  std::string rows_xml;
  // One cell in column XFD forces 16383 empty ones before it. With 32-byte strings a row takes 512
  // KiB, so the 64 MiB budget is used up after 128 rows, long before the 1025th.
  for (int row = 1; row <= 1025; ++row)
    rows_xml += fmt::format(R"(<row><c r="XFD{}"><v>1</v></c></row>)", row);
  const std::string bytes = ZipOf(MinimalPackage(rows_xml));
  Result<Workbook> book = Workbook::Open(bytes);
  ASSERT_TRUE(book.ok()) << book.error().text();
  Result<Rows> rows = book->ReadRows("Data");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().text(), "xl/worksheets/sheet1.xml: the rows would need more than 64 MiB");
}

// A shared strings part holding `items` (the XML of the <si> elements).
std::string SharedStringsXml(const std::string& items) {
  return R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + items +
         "</sst>";
}

// Every part is refused before it is inflated when its declared size is over the limit: the
// headers below claim sizes the small contents do not have, so inflating at all would fail
// differently. Parts read into a tree are held to 8 MiB even under a larger limit.
TEST(WorkbookTest, RefusesPartsDeclaredOverTheLimit) {
  const Limits standard;
  // Below 8 MiB the caller's limit decides even for the parts read into a tree: 4097 declared
  // bytes are refused against 4096.
  const Limits small{4096};
  const struct {
    const char* part;
    // Mostly one byte over the limit that applies, to pin the exact edge: 8388609 against 8 MiB
    // for styles, 67108865 against 64 MiB for the sheet.
    uint32_t declared;
    const Limits& limits;
    bool on_open;  // refused by Open, else by ReadRows
    const char* error;
  } cases[] = {
      {"xl/sharedStrings.xml", uint32_t{1} << 30, standard, true,
       "zip entry xl/sharedStrings.xml inflates to 1073741824 bytes, over the limit of "
       "67108864 bytes"},
      {"xl/styles.xml", (8 << 20) + 1, standard, true,
       "zip entry xl/styles.xml inflates to 8388609 bytes, over the limit of 8388608 bytes"},
      {"xl/workbook.xml", 4097, small, true,
       "zip entry xl/workbook.xml inflates to 4097 bytes, over the limit of 4096 bytes"},
      {"_rels/.rels", (8 << 20) + 1, standard, true,
       "zip entry _rels/.rels inflates to 8388609 bytes, over the limit of 8388608 bytes"},
      {"xl/_rels/workbook.xml.rels", 4097, small, true,
       "zip entry xl/_rels/workbook.xml.rels inflates to 4097 bytes, over the limit of 4096 "
       "bytes"},
      {"xl/worksheets/sheet1.xml", (64 << 20) + 1, standard, false,
       "zip entry xl/worksheets/sheet1.xml inflates to 67108865 bytes, over the limit of "
       "67108864 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    Entries entries = MinimalPackage(R"(<row><c t="s"><v>0</v></c></row>)");
    // The minimal package has neither this part nor the styles, so both are added here;
    // DeclareEntrySize expects to find the entry it is asked to patch.
    SetPart(&entries, "xl/sharedStrings.xml", SharedStringsXml("<si><t>a</t></si>"));
    SetPart(&entries, "xl/styles.xml", "<styleSheet/>");
    std::string bytes = ZipOf(entries);
    ASSERT_EQ(ReadSheet(bytes, "Data"), (Rows{{"a"}}));  // as written, the package reads
    // Must come after the check above, since it overwrites the size fields in both headers and the
    // package is no longer readable as it was.
    testing::DeclareEntrySize(&bytes, c.part, c.declared);
    Result<Workbook> book = Workbook::Open(bytes, c.limits);
    if (c.on_open) {
      ASSERT_FALSE(book.ok());
      EXPECT_EQ(book.error().text(), c.error);
      continue;
    }
    // Only the sheet case gets here: its declared size is not looked at until ReadRows, so Open
    // still succeeds.
    ASSERT_TRUE(book.ok()) << book.error().text();
    Result<Rows> rows = book->ReadRows("Data");
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().text(), c.error);
  }
}

// A workbook that is small and honest about its sizes, but whose strings or rows would need more
// memory than the limit.
TEST(WorkbookTest, RefusesStringsAndRowsBeyondTheLimit) {
  const Limits limits{1 << 20};
  // 300 KB of text, deflated to a few hundred bytes.
  const std::string big_item = "<si><t>" + std::string(300'000, 'x') + "</t></si>";
  const auto cells = [](int n) {
    std::string row = "<row>";
    for (int i = 0; i < n; ++i) row += R"(<c t="s"><v>0</v></c>)";
    return row + "</row>";
  };
  // The XML stays under 1 MiB, so the size check on the part passes and only the memory for the
  // strings can cause the refusal.
  std::string many_items;  // 150000 empty strings: 750 KB of XML, 4.8 MB of string slots
  for (int i = 0; i < 150'000; ++i) many_items += "<si/>";
  // In the first case the text alone is exactly 1 MiB and the tags around it add 93 bytes, giving
  // the 1048669 in the message. The size is the true one here, unlike in the test above.
  const struct {
    const char* name;
    std::string strings;
    std::string rows;
    const char* open_error;  // null: Open succeeds
    // Not consulted when open_error is set, because the loop moves on before reading rows.
    const char* rows_error;  // null: the rows read
  } cases[] = {
      {"one string inflating past the limit",
       SharedStringsXml("<si><t>" + std::string(1 << 20, 'x') + "</t></si>"), "",
       "zip entry xl/sharedStrings.xml inflates to 1048669 bytes, over the limit of 1048576 bytes",
       nullptr},
      {"many tiny strings", SharedStringsXml(many_items), "",
       "xl/sharedStrings.xml: the shared strings would need more than 1 MiB", nullptr},
      {"a large string in a few cells", SharedStringsXml(big_item), cells(3), nullptr, nullptr},
      {"a large string in many cells", SharedStringsXml(big_item), cells(4), nullptr,
       "xl/worksheets/sheet1.xml: the rows would need more than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries = MinimalPackage(c.rows);
    SetPart(&entries, "xl/sharedStrings.xml", c.strings);
    const std::string bytes = ZipOf(entries);
    // Shows that the archive itself is far below the limit, so a refusal must come from what its
    // contents expand to.
    ASSERT_LT(bytes.size(), 20'000u);
    Result<Workbook> book = Workbook::Open(bytes, limits);
    if (c.open_error != nullptr) {
      ASSERT_FALSE(book.ok());
      EXPECT_EQ(book.error().text(), c.open_error);
      continue;
    }
    ASSERT_TRUE(book.ok()) << book.error().text();
    Result<Rows> rows = book->ReadRows("Data");
    if (c.rows_error != nullptr) {
      ASSERT_FALSE(rows.ok());
      EXPECT_EQ(rows.error().text(), c.rows_error);
    } else {
      ASSERT_TRUE(rows.ok()) << rows.error().text();
      // Each cell holds the full text, so a shared string used three times is returned three
      // times.
      EXPECT_EQ(*rows, Rows(1, std::vector<std::string>(3, std::string(300'000, 'x'))));
    }
  }
}

}  // namespace
}  // namespace tr::xlsx
