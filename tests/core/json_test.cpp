#include "json/writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "json/bind.h"
#include "json/record_json.h"
#include "json/value.h"
#include "records/excel_data.h"
#include "records/requests.h"
#include "records/scan_answer.h"
#include "records/tables.h"
#include "util/spare_buffers.h"

namespace tr::json {
namespace {

std::string Quoted(std::string_view s) {
  std::string out;
  AppendQuoted(s, &out);
  return out;
}

TEST(JsonWriter, Texts) {
  EXPECT_EQ(Quoted("a<b>&c"), R"("a\u003cb\u003e\u0026c")");
  EXPECT_EQ(Quoted("x\xE2\x80\xA8y\xE2\x80\xA9"), R"("x\u2028y\u2029")");
  EXPECT_EQ(Quoted("bad\xFF\xC3"), R"("bad\ufffd\ufffd")");
  EXPECT_EQ(Quoted("\"\\\n\r\t\x01"), R"("\"\\\n\r\t\u0001")");
  EXPECT_EQ(Quoted("陈ñ€"), "\"陈ñ€\"");
  // Three-byte sequences: cut short, broken, overlong, surrogates and the last BMP character.
  EXPECT_EQ(Quoted("\xE4\xB8"), R"("\ufffd\ufffd")");
  EXPECT_EQ(Quoted("\xE4\x41\x42"), R"("\ufffdAB")");
  EXPECT_EQ(Quoted("\xE0\x80\x80"), R"("\ufffd\ufffd\ufffd")");
  EXPECT_EQ(Quoted("\xED\xA0\x80"), R"("\ufffd\ufffd\ufffd")");
  EXPECT_EQ(Quoted("\xEF\xBF\xBF|\xE1\x80\x80"), "\"\xEF\xBF\xBF|\xE1\x80\x80\"");
}

TEST(JsonWriter, Numbers) {
  struct {
    double v;
    const char* want;
  } cases[] = {{2, "2"},
               {0.5, "0.5"},
               {12.3456, "12.3456"},
               {1e21, "1e+21"},
               {1e-7, "1e-7"},
               {1e20, "100000000000000000000"},
               {0.000001, "0.000001"},
               {-1.5, "-1.5"},
               {123456789.125, "123456789.125"},
               {1e-300, "1e-300"},
               // whole numbers on both sides of 2^53, where a double stops holding every one
               {-0.0, "-0"},
               {-42, "-42"},
               {9007199254740991, "9007199254740991"},
               {9007199254740992, "9007199254740992"},
               {18014398509481984, "18014398509481984"},
               {1e17, "100000000000000000"}};
  for (const auto& c : cases) EXPECT_EQ(RealText(c.v), c.want) << c.v;
  EXPECT_EQ(Real32Text(21.0f), "21");
  EXPECT_EQ(Real32Text(0.21f), "0.21");
  EXPECT_EQ(Real32Text(16777215.0f), "16777215");
  EXPECT_EQ(Real32Text(16777216.0f), "16777216");
  EXPECT_EQ(Real32Text(1e10f), "10000000000");
  Writer w;
  w.BeginArray();
  w.Real(std::numeric_limits<double>::quiet_NaN());
  w.EndArray();
  EXPECT_FALSE(w.ok());
}

TEST(JsonWriter, RealsAreTheShortestTextWhateverTheWay) {
  // Prices and rates take a quick way (few decimals); every real must still be the shortest
  // text that reads back, as to_chars gives it in fixed notation.
  std::vector<double> values = {0.1 + 0.2, 1.005, 999999999.9999, 1e9 - 0.5,         0.0001,
                                0.00015,   5e-5,  123.4500000001, 4503599627370495.5};
  std::mt19937_64 random(11);
  for (int i = 0; i < 50000; ++i) {
    const double scale = std::pow(10.0, static_cast<int>(random() % 7));
    const double n = static_cast<double>(random() % 2000000000) - 1e9;
    values.push_back(n / scale);  // few decimals
    values.push_back(
        std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 80)));
  }
  for (double v : values) {
    const double a = std::fabs(v);
    if (v == std::trunc(v) || a < 1e-6 || a >= 9007199254740992.0) continue;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    EXPECT_EQ(RealText(v), std::string(buf, r.ptr)) << v;
  }
}

