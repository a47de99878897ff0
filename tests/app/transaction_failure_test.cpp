// The routes that write several rows in one transaction, failing part-way: after their first
// write (a trigger fails the insert of a purchase line, or ends the whole transaction with it) or
// at the very end (the commit fails). Either way every table is left as it was and the route gives
// its own failure answer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <fmt/format.h>

#include "db/sqlite/sqlite_connection.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// kLineEndsTransaction: the line's insert fails and the database rolls back the whole transaction
// with it (SQLite: RAISE(ROLLBACK); on SQL Server an error in a trigger always does).
enum class Fault { kLineInsert, kLineEndsTransaction, kCommit };

struct Case {
  const char* name;
  Fault fault;
  const char* target;
  const char* body;
  int status;
  const char* answer;
};

constexpr const char* kImportRows =
    R"([{"userCode":"A1","barcode":"841","productName":"Taza","quantity":"3","unitPrice":"1.25",)"
    R"("pricePurchase":"2","subTotal":"3","discount":"0","tax":"10"},)"
    R"({"userCode":"N1","barcode":"999","productName":"Nuevo","quantity":"1","unitPrice":"1",)"
    R"("pricePurchase":"2","subTotal":"1","discount":"0","tax":"10"}])";

const Case kCases[] = {
    {"StockTakeLine", Fault::kLineInsert, "/inventory/updateProductAndInsertPurchase",
     R"({"productId":"A1","unitsInStock":"7"})", 500,
     R"({"code":500,"message":"更新商品库存失败"})"},
    {"StockTakeLineEnds", Fault::kLineEndsTransaction, "/inventory/updateProductAndInsertPurchase",
     R"({"productId":"A1","unitsInStock":"7"})", 500,
     R"({"code":500,"message":"更新商品库存失败"})"},
    {"StockTakeCommit", Fault::kCommit, "/inventory/updateProductAndInsertPurchase",
     R"({"productId":"A1","unitsInStock":"7"})", 500,
     R"({"code":500,"message":"更新商品库存失败"})"},
    {"ImportLine", Fault::kLineInsert, "/scan/insertExcelData?supplierId=4&categoryID=2&proType=1",
     kImportRows, 500, R"({"code":500,"message":"解析失败"})"},
    {"ImportLineEnds", Fault::kLineEndsTransaction,
     "/scan/insertExcelData?supplierId=4&categoryID=2&proType=1", kImportRows, 500,
     R"({"code":500,"message":"解析失败"})"},
    {"ImportCommit", Fault::kCommit, "/scan/insertExcelData?supplierId=4&categoryID=2&proType=1",
     kImportRows, 500, R"({"code":500,"message":"提交事务失败"})"},
    {"ReturnLine", Fault::kLineInsert, "/returnGoods/submitReturnGoods",
     R"({"empresaId":"7","articuloList":[{"amount":-1,"precio":2,"type":1,"value":"841"}]})", 500,
     R"({"code":500,"message":"创建退货明细失败"})"},
    {"ReturnLineEnds", Fault::kLineEndsTransaction, "/returnGoods/submitReturnGoods",
     R"({"empresaId":"7","articuloList":[{"amount":-1,"precio":2,"type":1,"value":"841"}]})", 500,
     R"({"code":500,"message":"创建退货明细失败"})"},
    {"ReturnCommit", Fault::kCommit, "/returnGoods/submitReturnGoods",
     R"({"empresaId":"7","articuloList":[{"amount":-1,"precio":2,"type":1,"value":"841"}]})", 500,
     R"({"code":500,"message":"提交事务失败"})"},
    {"ReturnEditLine", Fault::kLineInsert, "/returnGoods/addReturnedArticulo?documentoNo={R}",
     R"({"articuloList":[{"amount":-1,"precio":5,"type":0,"value":"A1"}]})", 500,
     R"({"code":500,"message":"创建商品明细失败"})"},
    {"ReturnEditCommit", Fault::kCommit, "/returnGoods/addReturnedArticulo?documentoNo={R}",
     R"({"articuloList":[{"amount":-1,"precio":5,"type":0,"value":"A1"}]})", 500,
     R"({"code":500,"message":"提交事务失败"})"},
    {"StockBatchCommit", Fault::kCommit, "/purchaseDetails/batchUpdateStockAndSubTotal",
     R"([{"productId":"{P}","unitsInStock":"5","orderId":"{O}","subTotal":"250"}])", 500,
     R"({"code":500,"message":"提交事务失败: planted fault: the commit failed"})"},
    {"PriceBatchCommit", Fault::kCommit, "/purchaseDetails/updateUnitPriceShenHeBatch",
     R"([{"productId":"{P}","unitPrice":"4"}])", 500,
     R"({"code":500,"message":"提交事务失败：planted fault: the commit failed"})"},
};

