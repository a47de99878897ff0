// ParsePdfByImg: the PDF supplier's delivery note, fetched from its address. Whatever body comes
// back is taken as the document, whatever the status: an error page then fails as an unreadable
// PDF.
#include "importers/fetch/http_get.h"
#include "importers/import_parsers.h"
#include "importers/pdf/pdf_parse.h"
#include "log/process_log.h"

namespace tr {

Status ParsePdfByImg(const ImportSettings& settings, const std::string& url, const RowSink& sink) {
  plog::Printf("开始解析PDF文件: {}", url);
  auto fetched = HttpGet(url, settings.document_fetch);
  if (!fetched.ok()) return Errorf("下载PDF文件失败: {}", fetched.error());
  return ParseDeliveryNote(fetched->body, sink, settings.max_pdf_pages);
}

}  // namespace tr
