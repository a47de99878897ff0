// The /returnGoods routes: creating return documents, listing them, the approval flag and line
// editing, all or nothing.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "log/process_log.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Exercises return documents from creation through flagging and line editing, over HTTP, then
// reads headers, lines and stock straight from the database. The fixture stores two products
// before each test, and the requests refer to them by id, bar code or user code. Submitting a
// return changes the stock, while adding, changing or deleting lines afterwards must leave it
// alone and bring the header's total back in step with the lines. Refused requests are checked by
// comparing a snapshot of the database taken before with one taken after.
class ReturnsTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A skip raised in the base SetUp does not leave this function by itself, so the inserts below
    // must be held back here.
    if (IsSkipped()) return;
    Products cup;
    cup.UserCode = "U1";
    cup.BarCode = "B1";
    cup.ProductName = "Taza";
    cup.UnitsInStock = 10;
    // The product's price and height are copied to return lines as PriceSale and Height, apart
    // from the price the request gives.
    cup.UnitPrice = 3;
    cup.Tax = 21;
    cup.Height = 12;
    cup_ = shop().Insert(cup);
    Products pen;
    pen.UserCode = "U2";
    pen.BarCode = "B2";
    pen.ProductName = "Boli";
    pen.UnitsInStock = 5;
    pen_ = shop().Insert(pen);
  }
  // The company id goes in as JSON text, so a test can pass something that is not a number. The
  // items are comma-separated objects, and an empty string gives an empty list.
  testing::RawResponse Submit(const std::string& items, const std::string& empresa = "7") {
    return shop().Post("/returnGoods/submitReturnGoods",
                       R"({"empresaId":")" + empresa + R"(","articuloList":[)" + items + "]}");
  }
  // These routes read form fields rather than JSON, hence the explicit content type.
  testing::RawResponse Form(std::string_view route, std::string_view body) {
    return testing::Send(shop().port(), "POST", std::string("/returnGoods/") + std::string(route),
                         body, {{"Content-Type", "application/x-www-form-urlencoded"}});
  }
  // Reads the row afresh, because cup_ and pen_ keep the stock they had at setup.
  double Stock(const Products& p) {
    return shop()
        .Read<Products>("SELECT * FROM Products WHERE ProductID = ?", {p.ProductId})
        .UnitsInStock;
  }
  Purchase Document(int64_t order_id) {
    return shop().Read<Purchase>("SELECT * FROM Purchase WHERE OrderID = ?", {order_id});
  }
  // Ordered by ID so that tests can address lines by position, in the order they were stored.
  std::vector<PurchaseDetails> Lines(int64_t order_id) {
    return *db::QueryRecords<PurchaseDetails>(
        shop().pool(), "SELECT * FROM [Purchase Details] WHERE OrderID = ? ORDER BY ID",
        {order_id});
  }
  // Works out the total a return's header should carry. A positive sum is turned negative, so one
  // line of 12 at price 1 gives -12, while a sum already below zero is kept.
  double LinesTotal(int64_t order_id) {
    double sum = 0;
    for (const PurchaseDetails& l : Lines(order_id)) sum += l.Quantity * l.UnitPrice;
    return sum > 0 ? -sum : sum;
  }
  int64_t NewestOrder() {
    return shop().pool().Query("SELECT MAX(OrderID) FROM Purchase")->values[0][0].int_value();
  }

  Products cup_, pen_;
};

