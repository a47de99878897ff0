#include "importers/pdf/pdf_parse.h"

#include <utility>

#include "importers/pdf/delivery_note.h"
#include "importers/pdf/page_pictures.h"
#include "importers/pdf/page_texts.h"
#include "importers/pdf/pdf_document.h"
#include "log/process_log.h"

namespace tr {

Status ParseDeliveryNote(std::string_view pdf_bytes, const RowSink& sink, int max_pages) {
  Result<PdfDocument> doc = PdfDocument::Open(pdf_bytes);
  if (!doc.ok()) return Errorf("创建PDF读取器失败: {}", doc.error());
  int pages = doc->PageCount();
  if (pages > max_pages) return Errorf("获取PDF页数失败: {} 页，超过上限 {} 页", pages, max_pages);
  plog::Printf("PDF共有 {} 页", pages);

  std::vector<Result<std::string>> texts = ExtractPageTexts(*doc, pdf_bytes);
  size_t count = 0;
  for (int number = 1; number <= pages; ++number) {
    plog::Printf("正在处理第 {} 页", number);
    Result<PdfPage> page = doc->Page(number);
    if (!page.ok()) return Errorf("获取第 {} 页失败: {}", number, page.error());
    const Result<std::string>& text = texts[static_cast<size_t>(number - 1)];
    if (!text.ok()) {
      return Errorf("解析第 {} 页文本失败: {}", number, Errorf("提取文本失败: {}", text.error()));
    }
    std::vector<ExcelData> page_rows = ParsePageText(*text, number - 1);
    if (Status s = ProcessImages(*page, page_rows); !s.ok()) {
      plog::Printf("处理第 {} 页图片时出现警告: {}", number, s.error());
    }
    for (const ExcelData& row : page_rows) sink(row);
    count += page_rows.size();
  }
  plog::Printf("PDF解析完成，共解析 {} 条记录", count);
  return Ok();
}

Result<std::vector<ExcelData>> ParseDeliveryNote(std::string_view pdf_bytes, int max_pages) {
  std::vector<ExcelData> rows;
  Status read = ParseDeliveryNote(
      pdf_bytes, [&rows](const ExcelData& row) { rows.push_back(row); }, max_pages);
  if (!read.ok()) return std::move(read).error();
  return rows;
}

}  // namespace tr
