// The /purchase routes on a real SQLite database over HTTP.
#include <gtest/gtest.h>

#include "log/process_log.h"
#include "records/tables.h"
#include "service_fixture.h"

namespace tr {
namespace {

// Sends HTTP requests to the purchase routes and checks each answer's status and JSON text, and in
// places the captured process log and the rows left in the database. Rows are put in through the
// fixture's helpers, and changes are read back with plain SQL, so a route's own answer is not the
// proof of what it stored. The tests start from empty tables and depend on that: the listing test
// expects a failure before its first insert. Two different numbers identify a purchase here:
// reading goes by the delivery note number, while updating and deleting go by OrderId.
bool Contains(const std::string& body, std::string_view piece) {
  return body.find(piece) != std::string::npos;
}

class PurchaseRoutesTest : public testing::ServiceTest {
 protected:
  // Leaves OrderId unset, so callers must take the key from the returned record. A cash of nullopt
  // stores no value, which is not the same as 0. The fixed remark lets later tests show that an
  // update left it alone.
  Purchase Header(int64_t albaran, std::optional<double> cash, double sub_total,
                  std::optional<int64_t> supplier = std::nullopt) {
    Purchase p;
    p.AlbaranId = albaran;
    p.Cash = cash;
    p.SubTotal = sub_total;
    p.SupplierId = supplier;
    p.Remark = "nota";
    return shop().Insert(p);
  }
  // Reads without joining the suppliers, so the name is filled with an empty literal to suit the
  // record type. When no row matches, the returned record has OrderId 0, which the delete test
  // uses as its sign of absence.
  PurchaseWithSupplier Stored(int64_t order_id) {
    return shop().Read<PurchaseWithSupplier>(
        "SELECT p.*, '' AS SupplierCompanyName FROM Purchase p WHERE OrderID = ?", {order_id});
  }
};

TEST_P(PurchaseRoutesTest, GetByOrderIdReadsTheDeliveryNoteNumber) {
  Suppliers acme;
  acme.CompanyName = "Acme & Co";
  acme = shop().Insert(acme);
  Header(1, 5, 10);
  // The 12 is the delivery note number, and the path /purchase/12 must find this row by it. The
  // generated OrderId is checked separately in the body.
  Purchase twelve = Header(12, 5, 30, acme.SupplierId);
  Header(13, 5, 40, 999);  // a supplier that does not exist

  plog::Capture capture;
  auto r = shop().Get("/purchase/12");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.starts_with(R"({"code":200,"data":{"orderId":)" +
                                 std::to_string(twelve.OrderId) + R"(,"supplierId":)"))
      << r.body;
  EXPECT_TRUE(Contains(r.body, R"("supplierCompanyName":"Acme \u0026 Co","bloqueado":null},)"
                               R"("message":"获取订单成功"})"))
      << r.body;
  EXPECT_TRUE(Contains(r.body, R"("taxInclude":true,)")) << r.body;
  // Compares the whole list, so an extra, missing or reordered log line fails too.
  EXPECT_EQ(testing::HandlerLines(capture.Messages(), "=== 处理根据订单ID获取采购单请求 ==="),
            (std::vector<std::string>{"=== 处理根据订单ID获取采购单请求 ===", "获取订单ID参数: 12",
                                      "查询订单ID: 12", "成功获取订单: OrderID=12"}));

  // A plus sign in a path is not a space, so +12 parses as the number 12.
  EXPECT_TRUE(Contains(shop().Get("/purchase/+12").body, R"("albaranId":12,)"));
  EXPECT_TRUE(Contains(shop().Get("/purchase/13").body, R"("supplierCompanyName":"")"));
  // The last value has twenty digits and does not fit in 64 bits. It must be refused like text,
  // not cut down to the largest number and looked up.
  for (const char* bad : {"/purchase/12a", "/purchase/abc", "/purchase/99999999999999999999"}) {
    auto answer = shop().Get(bad);
    EXPECT_EQ(answer.status, 400) << bad;
    EXPECT_EQ(answer.body, R"({"code":400,"message":"订单ID格式错误"})") << bad;
  }
  // The client gets a general message; the parse error itself goes to the log, worded as Go's
  // strconv does.
  EXPECT_TRUE(capture.Has(
      R"(错误: 订单ID格式错误: abc, 错误: strconv.ParseInt: parsing "abc": invalid syntax)"));
  auto missing = shop().Get("/purchase/77");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"code":404,"message":"订单不存在"})");
  EXPECT_TRUE(capture.Has("错误: 订单不存在，OrderID=77, 错误: "));
}

