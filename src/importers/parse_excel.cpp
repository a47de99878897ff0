// ParseExcel: the spreadsheet supplier's invoice. The document address names the invoice file in
// its "file" parameter; the workbook itself is fetched from the supplier's file store and its
// first sheet read as a table with a header row.
#include <iterator>
#include <map>

#include "importers/fetch/http_get.h"
#include "importers/html/web_address.h"
#include "importers/import_parsers.h"
#include "importers/xlsx/workbook.h"
#include "log/process_log.h"
#include "records/record_text.h"
#include "util/text.h"

namespace tr {
namespace {

using HeaderMap = std::map<std::string, size_t, std::less<>>;

// Trimmed header text -> column; the right-most of equal headers wins.
HeaderMap BuildHeaderMap(const std::vector<std::string>& header) {
  HeaderMap map;
  for (size_t i = 0; i < header.size(); ++i) map[std::string(TrimSpace(header[i]))] = i;
  return map;
}

// Where the header is not found.
constexpr size_t kNoColumn = static_cast<size_t>(-1);

// The column of a header, or kNoColumn.
size_t ColumnOf(const HeaderMap& headers, std::string_view name) {
  auto it = headers.find(name);
  return it == headers.end() ? kNoColumn : it->second;
}

// The trimmed cell of a column; empty when the header was not found or the row is short.
std::string getColumnValue(const std::vector<std::string>& row, size_t column) {
  if (column == kNoColumn || column >= row.size()) return "";
  return std::string(TrimSpace(row[column]));
}

// Header text -> the staged row's field it fills.
struct ColumnField {
  std::string_view header;
  std::string ExcelData::*field;
};

constexpr ColumnField kColumns[] = {
    {"Referencia", &ExcelData::UserCode},
    {"Código", &ExcelData::Barcode},
    {"Articulo", &ExcelData::ProductName},
    {"Nombre2", &ExcelData::ProductName2},
    {"Lote", &ExcelData::Lote},
    {"Cantidad", &ExcelData::Quantity},
    {"Precio", &ExcelData::UnitPrice},
    {"Dto%", &ExcelData::Discount},
    {"IVA", &ExcelData::Tax},
    {"Precio Final", &ExcelData::FinalPrice},
    {"Subtotal", &ExcelData::SubTotal},
};

}  // namespace

Status ParseExcel(const ImportSettings& settings, const std::string& url, const RowSink& sink) {
  auto address = ParseWebAddress(url);
  if (!address.ok()) return Errorf("解析URL失败: {}", address.error());
  std::string file = FirstQueryValue(address->raw_query, "file");
  if (file.empty()) return Error("file 参数为空");

  std::string download = settings.spreadsheet_storage_base + "/" + file + ".xlsx";
  plog::Printf("开始下载Excel文件: {}", download);
  auto fetched = HttpGet(download, settings.document_fetch);
  if (!fetched.ok()) return Errorf("下载Excel文件失败: {}", fetched.error());
  if (fetched->status != 200) {
    return Errorf("下载Excel文件失败，HTTP状态码: {}", fetched->status);
  }

  auto workbook =
      xlsx::Workbook::Open(fetched->body, {.inflated_bytes = settings.max_inflated_bytes});
  if (!workbook.ok()) return Errorf("打开Excel文件失败: {}", workbook.error());
  const auto& sheets = workbook->SheetNames();
  auto rows = workbook->ReadRows(sheets.empty() ? "" : sheets.front());
  if (!rows.ok()) return Errorf("读取Excel工作表失败: {}", rows.error());
  if (rows->empty()) return Error("Excel文件无数据");

  // The headers are looked up once; every row takes its cells from the same columns.
  const HeaderMap headers = BuildHeaderMap(rows->front());
  size_t columns[std::size(kColumns)];
  for (size_t k = 0; k < std::size(kColumns); ++k)
    columns[k] = ColumnOf(headers, kColumns[k].header);
  size_t count = 0;
  for (size_t i = 1; i < rows->size(); ++i) {
    const std::vector<std::string>& row = (*rows)[i];
    if (row.empty()) continue;
    ExcelData data;
    for (size_t k = 0; k < std::size(kColumns); ++k) {
      data.*kColumns[k].field = getColumnValue(row, columns[k]);
    }
    plog::Printf("解析到一条数据: {}", RecordPlusV(data));
    sink(data);
    ++count;
  }
  plog::Printf("Excel解析完成，共解析 {} 条记录", count);
  return Ok();
}

}  // namespace tr
