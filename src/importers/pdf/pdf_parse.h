// ParseDeliveryNote: the PDF supplier's delivery note, already downloaded, read into staged rows.
//
// Opens the document, then for every page in order extracts its text, reads the page's rows
// with the delivery-note line grammar (delivery_note.h) and runs the picture step
// (page_pictures.h). Writes its progress to the process log: "PDF共有 N 页", "正在处理第 N 页"
// per page, the picture step's lines, and "PDF解析完成，共解析 N 条记录" at the end.
//
// Fails when the bytes are no readable PDF ("创建PDF读取器失败: <cause>"), the document has more
// pages than `max_pages` ("获取PDF页数失败: <count> 页，超过上限 <max> 页"), a page cannot be read
// ("获取第 N 页失败: <cause>") or its text cannot be extracted ("解析第 N 页文本失败: 提取文本失败:
// <cause>"). Malformed input never crashes. Thread-safe: each call works on its own document.
#pragma once

#include <string_view>
#include <vector>

#include "records/excel_data.h"
#include "util/result.h"

namespace tr {

// Pages a delivery note may have unless the caller says otherwise: every page's text is held
// until the note is read, so a document of endless empty pages must not be read at all.
inline constexpr int kMaxPdfPages = 1000;

// Hands the rows to `sink` page by page, as each page is read (so a long note is never held
// whole); on failure the rows of the pages before the failing one have been handed on.
Status ParseDeliveryNote(std::string_view pdf_bytes, const RowSink& sink,
                         int max_pages = kMaxPdfPages);

// The same, collected: no rows at all on failure.
Result<std::vector<ExcelData>> ParseDeliveryNote(std::string_view pdf_bytes,
                                                 int max_pages = kMaxPdfPages);

}  // namespace tr