TEST_P(ReturnsTest, SubmitNumbersTheDocumentAndLowersTheStock) {
  // An empty table: the first return is OrderID 1 and its lines carry it.
  ASSERT_EQ(Submit(R"({"amount":-1,"precio":2,"type":1,"value":"B1"})").status, 200);
  EXPECT_EQ(NewestOrder(), 1);
  EXPECT_EQ(Lines(1).size(), 1u);
  // With no earlier number to follow, the first document gets 0, not 1.
  EXPECT_EQ(Document(1).AlbaranId, 0);

  // The two numbers are set apart on purpose: the next return must be order 42 with note 18, each
  // one above the latest.
  Purchase latest;
  latest.OrderId = 41;
  latest.AlbaranId = 17;
  latest.SubTotal = 5;
  shop().Insert(latest);
  plog::Capture capture;
  // Four ways to name an item: by product id with type 0, by bar code with type 1, as a free item
  // with value "0", where even type 7 passes, and by a bar code nobody has, which is still kept as
  // a line with ProductId 0. The total is -3 - 1.5 - 4 - 1 = -9.5.
  auto r = Submit(R"({"amount":-2,"precio":1.5,"type":0,"value":")" +
                      std::to_string(cup_.ProductId) + R"("},)" +
                      R"({"amount":-1,"precio":1.5,"type":1,"value":"B1"},)"
                      R"({"amount":-1,"precio":4,"type":7,"value":"0","nombre":"Caja"},)"
                      R"({"amount":-1,"precio":1,"type":1,"value":"nadie"})",
                  "abc");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"data":"","message":"退货单创建成功"})");
  Purchase doc = Document(42);
  EXPECT_EQ(doc.AlbaranId, 18);
  EXPECT_EQ(doc.SubTotal, -9.5);
  EXPECT_EQ(doc.Cash, -9.5);
  EXPECT_EQ(doc.Paid, -9.5);
  EXPECT_EQ(doc.Status, "已结账");
  EXPECT_EQ(doc.PayMode, "Dinero");
  EXPECT_EQ(doc.ShipAddress, "pda");
  EXPECT_EQ(doc.ExchangeRate, 8);
  // The company "abc" is not a number, so the supplier becomes 0 and the text survives in the
  // remark.
  EXPECT_EQ(doc.SupplierId, 0);
  EXPECT_EQ(doc.Remark, "企业ID: abc");
  EXPECT_EQ(doc.OrderDate, doc.ShippedDate);
  std::vector<PurchaseDetails> lines = Lines(42);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Quantity, -2);
  EXPECT_EQ(lines[0].UnitPrice, 1.5);
  // The line keeps both prices: 1.5 from the request and 3 from the product.
  EXPECT_EQ(lines[0].PriceSale, 3);
  EXPECT_EQ(lines[0].Height, 12);
  EXPECT_EQ(lines[0].Fjson, "");
  EXPECT_EQ(lines[2].ProductName, "Caja");
  EXPECT_EQ(lines[2].UserCode, "0");
  EXPECT_EQ(lines[3].ProductId, 0);
  EXPECT_EQ(Stock(cup_), 10 - 1 - 2 - 1);  // the second item starts from the first one's stock
  EXPECT_TRUE(capture.Has("处理商品: ProductID=" + std::to_string(cup_.ProductId) +
                          ", 名称=Taza, 数量=-2.000, 单价=1.5000, 小计=-3.0000"));
  // The count of four includes the free item and the unknown one.
  EXPECT_TRUE(capture.Has("退货单创建成功: ReturnOrderId=42, 总金额=-9.5000, 处理商品数量=4"));

  // An empty list is accepted and gives a document with no value.
  ASSERT_EQ(Submit("", "7").status, 200);
  EXPECT_EQ(Document(43).SubTotal, 0);
  EXPECT_EQ(Document(43).SupplierId, 7);
}

