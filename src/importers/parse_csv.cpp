// ParseCsvWithImages: the CSV supplier's order export (GBK), and on request the article pictures
// from the supplier's order page, saved as JPEG files named after the barcodes. Everything about
// pictures is best effort: only the CSV download, its status and its header record fail the parse.
#include <filesystem>

#include "importers/csv/order_rows.h"
#include "importers/fetch/http_get.h"
#include "importers/fetch/http_stream.h"
#include "importers/html/picture_match.h"
#include "importers/html/scrape.h"
#include "importers/html/web_address.h"
#include "importers/import_parsers.h"
#include "importers/picture/picture_file.h"
#include "importers/picture/save_pictures.h"
#include "log/process_log.h"

namespace tr {
namespace {

constexpr char kPictureDir[] = "./images";

// The picture items of the order page.
Result<std::vector<ExcelData>> scrapeImages(const ImportSettings& settings,
                                            const std::string& page_url) {
  if (auto parsed = ParseWebAddress(page_url); !parsed.ok()) {
    plog::Printf("scrapeImages Parse scanUrl:{} error,err:{}", page_url, parsed.error());
    return std::move(parsed).error();
  }
  auto page = HttpGet(page_url, settings.document_fetch);
  if (!page.ok()) {
    plog::Printf("scrapeImages Get scanUrl:{} error,err:{}", page_url, page.error());
    return std::move(page).error();
  }
  return ScrapePictureItems(page_url, page->body);
}

// Starts a download for every row whose codes match a picture item, naming the row's picture
// file at once, and waits for all of them. Fails when the batch is refused whole.
Status saveImages(const ImportSettings& settings, std::vector<ExcelData>& rows,
                  const std::vector<ExcelData>& items) {
  plog::Printf("开始保存图片...");
  std::error_code ec;
  std::filesystem::create_directories(kPictureDir, ec);
  if (ec) {
    plog::Printf("警告: 创建图片目录失败: mkdir {}: {}", kPictureDir, ec.message());
    return Ok();
  }
  std::vector<PictureJob> jobs;
  for (const PictureMatch& m : MatchPictures(rows, items)) {
    jobs.push_back({.url = m.url, .barcode = rows[m.row].Barcode});
    rows[m.row].ImgPath = PictureFileName(rows[m.row].Barcode);
  }
  Status saved =
      SavePictures(jobs, kPictureDir, settings.pictures, [&jobs](size_t i, const Status& outcome) {
        if (outcome.ok()) {
          plog::Printf("成功保存图片: {}", jobs[i].barcode);
        } else {
          plog::Printf("保存图片失败: {}, 错误: {}", jobs[i].barcode, outcome.error());
        }
      });
  if (!saved) return Errorf("保存图片失败: {}", saved.error());
  plog::Printf("图片保存完成");
  return Ok();
}

}  // namespace

Status ParseCsvWithImages(const ImportSettings& settings, const std::string& url,
                          const std::string& scan_url, const std::string& is_save_image,
                          const RowSink& sink) {
  plog::Printf("开始解析CSV文件: {}", url);
  // The body is decoded as it downloads: an order export can be tens of megabytes.
  auto stream = HttpBodyStream::Open(url, settings.document_fetch);
  if (!stream.ok()) return Errorf("下载CSV文件失败: {}", stream.error());
  if ((*stream)->status() != 200) return Errorf("HTTP请求失败，状态码: {}", (*stream)->status());
  ByteSource body = [s = stream->get()] { return s->Next(); };
  if (scan_url.empty() || is_save_image != "true") return ReadOrderRows(body, sink);

  // The pictures name the rows' picture files, so the rows are held until they are saved.
  auto rows = ReadOrderRows(body);
  if (!rows.ok()) return std::move(rows).error();
  plog::Printf("开始爬取网页图片: {}", scan_url);
  auto items = scrapeImages(settings, scan_url);
  if (items.ok()) {
    if (Status saved = saveImages(settings, *rows, *items); !saved) return saved;
  } else {
    plog::Printf("警告: 爬取图片失败: {}", items.error());
  }
  for (const ExcelData& row : *rows) sink(row);
  return Ok();
}

}  // namespace tr
