/*
 * Writes records to a live database and reads them back, running each case once per back end
 * listed for the suite. A case typically inserts rows through the fixture, which hands back the
 * record with its key filled in, then uses that key to fetch the row as a typed record or as one
 * raw column. Typed reads are also turned into JSON, so field order and the treatment of absent
 * values are checked along with the data. Further cases cover lookups by code, partial updates and
 * a value of the wrong type.
 */
#include "db/record_io.h"

#include <gtest/gtest.h>

#include "db/backend_fixture.h"
#include "json/record_json.h"
#include "records/tables.h"

namespace tr::db {
namespace {

// The helpers return values, so they report failures with EXPECT: the ASSERT macros return void
// and would not compile here. A test therefore runs on after a helper has failed.
class RecordTest : public testing::BackendTest {
 protected:
  // The record is taken by value: InsertRecord fills in the key and defaults on this copy, and
  // callers must use the returned record to see them.
  template <typename R>
  R Insert(R record) {
    Status s = InsertRecord(db(), &record);
    EXPECT_TRUE(s.ok()) << s.error().text();
    return record;
  }

  // One column of one row, read back raw.
  Value Column(const std::string& sql, int64_t key) {
    auto rows = db().Query(sql, {key});
    EXPECT_TRUE(rows.ok()) << rows.error().text();
    // A failed query or an empty result gives a default Value, so the first row is never indexed
    // unless it exists. Only the failed query is reported here.
    if (!rows.ok() || rows->empty()) return Value();
    return rows->values[0][0];
  }
};

// Named after the back end, so that the SQL Server cases can be told by name.
INSTANTIATE_TEST_SUITE_P(Backends, RecordTest, ::testing::Values("sqlite", "sqlserver"),
                         [](const auto& info) { return info.param; });

// Matches exact text, so a needle that spans several JSON fields also fixes their order, and one
// ending in a brace fixes which field comes last.
bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST_P(RecordTest, PurchaseWithSupplierIsFlatWithBloqueadoLast) {
  Suppliers supplier = Insert(Suppliers{.CompanyName = "Mayorista Chen"});
  ASSERT_NE(supplier.SupplierId, 0);
  Purchase without = Insert(Purchase{.AlbaranId = 7, .Status = "已结账"});
  Purchase with = Insert(Purchase{.SupplierId = supplier.SupplierId, .AlbaranId = 8});
  ASSERT_TRUE(
      db().Execute("UPDATE Purchase SET Bloqueado = 1 WHERE OrderID = ?", {with.OrderId}).ok());

  auto plain =
      QueryFirst<Purchase>(db(), "SELECT * FROM Purchase WHERE OrderID = ?", {without.OrderId});
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  EXPECT_TRUE(Contains(json::ToJson(*plain), R"("status":"已结账")"));
  EXPECT_TRUE(Contains(json::ToJson(*plain), R"("bloqueado":null)"));

  const std::string joined =
      "SELECT p.*, s.CompanyName AS SupplierCompanyName FROM Purchase p LEFT JOIN Suppliers s ON "
      "p.SupplierID = s.SupplierID WHERE p.OrderID = ?";
  auto lonely = QueryFirst<PurchaseWithSupplier>(db(), joined, {without.OrderId});
  ASSERT_TRUE(lonely.ok()) << lonely.error().text();
  std::string json = json::ToJson(*lonely);
  // No supplier matches this order, so the LEFT JOIN gives NULL for the name. It is written as
  // empty text, while an absent bloqueado is written as null.
  EXPECT_TRUE(Contains(json, R"("freePosRemark":"","supplierCompanyName":"","bloqueado":null})"))
      << json;
  // First and last position are equal only if the key occurs once. They would also be equal if it
  // never occurred, which the check above rules out.
  EXPECT_EQ(json.find(R"("bloqueado")"), json.rfind(R"("bloqueado")")) << "bloqueado twice";

  auto found = QueryFirst<PurchaseWithSupplier>(db(), joined, {with.OrderId});
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(found->SupplierCompanyName, "Mayorista Chen");
  // The joined type has its own Bloqueado, which hides the one inherited from Purchase. The column
  // fills the outer field; the qualified name below reaches the inherited one.
  EXPECT_EQ(found->Bloqueado, 1.0);
  EXPECT_FALSE(found->Purchase::Bloqueado.has_value());  // the contained one stays absent

  // A result column that is neither a column nor a field name is ignored.
  auto renamed = QueryFirst<PurchaseWithSupplier>(
      db(),
      "SELECT p.*, s.CompanyName AS supplier_company_name FROM Purchase p LEFT JOIN Suppliers s "
      "ON p.SupplierID = s.SupplierID WHERE p.OrderID = ?",
      {with.OrderId});
  ASSERT_TRUE(renamed.ok()) << renamed.error().text();
  // This order does have a supplier, so the empty name comes from the unmatched alias and not from
  // the join.
  EXPECT_TRUE(Contains(json::ToJson(*renamed), R"("supplierCompanyName":"")"));
}

TEST_P(RecordTest, PurchaseLinesWithAndWithoutProduct) {
  Products product = Insert(Products{.UserCode = "A-1",
                                     .ProductName = "Taza",
                                     .PricePurchase = 1.25,
                                     .UnitPrice = 2.5,
                                     .UnitPrice4 = 3.75});
  PurchaseDetails line = Insert(PurchaseDetails{
      .OrderId = 1, .ProductId = product.ProductId, .Quantity = 2, .UnitPrice = 1.25});
  // No product has this key. Insert expects success, so the table must accept a line whose product
  // does not exist.
  PurchaseDetails orphan = Insert(PurchaseDetails{.OrderId = 1, .ProductId = 999999});

  auto table =
      QueryFirst<PurchaseDetails>(db(), "SELECT * FROM [Purchase Details] WHERE ID = ?", {line.Id});
  ASSERT_TRUE(table.ok()) << table.error().text();
  EXPECT_TRUE(Contains(json::ToJson(*table), R"("entrada":null})"));

  // Both tables have a UnitPrice, so the product's is aliased to keep it apart from the line's.
  // TOP is SQL Server syntax, yet the same text must also work in the SQLite run.
  const std::string with_product =
      "SELECT TOP 1 [Purchase Details].*, Products.PricePurchase as pricepurchase, "
      "Products.UnitPrice as pdunitprice, Products.UnitPrice4 as unitprice4 FROM [Purchase "
      "Details] LEFT JOIN Products ON [Purchase Details].ProductID = Products.ProductID WHERE "
      "[Purchase Details].ID = ?";
  auto joined = QueryFirst<PurchaseDetailsWithProduct>(db(), with_product, {line.Id});
  ASSERT_TRUE(joined.ok()) << joined.error().text();
  // The plain read of this same row gave entrada as null; the joined type writes it as 0.
  EXPECT_TRUE(Contains(json::ToJson(*joined),
                       R"("entrada":0,"pricepurchase":1.25,"pdunitprice":2.5,"unitprice4":3.75})"))
      << json::ToJson(*joined);

  auto lonely = QueryFirst<PurchaseDetailsWithProduct>(db(), with_product, {orphan.Id});
  ASSERT_TRUE(lonely.ok()) << lonely.error().text();
  // Without a product all three joined columns are NULL, but only unitprice4 shows it: the other
  // two are written as 0.
  EXPECT_TRUE(Contains(json::ToJson(*lonely),
                       R"("entrada":0,"pricepurchase":0,"pdunitprice":0,"unitprice4":null})"));

  // Unaliased product columns land in the fields of the same name.
  auto listing = QueryRecords<PurchaseDetailsWithProductAndSupplier>(
      db(),
      "SELECT pd.*, p.PricePurchase, p.UnitPrice as pdunitprice, p.UnitPrice4, s.CompanyName as "
      "SupplierCompanyName FROM \"Purchase Details\" pd LEFT JOIN Products p ON pd.ProductID = "
      "p.ProductID LEFT JOIN Suppliers s ON p.SupplierID = s.SupplierID WHERE pd.ID = ?",
      {line.Id});
  ASSERT_TRUE(listing.ok()) << listing.error().text();
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ((*listing)[0].PricePurchase, 1.25);
  EXPECT_EQ((*listing)[0].UnitPrice4, 3.75);
  EXPECT_EQ((*listing)[0].UnitPrice, 1.25);  // the line's own price, not the product's
  // This test inserts no supplier, so the second join finds none and the name stays absent.
  EXPECT_FALSE((*listing)[0].SupplierCompanyName.has_value());
}

TEST_P(RecordTest, InsertAppliesDefaultsAndReadsTheKeyBack) {
  Products product = Insert(Products{.UserCode = "D-1", .SupplierId = 0});
  EXPECT_NE(product.ProductId, 0);
  // The explicit 0 given above counts as unset and is replaced by 1, in the returned record as
  // well as in the row.
  EXPECT_EQ(product.SupplierId, 1);
  EXPECT_EQ(product.QuantityPerUnit2nd, 1);
  EXPECT_EQ(Column("SELECT SupplierID FROM Products WHERE ProductID = ?", product.ProductId),
            Value(1));
  // Products has no field for TaxScheme or TaxableType, so their defaults can only be checked by a
  // raw read.
  EXPECT_EQ(Column("SELECT TaxScheme FROM Products WHERE ProductID = ?", product.ProductId),
            Value(1));
  EXPECT_EQ(Column("SELECT TaxableType FROM Products WHERE ProductID = ?", product.ProductId),
            Value(0));

  PurchaseDetails line = Insert(PurchaseDetails{.ProductId = product.ProductId, .Quantity = 1});
  EXPECT_EQ(line.Option1, 0);
  EXPECT_EQ(Column("SELECT Option1 FROM [Purchase Details] WHERE ID = ?", line.Id), Value(0));
  EXPECT_TRUE(Column("SELECT Entrada FROM [Purchase Details] WHERE ID = ?", line.Id).is_null());

  Purchase defaulted = Insert(Purchase{});
  // An explicit false must survive: only an absent TaxInclude becomes true. This differs from
  // SupplierId, where a given zero is replaced.
  Purchase refused = Insert(Purchase{.TaxInclude = false});
  EXPECT_EQ(defaulted.TaxInclude, true);
  EXPECT_EQ(Column("SELECT TaxInclude FROM Purchase WHERE OrderID = ?", defaulted.OrderId),
            Value(true));
  EXPECT_EQ(Column("SELECT TaxInclude FROM Purchase WHERE OrderID = ?", refused.OrderId),
            Value(false));
  EXPECT_TRUE(
      Column("SELECT Bloqueado FROM Purchase WHERE OrderID = ?", defaulted.OrderId).is_null());
  EXPECT_NE(defaulted.OrderId, refused.OrderId);

  // An explicit key is written as given.
  int64_t key = refused.OrderId + 1000;
  // The offset keeps the key clear of the two generated above: if the last was 2, this asks for
  // 1002.
  Purchase fixed = Insert(Purchase{.OrderId = key, .Remark = "devolución"});
  EXPECT_EQ(fixed.OrderId, key);
  EXPECT_EQ(Column("SELECT Remark FROM Purchase WHERE OrderID = ?", key), Value("devolución"));
}

TEST_P(RecordTest, ValuesRoundTrip) {
  // The last part is in nanoseconds: 123000000 appears as .123 in the JSON below.
  const DateTime when{2024, 5, 6, 13, 45, 1, 123000000};
  Categories category = Insert(Categories{.CategoryName = "饮料", .Picture = Bytes{0, 1, 255}});
  Categories bare = Insert(Categories{.CategoryName = "Vacía"});
  Products product = Insert(Products{.UserCode = "R-1",
                                     .ProductName = "Café 咖啡 ☕",
                                     .UnitPrice = 1234.5678,
                                     .Tax = 0.21f,
                                     .Discontinued = false,
                                     .DToStartDate = when,
                                     .Img = "never stored"});

  auto read =
      QueryFirst<Products>(db(), "SELECT * FROM Products WHERE ProductID = ?", {product.ProductId});
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->ProductName, "Café 咖啡 ☕");
  EXPECT_EQ(read->UnitPrice, 1234.5678);
  EXPECT_EQ(read->DToStartDate, when);
  // False and absent must stay distinct: Discontinued was stored as false, Hide was never given.
  EXPECT_EQ(read->Discontinued, false);
  EXPECT_FALSE(read->Hide.has_value());
  std::string json = json::ToJson(*read);
  // As a double, 0.21f is about 0.20999999, so the number must be printed with float precision.
  // The comma in the needle rules out further digits.
  EXPECT_TRUE(Contains(json, R"("tax":0.21,)")) << json;
  EXPECT_TRUE(Contains(json, R"("dtostartdate":"2024-05-06T13:45:01.123Z")")) << json;
  EXPECT_TRUE(Contains(json, R"("img":"","suppliersName":""})")) << json;

  auto pictures = QueryRecords<Categories>(
      db(), "SELECT * FROM Categories WHERE CategoryID IN (?, ?) ORDER BY CategoryID",
      {category.CategoryId, bare.CategoryId});
  // The checks below go by position. They rely on the ORDER BY and on the category with the
  // picture, inserted first, having the lower key.
  ASSERT_TRUE(pictures.ok()) << pictures.error().text();
  ASSERT_EQ(pictures->size(), 2u);
  // Base64 of the bytes 0, 1, 255: their 24 bits split into 0, 0, 7 and 63, which are A, A, H and
  // /.
  EXPECT_TRUE(Contains(json::ToJson((*pictures)[0]), R"("picture":"AAH/")"));
  EXPECT_TRUE(Contains(json::ToJson((*pictures)[1]), R"("picture":null)"));
}

TEST_P(RecordTest, ProductsReadByCode) {
  // The same number is the first product's BarCode and the second's UserCode, so the key that
  // comes back tells which column was searched.
  Products first = Insert(Products{.BarCode = "8410000000001", .UserCode = "ABC-1"});
  Products second = Insert(Products{.BarCode = "X", .UserCode = "8410000000001"});
  struct {
    const char* sql;
    const char* code;
    int64_t want;
  } cases[] = {
      {"SELECT TOP 1 * FROM Products WHERE UserCode = ?", "8410000000001", second.ProductId},
      {"SELECT TOP 1 * FROM Products WHERE UserCode = ?", "abc-1", first.ProductId},
      {"SELECT TOP 1 * FROM Products WHERE barcode = ?", "8410000000001", first.ProductId},
      {"SELECT TOP 1 * FROM Products WHERE UserCode = ?", "nothing", 0},
      {"SELECT TOP 1 * FROM Products WHERE UserCode = ?", "", 0},
  };
  for (const auto& c : cases) {
    auto found = QueryFirst<Products>(db(), c.sql, {c.code});
    ASSERT_TRUE(found.ok()) << found.error().text();
    // A code that matches nothing is not an error: the read succeeds with a record whose key is 0.
    // The abc-1 case finds ABC-1, so letter case must not matter.
    EXPECT_EQ(found->ProductId, c.want) << c.sql << " with " << c.code;
  }
}

TEST_P(RecordTest, UpdateSetsOnlyNonZeroColumns) {
  Purchase stored = Insert(Purchase{.Cash = 5, .Remark = "keep", .Status = "abierto"});
  PurchaseDetails line = Insert(PurchaseDetails{.ProductId = 1, .Quantity = 3, .UnitPrice = 2});
  struct {
    const char* name;
    Purchase update;
    Result<int64_t> want;
  } cases[] = {
      {"optional zero is written", {.OrderId = stored.OrderId, .Cash = 0.0}, int64_t{1}},
      {"empty text is skipped", {.OrderId = stored.OrderId, .Remark = ""}, int64_t{0}},
      {"key alone sets nothing", {.OrderId = stored.OrderId}, int64_t{0}},
      {"nothing to set, no key", {}, int64_t{0}},
      {"no key", {.Remark = "lost"}, Error("WHERE conditions required")},
      {"missing row", {.OrderId = stored.OrderId + 999, .Remark = "x"}, int64_t{0}},
  };
  for (const auto& c : cases) {
    // The cases fix the order of checks: with nothing to set the result is 0 even without a key,
    // and a missing key is an error only when there is something to write.
    auto got = UpdateNonZero(db(), c.update);
    // Stops on a mismatch, so that below both results hold a value or both hold an error.
    ASSERT_EQ(got.ok(), c.want.ok()) << c.name;
    if (got.ok()) {
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error().text(), c.want.error().text()) << c.name;
    }
  }
  auto after =
      QueryFirst<Purchase>(db(), "SELECT * FROM Purchase WHERE OrderID = ?", {stored.OrderId});
  ASSERT_TRUE(after.ok());
  // One read after all the cases: Cash went from 5 to 0, and Remark outlived the update with empty
  // text.
  EXPECT_EQ(after->Cash, 0.0);
  EXPECT_EQ(after->Remark, "keep");
  EXPECT_EQ(after->Status, "abierto");

  auto changed =
      UpdateNonZero(db(), PurchaseDetails{.Id = line.Id, .Quantity = 0, .Action = "recibido"});
  ASSERT_TRUE(changed.ok()) << changed.error().text();
  EXPECT_EQ(*changed, 1);
  // Unlike the zero in Cash, this Quantity of 0 is skipped, so the 3 remains; Action alone
  // accounts for the one changed row.
  EXPECT_EQ(Column("SELECT Quantity FROM [Purchase Details] WHERE ID = ?", line.Id), Value(3.0));
}

TEST_P(RecordTest, AValueThatDoesNotFitItsFieldFailsTheRead) {
  // The alias directs text at an integer field without needing a table row. The whole read must
  // fail, rather than leave the key at 0 as if nothing had been found.
  auto read = QueryFirst<Products>(db(), "SELECT 'abc' AS ProductID");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "reading column ProductID: cannot convert 'abc' to integer");
}

}  // namespace
}  // namespace tr::db