TEST_P(ReturnsTest, SubmitRefusalsLeaveEverythingAsItWas) {
  // Put ahead of each bad item so that the refusal comes after a valid one, whose line and stock
  // change must not remain.
  const std::string good = R"({"amount":-1,"precio":1,"type":1,"value":"B1"},)";
  // An amount of 0 is refused, since a return has to be below zero. A null list and an empty
  // company id are refused as well, although an empty list is fine. An empty answer here means
  // that just the start of the body is compared.
  const struct {
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {R"({"empresaId":"7","articuloList":[)" + good + R"({"amount":0,"type":1,"value":"B2"}]})",
       400, R"({"code":400,"message":"退货数量必须为负数"})"},
      {R"({"empresaId":"7","articuloList":[)" + good + R"({"amount":-1,"type":3,"value":"B2"}]})",
       400, R"({"code":400,"message":"无效的商品类型"})"},
      {R"({"empresaId":"7","articuloList":[)" + good + R"({"amount":-1,"type":0,"value":"12a"}]})",
       400, R"({"code":400,"message":"商品ID格式错误: 12a"})"},
      {R"({"empresaId":"7","articuloList":null})", 400, ""},
      {R"({"empresaId":"","articuloList":[]})", 400, ""},
  };
  const std::string before = shop().Snapshot();
  for (const auto& c : cases) {
    auto r = shop().Post("/returnGoods/submitReturnGoods", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (!c.answer.empty()) {
      EXPECT_EQ(r.body, c.answer) << c.body;
    } else {
      EXPECT_TRUE(r.body.starts_with(R"({"code":400,"message":"请求参数错误: Key: ')")) << r.body;
    }
    EXPECT_EQ(shop().Snapshot(), before) << c.body;
  }
}

TEST_P(ReturnsTest, ConcurrentSubmissionsGetTheirOwnNumbers) {
  Purchase numbered;
  numbered.AlbaranId = 5;
  numbered = shop().Insert(numbered);
  std::vector<int> statuses(10);
  std::vector<std::thread> desks;
  for (size_t i = 0; i < statuses.size(); ++i) {
    // Each thread writes its own element of a vector that is not resized, so no lock is needed.
    // The index is captured by value because the loop goes on changing it.
    desks.emplace_back([&, i] {
      statuses[i] = Submit(R"({"amount":-1,"precio":1,"type":1,"value":"B2"},)"
                           R"({"amount":-1,"precio":1,"type":0,"value":"0","nombre":"x"})")
                        .status;
    });
  }
  for (std::thread& t : desks) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 10);
  auto headers = db::QueryRecords<Purchase>(shop().pool(), "SELECT * FROM Purchase");
  ASSERT_TRUE(headers.ok());
  std::set<int64_t> albaranes;
  for (const Purchase& h : *headers) {
    // The row inserted as the starting number is no return and has no lines.
    if (h.OrderId == numbered.OrderId) continue;
    albaranes.insert(*h.AlbaranId);
    EXPECT_EQ(Lines(h.OrderId).size(), 2u) << h.OrderId;
  }
  EXPECT_EQ(headers->size(), 11u);
  // Ten different numbers with 6 as the lowest and 15 as the highest leave no room for a duplicate
  // or a gap.
  EXPECT_EQ(albaranes.size(), 10u);
  EXPECT_EQ(*albaranes.begin(), 6);
  EXPECT_EQ(*albaranes.rbegin(), 15);
  // Ten returns of one pen take 5 down to -5, so stock may go below zero. The free item in each
  // request affects no product.
  EXPECT_EQ(Stock(pen_), -5);
}

TEST_P(ReturnsTest, ListingsAndTheApprovalFlag) {
  Suppliers acme;
  acme.CompanyName = "Acme";
  acme = shop().Insert(acme);
  ASSERT_EQ(
      Submit(R"({"amount":-1,"precio":1,"type":1,"value":"B1"})", std::to_string(acme.SupplierId))
          .status,
      200);
  ASSERT_EQ(Submit(R"({"amount":-1,"precio":1,"type":1,"value":"B2"})").status, 200);
  // Settled like a return but with a positive total, so it must stay out of the list and out of
  // reach of the flag route.
  Purchase ordinary;
  ordinary.Status = "已结账";
  ordinary.SubTotal = 10;
  ordinary = shop().Insert(ordinary);

  // A flag of -1 means no filter, which is why documents that were never flagged appear as well.
  auto all = Form("listReturnGoods", "Bloqueado=-1");
  EXPECT_EQ(all.status, 200);
  EXPECT_TRUE(testing::InOrder(all.body, {R"({"orderId":2,)", R"({"orderId":1,)"}));
  EXPECT_EQ(all.body.find(R"("orderId":3,)"), std::string::npos);
  EXPECT_NE(all.body.find(R"("supplierCompanyName":"Acme")"), std::string::npos);
  // For orderId, -1 is no wildcard: it is looked up as it stands and finds nothing.
  EXPECT_EQ(Form("listReturnGoods", "orderId=-1").body,
            R"({"code":200,"data":null,"message":"获取退货单列表成功"})");
  EXPECT_EQ(Form("listReturnGoods", "supplierId=x").status, 500);

  // The flag: "1" alone sets 1; anything else 0; never flagged documents match neither.
  EXPECT_EQ(Form("listReturnGoods", "Bloqueado=0").body,
            R"({"code":200,"data":null,"message":"获取退货单列表成功"})");
  EXPECT_EQ(Form("bloqueado", "documentoNo=1&bloqueado=1").body,
            R"({"code":200,"data":"","message":"成功更新退货单审核状态"})");
  EXPECT_EQ(Form("bloqueado", "documentoNo=2&bloqueado=true").status, 200);
  EXPECT_EQ(Document(1).Bloqueado, 1);
  EXPECT_EQ(Document(2).Bloqueado, 0);
  // Document 2 was given 0 by the value "true" and now matches, while document 1 carries 1 and
  // does not.
  auto flagged = Form("listReturnGoods", "Bloqueado=0");
  EXPECT_NE(flagged.body.find(R"({"orderId":2,)"), std::string::npos);
  EXPECT_EQ(flagged.body.find(R"({"orderId":1,)"), std::string::npos);
  EXPECT_EQ(
      Form("bloqueado", "documentoNo=" + std::to_string(ordinary.OrderId) + "&bloqueado=1").body,
      R"({"code":404,"message":"退货单不存在"})");
  // The refused request must not leave even a 0 behind.
  EXPECT_EQ(Document(ordinary.OrderId).Bloqueado, std::nullopt);
  EXPECT_EQ(Form("bloqueado", "bloqueado=1").body,
            R"({"code":400,"message":"退货单号参数不能为空"})");

  plog::Capture capture;
  // The -1 adds no condition, so the logged query text names the order number alone.
  auto lines = shop().Get("/returnGoods/listReturnedArticulos?documentoNo=1&bloqueado=-1");
  EXPECT_NE(lines.body.find(R"("barcode":"B1")"), std::string::npos) << lines.body;
  EXPECT_EQ(lines.body.find(R"("barcode":"B2")"), std::string::npos) << lines.body;
  EXPECT_TRUE(capture.Has("成功获取退货单商品列表，查询条件: 订单号:1, 共 1 条记录"));
  auto every = shop().Get("/returnGoods/listReturnedArticulos");
  EXPECT_TRUE(capture.Has("成功获取退货单商品列表，查询条件: 全部, 共 2 条记录"));
  EXPECT_EQ(shop().Get("/returnGoods/listReturnedArticulos?bloqueado=1&supplierId=99").body,
            R"({"code":200,"data":null,"message":"获取退货单商品列表成功"})");
}

TEST_P(ReturnsTest, AddedLinesMergeAndTheTotalFollowsTheLines) {
  ASSERT_EQ(Submit(R"({"amount":-2,"precio":5,"type":1,"value":"B1"})").status, 200);
  // Taken after the submission, which has already lowered the stock; the edits below are measured
  // against this value.
  const double stock = Stock(cup_);
  const std::string add = "/returnGoods/addReturnedArticulo?documentoNo=1";
  // Type 0 on this route looks up the user code, whereas submitting reads it as a product id. U1
  // is the product already on the document through B1, at the same price, so the three additions
  // join that line: -2 - 3 = -5, worth -25.
  for (int i = 0; i < 3; ++i) {
    auto r =
        shop().Post(add, R"({"articuloList":[{"amount":-1,"precio":5,"type":0,"value":"U1"}]})");
    EXPECT_EQ(r.body, R"({"code":200,"data":"成功添加商品到退货单","message":""})");
  }
  std::vector<PurchaseDetails> lines = Lines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Quantity, -5);
  EXPECT_EQ(Document(1).SubTotal, -25);
  EXPECT_EQ(Document(1).Cash, -25);
  EXPECT_EQ(Document(1).Paid, -25);

  // Two desks adding to one document at once: both lines count, and the total matches them.
  std::thread a([&] {
    shop().Post(add, R"({"articuloList":[{"amount":-1,"precio":2,"type":1,"value":"B2"}]})");
  });
  std::thread b([&] {
    // A positive amount is accepted when adding, unlike when submitting.
    shop().Post(add,
                R"({"articuloList":[{"amount":4,"precio":2,"type":0,"value":"0","nombre":"x"}]})");
  });
  a.join();
  b.join();
  EXPECT_EQ(Lines(1).size(), 3u);
  // Compared with the stored lines and not with a fixed figure, so the check holds whichever
  // thread came first.
  EXPECT_EQ(Document(1).SubTotal, LinesTotal(1));
  EXPECT_EQ(Stock(cup_), stock);  // editing never touches the stock

  const std::string before = shop().Snapshot();
  // The first case has a valid item before an unknown one, and neither may be stored; this route
  // refuses an unknown product that submitting would keep. The cases with an empty object as body
  // show that the document number is checked before the list.
  const struct {
    std::string target, body, answer;
  } refused[] = {
      {add,
       R"({"articuloList":[{"amount":-1,"precio":1,"type":0,"value":"U2"},)"
       R"({"amount":-1,"precio":1,"type":0,"value":"nadie"}]})",
       R"({"code":400,"message":"无效的商品"})"},
      {add, R"({"articuloList":[{"amount":-1,"type":5,"value":"U2"}]})",
       R"({"code":400,"message":"无效的商品类型"})"},
      {"/returnGoods/addReturnedArticulo", "{}",
       R"({"code":400,"message":"退货单号参数不能为空"})"},
      {"/returnGoods/addReturnedArticulo?documentoNo=99", "{}",
       R"({"code":404,"message":"退货单不存在"})"},
      {"/returnGoods/addReturnedArticulo?documentoNo=x", "{}",
       R"({"code":404,"message":"退货单不存在"})"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(shop().Post(c.target, c.body).body, c.answer) << c.target << " " << c.body;
    EXPECT_EQ(shop().Snapshot(), before) << c.body;
  }
}

TEST_P(ReturnsTest, DeleteAndUpdateLines) {
  ASSERT_EQ(Submit(R"({"amount":-2,"precio":5,"type":1,"value":"B1"},)"
                   R"({"amount":-1,"precio":3,"type":1,"value":"0","nombre":"caja"},)"
                   R"({"amount":-1,"precio":1,"type":1,"value":"0","nombre":"caja"})")
                .status,
            200);
  const double stock = Stock(cup_);
  plog::Capture capture;
  // Code 0 stands for free items, so the name picks the lines. Both "caja" lines go despite their
  // different prices: -3 - 1 = -4 is removed from -14, leaving -10.
  EXPECT_EQ(Form("deleteReturnedArticulo", "documentoNo=1&code=0&nombre=caja").body,
            R"({"code":200,"data":"","message":"成功删除退货单商品"})");
  EXPECT_TRUE(capture.Has(
      "成功删除退货单商品: documentoNo=1, 删除商品数量=2, 删除金额=-4.00, 剩余金额=-10.00"));
  EXPECT_EQ(Document(1).SubTotal, -10);

  // The cases run in order on one line, and each refusal must leave the values of the last
  // success. Minus signs are dropped before the amount is read, so "-2" is stored as 2 and "1-2"
  // as 12. Hexadecimal notation and a decimal comma are refused. U2 is a known product without a
  // line here, while ZZ is no product at all, and the two get different messages.
  const struct {
    std::string body;
    std::string answer;
    double quantity, price;
  } updates[] = {
      {"documentoNo=1&code=B1&amount=-2&precio=4",
       R"({"code":200,"data":"","message":"成功修改退货单商品信息"})", 2, 4},
      {"documentoNo=1&code=U1&amount=1-2&precio=1",
       R"({"code":200,"data":"","message":"成功修改退货单商品信息"})", 12, 1},
      {"documentoNo=1&code=U1&amount=0x1p3&precio=1",
       R"({"code":400,"message":"数量参数格式错误"})", 12, 1},
      {"documentoNo=1&code=U1&amount=1&precio=1,5", R"({"code":400,"message":"进价参数格式错误"})",
       12, 1},
      {"documentoNo=1&code=U2&amount=1&precio=1",
       R"({"code":404,"message":"退货单中不存在该商品"})", 12, 1},
      {"documentoNo=1&code=ZZ&amount=1&precio=1", R"({"code":404,"message":"商品不存在: ZZ"})", 12,
       1},
      {"documentoNo=1&code=U1&precio=1", R"({"code":400,"message":"商品数量参数不能为空"})", 12, 1},
  };
  for (const auto& u : updates) {
    EXPECT_EQ(Form("updateReturnedArticulo", u.body).body, u.answer) << u.body;
    PurchaseDetails line = Lines(1).at(0);
    EXPECT_EQ(line.Quantity, u.quantity) << u.body;
    EXPECT_EQ(line.UnitPrice, u.price) << u.body;
  }
  Purchase doc = Document(1);
  // The line now holds a positive 12 at price 1, but the document's total stays negative.
  EXPECT_EQ(doc.SubTotal, -12);
  EXPECT_EQ(doc.Amount, -12);
  EXPECT_EQ(doc.AccountPayable, -12);

  // Multipart works as the URL-encoded form does; deleting the last line leaves 0.
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"documentoNo\"\r\n\r\n1\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"code\"\r\n\r\nB1\r\n--XyZ--\r\n";
  auto deleted = testing::Send(shop().port(), "POST", "/returnGoods/deleteReturnedArticulo",
                               multipart, {{"Content-Type", "multipart/form-data; boundary=XyZ"}});
  EXPECT_EQ(deleted.body, R"({"code":200,"data":"","message":"成功删除退货单商品"})");
  EXPECT_EQ(Document(1).SubTotal, 0);
  EXPECT_EQ(Document(1).Cash, 0);
  // Deleting a line resets SubTotal and Cash, while Amount keeps what the last update wrote.
  EXPECT_EQ(Document(1).Amount, -12);
  EXPECT_EQ(Form("deleteReturnedArticulo", "documentoNo=1&code=B1").body,
            R"({"code":404,"message":"未找到要删除的商品"})");
  // All free items share code 0, so without a name there is nothing to tell them apart.
  EXPECT_EQ(Form("deleteReturnedArticulo", "documentoNo=1&code=0").body,
            R"({"code":400,"message":"当code为0时需要提供商品名称name"})");
  EXPECT_EQ(Form("deleteReturnedArticulo", "documentoNo=1").body,
            R"({"code":400,"message":"商品ID或商品名称至少需要提供一个"})");
  // Neither the updates nor the deletions gave anything back to the stock or took from it.
  EXPECT_EQ(Stock(cup_), stock);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReturnsTest,
                         ::testing::Values("sqlite", "sqlite-1", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr
