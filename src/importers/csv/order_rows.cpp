#include "importers/csv/order_rows.h"

#include <string>

#include "importers/csv/csv_reader.h"
#include "importers/csv/gbk_decoder.h"
#include "importers/csv/go_quote.h"
#include "importers/csv/text_read_ahead.h"
#include "log/process_log.h"
#include "util/numbers.h"

namespace tr {
namespace {

constexpr size_t kFieldsNeeded = 12;

// A text source that decodes the document's GBK bytes as the reader asks for them.
TextPull DecodingPull(const ByteSource& source, GbkDecoder* decoder) {
  return [&source, decoder, ended = false](std::string* out) mutable -> Result<bool> {
    if (ended) return false;
    Result<std::string_view> piece = source();
    if (!piece.ok()) return std::move(piece).error();
    if (piece->empty()) {
      decoder->Finish(out);
      ended = true;
      return false;
    }
    decoder->Feed(*piece, out);
    return true;
  };
}

// The field read as a real; on failure writes the warning that starts with `what` and gives 0.
double NumberOrZero(std::string_view field, std::string_view what) {
  std::string why;
  std::optional<double> v = ParseReal(field, &why);
  if (v) return *v;
  std::string cause = fmt::format("strconv.ParseFloat: parsing {}: {}", GoQuote(field), why);
  plog::Printf("警告: 解析{}失败: {}, 错误: {}", what, field, cause);
  return 0;
}

// Fills *row from the record, reusing the texts' storage of the previous row.
void RowFromRecord(const CsvRecord& record, ExcelData* row) {
  row->UserCode = record[6];
  row->Barcode = record[7];
  row->ProductName = record[8];
  double quantity = NumberOrZero(record[9], "数量");
  double unit_price = NumberOrZero(record[10], "单价");
  double discount = NumberOrZero(record[11], "折扣");
  double final_price = (100 - discount) / 100 * unit_price;
  row->Quantity = FormatFixed(quantity, 0);
  row->UnitPrice = FormatFixed(unit_price, 2);
  row->Discount = FormatFixed(discount, 0);
  row->FinalPrice = FormatFixed(final_price, 2);
  row->SubTotal = FormatFixed(quantity * final_price, 2);
}

}  // namespace

Status ReadOrderRows(const ByteSource& source, const RowSink& sink) {
  Result<GbkDecoder> decoder = GbkDecoder::Open();
  if (!decoder.ok()) return std::move(decoder).error();
  // The source is read and decoded on a thread of its own from here on, a few pieces ahead.
  TextReadAhead ahead(DecodingPull(source, &*decoder));
  CsvReader reader([&ahead](std::string* out) { return ahead.Pull(out); });
  CsvRecord record;
  std::string error;

  switch (reader.Read(&record, &error)) {
    case CsvReader::Outcome::kRecord:
      break;
    case CsvReader::Outcome::kEnd:
      return Error("读取CSV标题行失败: EOF");
    case CsvReader::Outcome::kBadRecord:
    case CsvReader::Outcome::kFailed:
      return Errorf("读取CSV标题行失败: {}", error);
  }

  ExcelData row;
  size_t count = 0;
  for (;;) {
    CsvReader::Outcome got = reader.Read(&record, &error);
    if (got == CsvReader::Outcome::kEnd) break;
    if (got == CsvReader::Outcome::kFailed) return Errorf("下载CSV文件失败: {}", error);
    if (got == CsvReader::Outcome::kBadRecord) {
      plog::Printf("警告: 读取CSV行失败: {}", error);
      continue;
    }
    if (record.size() < kFieldsNeeded) {
      plog::Printf("警告: CSV行列数不足，跳过: {}", record.ToStrings());
      continue;
    }
    RowFromRecord(record, &row);
    sink(row);
    ++count;
  }

  plog::Printf("CSV解析完成，共解析 {} 条记录", count);
  plog::Printf("跳过翻译处理（需要集成腾讯云翻译服务）");
  return Ok();
}

Result<std::vector<ExcelData>> ReadOrderRows(const ByteSource& source) {
  std::vector<ExcelData> rows;
  Status read = ReadOrderRows(source, [&rows](const ExcelData& row) { rows.push_back(row); });
  if (!read.ok()) return std::move(read).error();
  return rows;
}

Result<std::vector<ExcelData>> ReadOrderRows(std::string_view body) {
  return ReadOrderRows(SourceFromBytes(body));
}

}  // namespace tr