TEST(JsonWriter, TimesAndBytes) {
  EXPECT_EQ(TimeText({2024, 5, 6, 13, 45, 1, 123000000, std::nullopt}), "2024-05-06T13:45:01.123Z");
  EXPECT_EQ(TimeText({2024, 5, 6, 13, 45, 1, 0, std::nullopt}), "2024-05-06T13:45:01Z");
  EXPECT_EQ(TimeText({2024, 5, 6, 13, 45, 1, 120, 120}), "2024-05-06T13:45:01.00000012+02:00");
  Writer w;
  w.BeginArray();
  w.Base64({'M', 'a', 'n'});
  w.Base64({'M', 'a'});
  w.Base64({'M'});
  w.Base64({});
  w.EndArray();
  EXPECT_EQ(w.str(), R"(["TWFu","TWE=","TQ==",""])");
}

TEST(JsonWriter, RecordsInDeclaredOrder) {
  ScanResponse r{.Code = "200", .Data = {.ProductID = "7", .Tax = 0.21f}, .Message = "查询成功"};
  std::string s = ToJson(r);
  EXPECT_EQ(s.substr(0, 40), R"({"code":"200","data":{"productid":"7","b)");
  EXPECT_NE(s.find(R"("tax":0.21,)"), std::string::npos);
  EXPECT_TRUE(s.ends_with(R"("unitsinstock":0},"message":"查询成功"})"));
  ExcelData row;
  row.MinY = -1;
  std::string e = ToJson(row);
  EXPECT_NE(e.find(R"("pricePurchase":null,"imgPath":"","minY":-1,"maxY":0,"pageIndex":0})"),
            std::string::npos);
}

// A long document cut into pieces is, joined, the text written in one; the memory of its pieces,
// given back once sent, is what the next long document writes into, so the kept memory stays the
// same answer after answer.
TEST(JsonWriter, LongDocumentsInPiecesReuseTheirMemory) {
  auto write = [](Writer& w) {
    w.BeginArray();
    for (int i = 0; i < 60000; ++i) {
      w.BeginObject();
      w.Key("OrderID");
      w.Int(i);
      w.Key("Remark");
      w.String("Almacén 仓库 <3>");
      w.EndObject();
    }
    w.EndArray();
  };
  Writer whole;
  write(whole);
  const std::string text = whole.Take();
  ASSERT_GT(text.size(), size_t{2} << 20);

  size_t kept_after_first = 0;
  for (int round = 0; round < 3; ++round) {
    Writer w;
    w.CutIntoPieces();
    write(w);
    std::vector<std::string> pieces = w.TakePieces();
    ASSERT_GE(pieces.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i + 1 < pieces.size()) {
        EXPECT_GE(pieces[i].size(), size_t{1} << 20);
      }
      joined += pieces[i];
    }
    EXPECT_TRUE(joined == text);
    for (std::string& piece : pieces) GiveSpareBuffer(std::move(piece));
    if (round == 0) kept_after_first = SpareBufferBytes();
    EXPECT_EQ(SpareBufferBytes(), kept_after_first) << "round " << round;
  }

  Writer cut;
  cut.CutIntoPieces();
  write(cut);
  EXPECT_TRUE(cut.Take() == text);
}

TEST(JsonReader, Errors) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "EOF"},
      {"   \n", "EOF"},
      {"{", "unexpected EOF"},
      {R"({"a":)", "unexpected EOF"},
      {"{]", "invalid character ']' looking for beginning of object key string"},
      {"nul", "unexpected EOF"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"01", ""},  // first value 0, the rest is ignored by ParseFirst
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
  };
  for (const auto& c : cases) {
    auto v = ParseFirst(c.text);
    EXPECT_EQ(v.ok() ? "" : v.error().text(), c.want) << c.text;
  }
  EXPECT_EQ(ParseWhole("{} x").error().text(), "invalid character 'x' after top-level value");
  EXPECT_TRUE(ParseWhole(" {} \n").ok());
  std::string deep(20000, '[');
  EXPECT_EQ(ParseFirst(deep).error().text(), "exceeded max depth");
}

TEST(JsonReader, StringsAreValidUtf8) {
  auto v = ParseFirst("\"a\xFF\\ud800x\\u00e9\\ud83d\\ude00\"");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->text, "a\xEF\xBF\xBD\xEF\xBF\xBDxé😀");
}

TEST(Bind, KeysTypesAndLastDuplicate) {
  struct {
    const char* body;
    const char* want_error;  // empty: binds
    const char* want_code;
  } cases[] = {
      {R"({"usercode":"A1"})", "", "A1"},
      {R"({"UserCode":"A1"})", "", "A1"},
      {R"({"usercode":"A1","USERCODE":"B2"})", "", "B2"},
      {R"({"usercode":null})", "", ""},
      {R"({"other":5} trailing garbage)", "", ""},
      {R"({"usercode":12345})",
       "json: cannot unmarshal number 12345 into field ScanRequest.usercode of type string", ""},
      {"", "EOF", ""},
      {"[]", "json: cannot unmarshal array into field ScanRequest of type ScanRequest", ""},
  };
  for (const auto& c : cases) {
    ScanRequest r;
    Status s = BindBody(c.body, &r);
    EXPECT_EQ(s.ok() ? "" : s.error().text(), c.want_error) << c.body;
    if (s.ok()) {
      EXPECT_EQ(r.UserCode, c.want_code) << c.body;
    }
  }
}

TEST(Bind, Numbers) {
  struct {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"productId":5,"subTotal":1.5e2})", true},
      {R"({"productId":5.0})", false},
      {R"({"productId":1e3})", false},
      {R"({"productId":99999999999999999999})", false},
      {R"({"productId":"5"})", false},
      {R"({"subTotal":1e400})", false},
      {R"({"subTotal":-0.1})", true},
  };
  for (const auto& c : cases) {
    UpdateEntradaRequest r;
    EXPECT_EQ(BindBody(c.body, &r).ok(), c.ok) << c.body;
  }
  UpdateEntradaRequest r;
  ASSERT_TRUE(BindBody(R"({"productId":-7,"subTotal":0.1,"unitsInStock":3})", &r).ok());
  EXPECT_EQ(r.ProductId, -7);
  EXPECT_EQ(r.SubTotal, 0.1);
  EXPECT_EQ(r.UnitsInStock, 3);
}

TEST(Bind, RequiredRules) {
  AddProductRequest add;
  EXPECT_EQ(BindBody(R"({"usercode":"A"})", &add).error().text(),
            "Key: 'AddProductRequest.ProductName' Error:Field validation for 'ProductName' failed "
            "on the 'required' tag");
  AddProductRequest both;
  EXPECT_EQ(BindBody("{}", &both).error().text(),
            "Key: 'AddProductRequest.UserCode' Error:Field validation for 'UserCode' failed on the "
            "'required' tag\nKey: 'AddProductRequest.ProductName' Error:Field validation for "
            "'ProductName' failed on the 'required' tag");

  SubmitReturnGoodsRequest empty_list;
  EXPECT_TRUE(BindBody(R"({"articuloList":[],"empresaId":"3"})", &empty_list).ok());
  SubmitReturnGoodsRequest null_list;
  EXPECT_EQ(BindBody(R"({"articuloList":null,"empresaId":"3"})", &null_list).error().text(),
            "Key: 'SubmitReturnGoodsRequest.ArticuloList' Error:Field validation for "
            "'ArticuloList' failed on the 'required' tag");
  SubmitReturnGoodsRequest items;
  ASSERT_TRUE(
      BindBody(R"({"articuloList":[{"amount":2,"nombre":"x","type":1}],"empresaId":"3"})", &items)
          .ok());
  ASSERT_EQ(items.ArticuloList->size(), 1u);
  EXPECT_EQ((*items.ArticuloList)[0].Type, 1);
  SubmitReturnGoodsRequest bad_item;
  EXPECT_EQ(
      BindBody(R"({"articuloList":[{"type":1.5}],"empresaId":"3"})", &bad_item).error().text(),
      "json: cannot unmarshal number 1.5 into field "
      "SubmitReturnGoodsRequest.articuloList.type of type int");
}

TEST(Bind, DateTimesFromRfc3339) {
  const struct {
    const char* json;  // the value of "orderDate"
    std::optional<DateTime> want;
    bool ok;
  } cases[] = {
      {R"("2024-05-06T13:45:01Z")", DateTime{2024, 5, 6, 13, 45, 1}, true},
      // The clock time is kept as given; the zone is dropped.
      {R"("2024-05-06T13:45:01.123+02:00")", DateTime{2024, 5, 6, 13, 45, 1, 123000000}, true},
      {R"("2024-02-29t23:59:59.123456789123-11:30")", DateTime{2024, 2, 29, 23, 59, 59, 123456789},
       true},
      {"null", std::nullopt, true},
      {R"("2023-02-29T00:00:00Z")", std::nullopt, false},
      {R"("2024-05-06 13:45:01")", std::nullopt, false},
      {R"("2024-05-06T13:45:01")", std::nullopt, false},
      {R"("2024-05-06T24:00:00Z")", std::nullopt, false},
      {R"("2024-05-06T13:45:01.Z")", std::nullopt, false},
      {R"("2024-05-06T13:45:01+0200")", std::nullopt, false},
      {R"("2024-05-06")", std::nullopt, false},
      {"1714999501", std::nullopt, false},
  };
  for (const auto& c : cases) {
    Purchase p;
    Status s = BindBody(std::string(R"({"orderDate":)") + c.json + "}", &p);
    EXPECT_EQ(s.ok(), c.ok) << c.json;
    if (!s.ok()) {
      EXPECT_NE(s.error().text().find("Purchase.orderDate"), std::string::npos) << s.error().text();
      continue;
    }
    EXPECT_EQ(p.OrderDate, c.want) << c.json;
  }
}

TEST(Bind, ListBodyCountsFailingElements) {
  std::vector<UnitPriceShenHeItem> items;
  Status s = BindBodyList(
      R"([{"productId":"1","unitPrice":"2"},{"productId":"","unitPrice":"2"},{"unitPrice":""}])",
      &items);
  EXPECT_EQ(s.error().text(),
            "[0]: Key: 'ProductId' Error:Field validation for 'ProductId' failed on the 'required' "
            "tag\n[1]: Key: 'ProductId' Error:Field validation for 'ProductId' failed on the "
            "'required' tag\nKey: 'UnitPrice' Error:Field validation for 'UnitPrice' failed on the "
            "'required' tag");
}

// A list body is read one element at a time; what it binds to, and which failure wins, is the
// same as reading it whole, and a hostile list costs neither memory nor text beyond a bound.
TEST(Bind, ListBodyOutcomes) {
  std::string many_empty = "[";
  for (int i = 0; i < 200; ++i) many_empty += i ? ",{}" : "{}";
  many_empty += "]";
  const std::string missing_both =
      "Key: 'ProductId' Error:Field validation for 'ProductId' failed on the 'required' tag\n"
      "Key: 'UnitPrice' Error:Field validation for 'UnitPrice' failed on the 'required' tag";
  const struct {
    const char* name;
    std::string body;
    std::string error;  // "" when the list binds
    size_t bound = 0;
  } cases[] = {
      {"valid",
       R"([{"productId":"1","unitPrice":"2","x":[[{}]]},{"PRODUCTID":"2","unitPrice":"3"}])", "",
       2},
      {"not a list", R"({"productId":[1,{"a":2}]})",
       "json: cannot unmarshal object into field UnitPriceShenHeItem of type list"},
      {"array in a text field", R"([{"productId":[1,[2],{"a":3}],"unitPrice":"2"}])",
       "json: cannot unmarshal array into field UnitPriceShenHeItem.productId of type string"},
      {"type error after failing elements wins", R"([{},{"productId":5}])",
       "json: cannot unmarshal number 5 into field UnitPriceShenHeItem.productId of type string"},
      {"syntax error after failing elements wins", R"([{},{},{"productId":"1",}])",
       "invalid character '}' looking for beginning of object key string"},
      {"element that is no object", R"([{"productId":"1","unitPrice":"2"},"x"])",
       "json: cannot unmarshal string into field UnitPriceShenHeItem of type UnitPriceShenHeItem"},
      {"many failing elements", many_empty, ""},
      {"long number", "[{\"productId\":" + std::string(100, '7') + "}]",
       "json: cannot unmarshal number " + std::string(64, '7') +
           "... into field UnitPriceShenHeItem.productId of type string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UnitPriceShenHeItem> items;
    Status s = BindBodyList(c.body, &items);
    if (std::string_view(c.name) == "many failing elements") {
      ASSERT_FALSE(s.ok());
      const std::string& text = s.error().text();
      EXPECT_TRUE(text.starts_with("[0]: " + missing_both + "\n[1]: "));
      EXPECT_NE(text.find("[49]: " + missing_both + "\n另有150个元素未通过校验，未逐一列出"),
                std::string::npos);
      EXPECT_EQ(text.find("[50]"), std::string::npos);
      EXPECT_TRUE(text.ends_with("未逐一列出"));
    } else if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().text();
      EXPECT_EQ(items.size(), c.bound);
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().text(), c.error);
      EXPECT_TRUE(items.empty());
    }
  }
  std::vector<UnitPriceShenHeItem> items;
  Status s = BindBodyList(R"([{"productId":"1","unitPrice":"2"},{},{}])", &items, 2);
  EXPECT_EQ(s.error().text(), "列表过长: 最多2项");
}

}  // namespace
}  // namespace tr::json
