// ReadOrderRows: reads the order export of the CSV supplier (GBK text, one order line per record
// after a header record) into staged rows.
//
// Columns 7 to 12 of each record give UserCode, Barcode and ProductName as written, then
// Quantity (no decimals), UnitPrice (two decimals) and Discount in percent (no decimals).
// FinalPrice = (100 - discount) / 100 * unit price and SubTotal = quantity * that final price
// (unrounded) are written with two decimals. A number that does not parse counts as 0.
//
// Process log lines: a warning for each unreadable record, each record of fewer than 12 fields
// and each number that does not parse (these records or values are skipped), then the count of
// rows and the note that article names are not translated.
//
// Fails with "读取CSV标题行失败: <cause>" when the header record cannot be read ("EOF" for an
// empty document), and with "下载CSV文件失败: <cause>" when the source fails part way. Thread-safe
// (no shared state). The source is read and decoded on a thread of its own (TextReadAhead), a few
// pieces ahead of the parsing; the rows and the log lines come from the calling thread.
#pragma once

#include <string_view>
#include <vector>

#include "importers/csv/byte_source.h"
#include "records/excel_data.h"
#include "util/result.h"

namespace tr {

// Hands each row to `sink` as soon as its record is read.
Status ReadOrderRows(const ByteSource& source, const RowSink& sink);

// The rows collected, from a source or from a body held in memory.
Result<std::vector<ExcelData>> ReadOrderRows(const ByteSource& source);
Result<std::vector<ExcelData>> ReadOrderRows(std::string_view body);

}  // namespace tr
