#include "controllers/imports/scan_controller.h"

#include "controllers/envelope.h"
#include "controllers/imports/import_commit.h"
#include "db/transaction.h"
#include "log/process_log.h"
#include "records/requests.h"
#include "url/query.h"

namespace tr {

// No supplier document a shop receives has more rows than this; the cap bounds what one request's
// rows cost (a row's record takes about 400 bytes whatever its JSON holds, `{}` included).
constexpr size_t kMaxImportRows = 200'000;

ScanController::ScanController(std::shared_ptr<db::Pool> db, SupplierParsers parsers)
    : db_(std::move(db)), parsers_(std::move(parsers)) {}

std::unique_ptr<ScanController> NewScanController(std::shared_ptr<db::Pool> db,
                                                  SupplierParsers parsers) {
  plog::Printf("创建扫描控制器实例");
  return std::make_unique<ScanController>(std::move(db), std::move(parsers));
}

const SupplierParser* ScanController::ParserFor(const std::string& address) const {
  for (const SupplierParser& parser : parsers_) {
    if (address.find(parser.marker) != std::string::npos) return &parser;
  }
  return nullptr;
}

bool ScanController::ReadsDocument(const http::Request& request) const {
  auto address = url::FirstValue(url::ParseQuery(request.raw_query), "url");
  if (!address || address->empty()) return false;
  auto decoded = url::QueryUnescape(*address);
  return decoded.ok() && ParserFor(*decoded) != nullptr;
}

void ScanController::GetExcelData(http::Context& c) {
  plog::Printf("=== 处理获取Excel数据请求 ===");
  std::string url = c.Query("url");
  std::string scan_url = c.Query("scanUrl");
  std::string is_save_image = c.Query("isSaveImage");
  plog::Printf("接收Excel数据请求参数: url={}, scanUrl={}", url, scan_url);
  if (url.empty()) {
    plog::Printf("错误: URL参数为空");
    return Respond(c, 400, {.code = 400, .message = "URL参数不能为空"});
  }

  // The address arrives encoded twice, so that its own query survives the request's query.
  plog::Printf("正在解码URL参数...");
  auto decoded = url::QueryUnescape(url);
  if (!decoded.ok()) return Respond(c, 400, ErrorAnswer(400, "URL解码失败", decoded.error()));
  plog::Printf("URL解码成功: {}", *decoded);
  ImportRequest request{.url = std::move(decoded).value(), .is_save_image = is_save_image};
  if (!scan_url.empty()) {
    plog::Printf("正在解码扫描URL参数...");
    auto page = url::QueryUnescape(scan_url);
    if (!page.ok()) return Respond(c, 400, ErrorAnswer(400, "扫描URL解码失败", page.error()));
    plog::Printf("扫描URL解码成功: {}", *page);
    request.scan_url = std::move(page).value();
  }

  plog::Printf("开始解析Excel数据...");
  // Rows go into the answer as they are read; a failed parse drops the answer begun so far.
  ListAnswer<ExcelData> answer(200);
  RowSink add = [&answer](const ExcelData& row) { answer.Add(row); };
  if (const SupplierParser* parser = ParserFor(request.url)) {
    plog::Printf("{}", parser->detected_line);
    if (Status parsed = parser->parse(request, add); !parsed) {
      // The cause goes to the log only (the client is told no more than "解析异常"), so that a
      // refused document can be explained.
      plog::Printf("错误: 解析异常: {}", parsed.error());
      return Respond(c, 200, {.code = 500, .message = "解析异常"});
    }
  }
  plog::Printf("Excel数据解析完成，共解析 {} 条记录", answer.count());
  answer.Send(c, 200, "解析成功");
}

void ScanController::InsertExcelData(http::Context& c) {
  std::vector<ExcelDataRequest> rows;
  if (Status s = BindListBody(c, &rows, kMaxImportRows); !s.ok()) {
    plog::Printf("错误: Excel数据请求参数绑定失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误"});
  }
  plog::Printf("接收Excel数据插入请求，数据条数: {}", rows.size());
  const CommitOptions options = ReadCommitOptions(c);
  plog::Printf("开始数据库事务...");
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) return Respond(c, 500, ErrorAnswer(500, "开启事务失败", tx.error()));
  const std::optional<CommitFailure> failed = options.is_only_update_price
                                                  ? UpdateSalePrices(*tx, options, rows)
                                                  : CommitPurchase(*tx, options, rows);
  if (!failed) return Respond(c, 200, {.code = 200, .message = "解析成功"});
  // The answer to each failure, in the order of CommitFailure.
  struct FailureAnswer {
    CommitFailure failure;
    int status;
    int64_t code;
    const char* message;
  };
  static constexpr FailureAnswer kFailureAnswers[] = {
      {CommitFailure::kCommit, 500, 500, "提交事务失败"},
      {CommitFailure::kNumbering, 500, 500, "获取采购单失败"},
      {CommitFailure::kHeaderInsert, 500, 500, "创建采购单失败"},
      {CommitFailure::kProductSave, 500, 500, "保存商品失败"},
      {CommitFailure::kTooManyMatches, 500, 601, "重复率过高，已终止，建议电脑输入"},
      {CommitFailure::kRow, 500, 500, "解析失败"},
  };
  static_assert(
      std::size(kFailureAnswers) == static_cast<size_t>(CommitFailure::kRow) + 1 &&
          [] {
            for (size_t i = 0; i < std::size(kFailureAnswers); ++i) {
              if (static_cast<size_t>(kFailureAnswers[i].failure) != i) return false;
            }
            return true;
          }(),
      "one row per failure, in the order of CommitFailure");
  const FailureAnswer& a = kFailureAnswers[static_cast<size_t>(*failed)];
  Respond(c, a.status, {.code = a.code, .message = a.message});
}

}  // namespace tr