// A product (A1, its ProductID is {P} in a case), a purchase with one line of it ({O}) and an
// empty return document ({R}).
class TransactionFailureTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped()) return;
    Products cup;
    cup.UserCode = "A1";
    cup.BarCode = "841";
    cup.ProductName = "Taza";
    cup.UnitsInStock = 10;
    cup.PricePurchase = 1.5;
    cup.UnitPrice = 3;
    cup = shop().Insert(cup);
    keys_["{P}"] = cup.ProductId;
    Purchase order;
    order.AlbaranId = 5;
    order.SubTotal = 100;
    order = shop().Insert(order);
    keys_["{O}"] = order.OrderId;
    PurchaseDetails line;
    line.OrderId = order.OrderId;
    line.ProductId = cup.ProductId;
    line.UserCode = "A1";
    line.Quantity = 2;
    line.UnitPrice = 1.5;
    shop().Insert(line);
    Purchase return_document;
    return_document.AlbaranId = 6;
    return_document.Status = "已结账";
    return_document.SubTotal = 0;
    keys_["{R}"] = shop().Insert(return_document).OrderId;
  }
  void TearDown() override {
    if (!IsSkipped()) (void)Ddl("DROP TRIGGER IF EXISTS planted_line_fault");
  }

  // Runs a statement that changes the schema. On SQLite through a new connection: a connection of
  // the pool may hold the statement prepared from the schema as it was (a DROP ... IF EXISTS
  // prepared while there was nothing to drop does nothing, and counts as not writing).
  Result<int64_t> Ddl(const std::string& sql) {
    if (OnSqlServer()) return shop().pool().Execute(sql);
    auto conn = db::OpenSqlite(shop().dir().File("shop.db"));
    if (!conn.ok()) return std::move(conn).error();
    return (*conn)->Execute(sql);
  }

  // `text` with the keys of the rows made in SetUp in place of their names.
  std::string WithKeys(std::string text) const {
    for (const auto& [name, key] : keys_) {
      for (size_t at; (at = text.find(name)) != std::string::npos;) {
        text.replace(at, name.size(), std::to_string(key));
      }
    }
    return text;
  }

  void Plant(Fault fault) {
    if (fault == Fault::kCommit) {
      shop().faults().failing_commits = 1;
      return;
    }
    const std::string trigger =
        OnSqlServer() ? "CREATE TRIGGER planted_line_fault ON [Purchase Details] AFTER INSERT AS "
                        "THROW 50000, 'planted fault', 1;"
                      : fmt::format(
                            "CREATE TRIGGER planted_line_fault BEFORE INSERT ON [Purchase Details] "
                            "BEGIN SELECT RAISE({}, 'planted fault'); END",
                            fault == Fault::kLineEndsTransaction ? "ROLLBACK" : "ABORT");
    auto made = Ddl(trigger);
    ASSERT_TRUE(made.ok()) << made.error().text();
  }

  std::map<std::string, int64_t> keys_;
};

TEST_P(TransactionFailureTest, LeavesEveryTableAsItWas) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string before = shop().Snapshot();
    Plant(c.fault);
    auto r = shop().Post(WithKeys(c.target), WithKeys(c.body));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.answer);
    EXPECT_EQ(shop().faults().failing_commits, 0);  // the planted commit failure was met
    auto dropped = Ddl("DROP TRIGGER IF EXISTS planted_line_fault");
    EXPECT_TRUE(dropped.ok()) << dropped.error().text();
    EXPECT_EQ(shop().Snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, TransactionFailureTest,
                         ::testing::Values("sqlite", "sqlite-1", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr
