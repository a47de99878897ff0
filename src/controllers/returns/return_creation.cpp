// Creating a return document (ReturnController::SubmitReturnGoods) and the product lookup by code
// the line-editing routes use.
#include <limits>

#include "controllers/documents.h"
#include "controllers/envelope.h"
#include "controllers/product_lookup.h"
#include "controllers/returns/return_controller.h"
#include "controllers/returns/return_documents.h"
#include "db/pool.h"
#include "db/record_io.h"
#include "db/transaction.h"
#include "json/bind.h"
#include "log/process_log.h"
#include "records/requests.h"
#include "util/numbers.h"

namespace tr {
namespace {

// empresaId as the supplier's number: 0 when it is not a base-10 integer, the nearest 64-bit
// limit when it is one beyond them.
int64_t SupplierNumber(const std::string& text) {
  // The second parse below is reached only when this one yields no number.
  if (auto n = ParseInt64(text)) return *n;
  std::string why;
  // The text is parsed again just to learn the reason, because the first call gives no cause. The
  // comparison depends on the exact wording "value out of range"; with other wording an overflow
  // would come back as 0.
  ParseInt64(text, &why);
  if (why != "value out of range") return 0;
  // The sign picks the limit: "99999999999999999999" gives 9223372036854775807, the same digits
  // after "-" give the 64-bit minimum, and "abc" has already returned 0.
  return text.starts_with('-') ? std::numeric_limits<int64_t>::min()
                               : std::numeric_limits<int64_t>::max();
}

// Fills the header in memory and leaves the insert to the caller. Status together with a SubTotal
// of zero or less is what kReturnDocumentCondition selects on, so a change to either here would
// hide new returns from the line-editing routes.
Purchase ReturnHeader(const SubmitReturnGoodsRequest& req, int64_t order_id, int64_t albaran_id,
                      double total, const DateTime& now) {
  Purchase p;
  p.OrderId = order_id;
  p.SupplierId = SupplierNumber(req.EmpresaId);
  // The employee field takes the supplier's number as well, including the 0 that stands for an
  // unreadable empresaId.
  p.EmployeeId = p.SupplierId;
  p.AlbaranId = albaran_id;
  p.SubTotal = total;
  // Both payment fields repeat the signed total, so for a return of -7.50 they hold -7.50 too.
  p.Cash = p.Paid = total;
  p.Status = "已结账";
  p.Final = "1";
  p.PayMode = "Dinero";
  p.ShipAddress = "pda";
  p.ExchangeRate = 8;
  p.OrderType = 0;
  // Keeps the text as it was sent, which still shows the caller's value when SupplierNumber turned
  // it into 0 or a limit.
  p.Remark = "企业ID: " + req.EmpresaId;
  p.OrderDate = p.RequiredDate = p.ShippedDate = now;
  return p;
}

}  // namespace

std::unique_ptr<ReturnController> NewReturnController(std::shared_ptr<db::Pool> db) {
  plog::Printf("创建退货单实例");
  return std::make_unique<ReturnController>(std::move(db));
}

// Bar code comes first, so a value that is one product's bar code and another's user code resolves
// to the first of these products.
Result<Products> findProductByValue(db::Executor& ex, const std::string& value) {
  auto by_bar = ProductBy(ex, ProductKey::kBarCode, {value});
  // An ID of 0 counts as no product, the same as a failed lookup, and the search goes on to the
  // user code.
  if (by_bar.ok() && by_bar->ProductId != 0) {
    plog::Printf("通过BarCode找到商品: BarCode={}, ProductID={}, 名称={}", value, by_bar->ProductId,
                 by_bar->ProductName);
    return by_bar;
  }
  auto by_user = ProductBy(ex, ProductKey::kUserCode, {value});
  if (by_user.ok() && by_user->ProductId != 0) {
    plog::Printf("通过UserCode找到商品: UserCode={}, ProductID={}, 名称={}", value,
                 by_user->ProductId, by_user->ProductName);
    return by_user;
  }
  plog::Printf("错误: 商品不存在, 查询值={} (已尝试ProductID、BarCode、UserCode)", value);
  // The caller gets this fixed error whether nothing matched or a lookup failed; the underlying
  // cause is not passed on.
  return Error("record not found");
}

// Takes the new keys, then checks and inserts each line while lowering its product's stock, and
// inserts the header last. Any refusal on the way returns before Commit, so lines and stock
// changes of earlier items go with it.
void ReturnController::SubmitReturnGoods(http::Context& c) {
  plog::Printf("=== 处理退货单请求 ===");
  SubmitReturnGoodsRequest req;
  if (Status s = json::BindBody(c.body(), &req); !s.ok()) {
    plog::Printf("错误: 请求参数解析失败: {}", s.error());
    return Respond(c, 400, {.code = 400, .message = "请求参数错误: " + s.error().text()});
  }
  // Everything below runs in one transaction; leaving early rolls it back.
  auto tx = db::Transaction::Begin(*db_);
  if (!tx.ok()) {
    plog::Printf("错误: 开启事务失败: {}", tx.error());
    return Respond(c, 500, {.code = 500, .message = "开启事务失败"});
  }
  // Read once, so the three dates of the header are identical.
  const DateTime now = LocalNow();
  // Both the order key and the albaran number are derived from this one row, read inside the
  // transaction that later inserts them.
  auto newest = LockNewestDocument(*tx);
  if (!newest.ok()) return Respond(c, 400, {.code = 500, .message = newest.error().text()});
  const int64_t latest = newest->albaran_id.value_or(0);
  // Numbering continues only from a positive number: after 41 comes 42, while a newest document
  // with 0 or no number gives 0 again.
  const int64_t albaran_id = latest > 0 ? latest + 1 : 0;
  // The header's key is given here so that the lines can carry it before the header exists; on
  // an empty table the first return is 1.
  const int64_t order_id = newest->order_id + 1;

  double total = 0;
  for (const ArticuloItem& item : *req.ArticuloList) {
    // Zero is refused along with positive amounts, since the sign is what makes the line a return
    // and lowers the stock.
    if (item.Amount >= 0) {
      plog::Printf("错误: 退货数量必须为负数, 商品: {}, 数量: {:.3f}", item.Nombre, item.Amount);
      return Respond(c, 400, {.code = 400, .message = "退货数量必须为负数"});
    }
    // The value "0" marks a line without a catalogue product: its Type is not looked at, and no
    // stock is touched.
    const bool free_text = item.Value == "0";
    Result<Products> product = FreeTextProduct(item.Nombre);
    // Type 0 means the product's numeric ID here, whereas AddReturnedArticulo reads type 0 as a
    // user code.
    if (!free_text && item.Type == 0) {
      auto id = ParseInt64(item.Value);
      if (!id) {
        std::string why;
        ParseInt64(item.Value, &why);
        plog::Printf(
            "错误: 商品ID格式错误, ProductID={}, 错误: strconv.ParseInt: parsing \"{}\": {}",
            item.Value, item.Value, why);
        return Respond(c, 400, {.code = 400, .message = "商品ID格式错误: " + item.Value});
      }
      product = ProductBy(*tx, ProductKey::kProductId, {*id});
    } else if (!free_text && item.Type == 1) {
      product = ProductBy(*tx, ProductKey::kBarCode, {item.Value});
    } else if (!free_text) {
      plog::Printf("错误: 无效的商品类型, type={}", item.Type);
      return Respond(c, 400, {.code = 400, .message = "无效的商品类型"});
    }
    if (!product.ok()) {
      plog::Printf("错误: err:{}", product.error());
      return Respond(c, 400, {.code = 400, .message = product.error().text()});
    }
    // The amount is negative, so -3 at 2.50 adds -7.50 to the total.
    const double sub_total = item.Amount * item.Precio;
    total += sub_total;
    PurchaseDetails line = ReturnLine(*product, order_id, item.Amount, item.Precio);
    if (Status s = db::InsertRecord(*tx, &line); !s.ok()) {
      plog::Printf("错误: 创建退货明细失败: {}", s.error());
      return Respond(c, 500, {.code = 500, .message = "创建退货明细失败"});
    }
    // The negative amount is added: a stock of 10 with an amount of -3 is written as 7. The
    // statement writes the computed result, not a difference, so it relies on the product having
    // been read in this transaction.
    if (!free_text) {
      // The stock as read inside this transaction, so a second item of one product starts from
      // the stock the first one left.
      auto lowered = tx->Execute("UPDATE Products SET UnitsInStock = ? WHERE ProductID = ?",
                                 {product->UnitsInStock + item.Amount, product->ProductId});
      if (!lowered.ok()) {
        plog::Printf("错误: 更新商品库存失败: {}", lowered.error());
        return Respond(c, 500, {.code = 500, .message = "更新商品库存失败"});
      }
    }
    plog::Printf("处理商品: ProductID={}, 名称={}, 数量={:.3f}, 单价={:.4f}, 小计={:.4f}",
                 product->ProductId, product->ProductName, item.Amount, item.Precio, sub_total);
  }

  // The header can be built only now, because its total is the sum over the lines already
  // inserted.
  Purchase header = ReturnHeader(req, order_id, albaran_id, total, now);
  if (Status s = db::InsertRecord(*tx, &header); !s.ok()) {
    plog::Printf("错误: 创建退货订单失败: {}", s.error());
    return Respond(c, 500, {.code = 500, .message = "创建退货订单失败"});
  }
  if (Status s = tx->Commit(); !s.ok()) {
    plog::Printf("错误: 提交事务失败: {}", s.error());
    return Respond(c, 500, {.code = 500, .message = "提交事务失败"});
  }
  // The count is of request items, so one product sent twice counts as two.
  plog::Printf("退货单创建成功: ReturnOrderId={}, 总金额={:.4f}, 处理商品数量={}", order_id, total,
               req.ArticuloList->size());
  Respond(c, 200, {.code = 200, .message = "退货单创建成功", .data = TextData("")});
}

}  // namespace tr