TEST_P(PurchaseRoutesTest, GetAllListsTheWindowWithoutReturns) {
  // With no purchases at all the listing answers 500, whereas a window holding just a return
  // answers 200 with null data.
  auto none = shop().Get("/purchase/all");
  EXPECT_EQ(none.status, 500);
  EXPECT_EQ(none.body, R"({"code":500,"message":"获取订单列表失败"})");

  Purchase back = Header(50, 1, -20);  // a return: inside the window, never listed
  auto only_returns = shop().Get("/purchase/all");
  EXPECT_EQ(only_returns.status, 200);
  EXPECT_EQ(only_returns.body, R"({"code":200,"data":null,"message":"获取订单列表成功"})");

  // A cash of 0 counts as set, so b is listed. It is inserted after a and has the higher note
  // number, and must come first.
  Purchase a = Header(10, 1, 5), b = Header(30, 0, 7);
  Header(40, std::nullopt, 9);  // Cash not set: outside the window
  plog::Capture capture;
  auto r = shop().Get("/purchase/all");
  EXPECT_EQ(r.status, 200);
  // The trailing comma keeps an id such as 3 from matching 30. Both positions are tested against
  // npos because npos is the largest size_t, so a missing a would otherwise pass the order check.
  const size_t at_b = r.body.find(R"({"orderId":)" + std::to_string(b.OrderId) + ",");
  const size_t at_a = r.body.find(R"({"orderId":)" + std::to_string(a.OrderId) + ",");
  EXPECT_TRUE(at_b != std::string::npos && at_a != std::string::npos && at_b < at_a) << r.body;
  EXPECT_FALSE(Contains(r.body, R"("albaranId":40,)"));
  EXPECT_FALSE(Contains(r.body, R"("orderId":)" + std::to_string(back.OrderId) + ","));
  // Four rows are stored by now; the return and the one without cash are not counted.
  EXPECT_TRUE(capture.Has("成功获取采购单列表，共 2 条记录"));
}

TEST_P(PurchaseRoutesTest, AddStoresTheBodyAndItsDateTimes) {
  plog::Capture capture;
  auto r =
      shop().Post("/purchase/add", R"({"albaranId":501,"subTotal":12.5,"remark":"<ok>",)"
                                   R"("orderDate":"2024-05-06T13:45:01.123+02:00",)"
                                   R"("closeDate":"2024-05-07T08:00:00Z","taxInclude":false})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"订单添加成功"})");
  auto got = shop().Get("/purchase/501");
  EXPECT_TRUE(Contains(got.body, R"("closeDate":"2024-05-07T08:00:00Z",)")) << got.body;
  // The clock time is kept and the offset dropped: 13:45:01.123+02:00 comes back as 13:45:01.123Z,
  // not as 11:45:01.123Z.
  EXPECT_TRUE(Contains(got.body, R"("orderDate":"2024-05-06T13:45:01.123Z",)")) << got.body;
  EXPECT_TRUE(Contains(got.body, R"("remark":"\u003cok\u003e",)")) << got.body;
  EXPECT_TRUE(Contains(got.body, R"("taxInclude":false,)")) << got.body;
  // The answer does not give the new key, so it is read from the table to check the log line.
  const int64_t key = shop().Read<Purchase>("SELECT * FROM Purchase WHERE AlbaranID = 501").OrderId;
  EXPECT_TRUE(capture.Has("采购单创建成功，ID: " + std::to_string(key)));

  // A space in place of the T, a number as a date, text as a number and an empty body all get the
  // same refusal.
  for (const char* bad : {R"({"orderDate":"2024-05-06 13:45:01"})", R"({"orderDate":20240506})",
                          R"({"albaranId":"1"})", ""}) {
    auto refused = shop().Post("/purchase/add", bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body, R"({"code":400,"message":"请求参数错误"})") << bad;
  }
  EXPECT_TRUE(capture.Has(
      R"(错误: 采购单请求参数绑定失败: json: cannot read "2024-05-06 13:45:01" of field )"
      R"(Purchase.orderDate as an RFC 3339 date-time)"));
}

TEST_P(PurchaseRoutesTest, UpdateSetsOnlyTheNonZeroColumns) {
  Purchase p = Header(7, 3, 10);
  const std::string key = std::to_string(p.OrderId);
  // The row exists, but a body with nothing besides the key changes no column and is answered like
  // an unknown order.
  auto only_key = shop().Call("PUT", "/purchase/update", R"({"orderId":)" + key + "}");
  EXPECT_EQ(only_key.status, 404);
  EXPECT_EQ(only_key.body, R"({"code":404,"message":"订单不存在或更新失败"})");

  // The empty remark is skipped, yet the 0 is written over the 3, because Cash is optional and can
  // tell zero from not sent.
  auto r = shop().Call("PUT", "/purchase/update",
                       R"({"orderId":)" + key + R"(,"remark":"","cash":0,"status":"ok"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"订单更新成功"})");
  PurchaseWithSupplier stored = Stored(p.OrderId);
  EXPECT_EQ(stored.Remark, "nota");
  EXPECT_EQ(stored.Cash, 0);
  EXPECT_EQ(stored.Status, "ok");

  // A missing key is a failure, 500, while a key that matches no row is 404.
  auto no_key = shop().Call("PUT", "/purchase/update", R"({"status":"x"})");
  EXPECT_EQ(no_key.status, 500);
  EXPECT_EQ(no_key.body, R"({"code":500,"message":"订单更新失败"})");
  auto unknown = shop().Call("PUT", "/purchase/update", R"({"orderId":999,"status":"x"})");
  EXPECT_EQ(unknown.status, 404);
}

TEST_P(PurchaseRoutesTest, DeleteRemovesTheHeaderAndLeavesItsLines) {
  Purchase p = Header(12, 1, 10);
  PurchaseDetails line;
  line.OrderId = p.OrderId;
  line.ProductId = 1;
  line.Quantity = 2;
  shop().Insert(line);

  auto r = shop().Call("DELETE", "/purchase/delete/" + std::to_string(p.OrderId));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"订单删除成功"})");
  EXPECT_EQ(Stored(p.OrderId).OrderId, 0);
  // This is the table's one line, so the query needs no filter.
  EXPECT_EQ(shop().Read<PurchaseDetails>("SELECT * FROM [Purchase Details]").OrderId, p.OrderId);

  auto again = shop().Call("DELETE", "/purchase/delete/" + std::to_string(p.OrderId));
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, R"({"code":404,"message":"订单不存在或删除失败"})");
  EXPECT_EQ(shop().Call("DELETE", "/purchase/delete/x1").status, 400);
}

TEST_P(PurchaseRoutesTest, UpdateRemarkSetsOnlyTheApprovalFlag) {
  Purchase p = Header(3, 1, 10);
  const std::string key = std::to_string(p.OrderId);
  plog::Capture capture;
  auto r =
      shop().Post("/purchase/updateRemark", R"({"orderId":")" + key + R"(","remark":"visto"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"code":200,"message":"更新成功"})");
  PurchaseWithSupplier stored = Stored(p.OrderId);
  // The remark sent is logged but not stored; the request just sets Bloqueado to 1.
  EXPECT_EQ(stored.Bloqueado, 1);
  EXPECT_EQ(stored.Remark, "nota");
  EXPECT_TRUE(capture.Has("接收更新备注请求: OrderID=" + key + ", Remark=visto"));
  EXPECT_TRUE(capture.Has("备注更新成功，影响行数: 1"));

  auto missing = shop().Post("/purchase/updateRemark", R"({"orderId":"999"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"code":404,"message":"未找到指定的 OrderID"})");
  EXPECT_TRUE(capture.Has("警告: 未找到指定的OrderID: 999"));
  // Text that is no number fails as a database conversion, so the status is 500 and not 400.
  auto bad = shop().Post("/purchase/updateRemark", R"({"orderId":"abc"})");
  EXPECT_EQ(bad.status, 500);
  EXPECT_TRUE(
      capture.Has("错误: 更新备注失败: Conversion failed when converting the nvarchar "
                  "value 'abc' to data type int."));
}

TEST_P(PurchaseRoutesTest, UpdateSubTotalTakesTheTextAsTheDatabaseWould) {
  Purchase p = Header(3, 1, 10);
  const std::string key = std::to_string(p.OrderId);
  // The cases share one row and run in order. The second leaves 100, and each refusal after it
  // must still find 100. Blanks around the key and the amount are accepted, and " 1e2 " is read as
  // 100.
  const struct {
    std::string body;
    int status;
    std::string message;
    double stored;
  } cases[] = {
      {R"({"orderId":")" + key + R"(","subTotal":"12.5"})", 200, "subTotal 字段更新成功", 12.5},
      {R"({"orderId":" )" + key + R"( ","subTotal":" 1e2 "})", 200, "subTotal 字段更新成功", 100},
      {R"({"orderId":")" + key + R"(","subTotal":"doce"})", 500, "更新失败", 100},
      {R"({"orderId":"x","subTotal":"1"})", 500, "更新失败", 100},
      {R"({"orderId":"999","subTotal":"1"})", 404, "未找到指定的 OrderID", 100},
      {R"({"orderId":12})", 400, "请求参数错误", 100},
  };
  for (const auto& c : cases) {
    auto r = shop().Post("/purchase/updateSubTotal", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body,
              R"({"code":)" + std::to_string(c.status) + R"(,"message":")" + c.message + R"("})")
        << c.body;
    EXPECT_EQ(Stored(p.OrderId).SubTotal, c.stored) << c.body;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, PurchaseRoutesTest, ::testing::Values("sqlite", "sqlserver"),
                         testing::BackendName);

}  // namespace
}  // namespace tr
