#include "db/odbc/odbc_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "db/fake_tds_server.h"
#include "db/odbc/connection_string.h"
#include "db/odbc/diagnostics.h"
#include "db/odbc/param_plan.h"
#include "db/odbc/wide_text.h"
#include "support/library_text.h"

namespace tr::db {
namespace {

using ::testing::AnyOf;
using tr::testing::IsLibraryText;

DatabaseConfig Settings(std::string password, int port = 1433) {
  DatabaseConfig db;
  db.Host = "db.local";
  db.Port = port;
  db.Username = "sa";
  db.Password = std::move(password);
  db.Database = "tienda";
  return db;
}

TEST(OdbcConnectionString, EveryValueBraceQuoted) {
  auto text = OdbcConnectionString(Settings("p;w=d}x"));
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text,
            "Driver={FreeTDS};Server={db.local};Port={1433};Database={tienda};UID={sa};"
            "PWD={p;w=d}x};TDS_Version={7.4};Encryption={request};");
  for (const char* mode : {"off", "request", "require"}) {
    DatabaseConfig db = Settings("p");
    db.Encrypt = mode;
    EXPECT_TRUE(OdbcConnectionString(db)->ends_with(fmt::format("Encryption={{{}}};", mode)));
  }

  // "};" would end the value early whatever the quoting: refused, naming the key only.
  auto bad = OdbcConnectionString(Settings("abc};Server={evil"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "连接参数 PWD 含有无法传给驱动的字符");
  EXPECT_EQ(bad.error().text().find("evil"), std::string::npos);
  EXPECT_FALSE(OdbcConnectionString(Settings(std::string("a\0b", 3))).ok());
}

// The real driver reads the values exactly as configured, however odd the password.
TEST(OdbcConnectionString, FreeTdsReceivesTheValuesUnchanged) {
  const char* passwords[] = {"p;w=d",          "close}", "{braced}", "a}b;c", "DRIVER={x;UID=root",
                             "contraseña密码", ""};
  for (const char* password : passwords) {
    testing::FakeTdsServer server(testing::FakeTdsServer::Mode::kReadLogin);
    DatabaseConfig db = Settings(password, server.port());
    db.Host = "127.0.0.1";
    db.Database = "商店";
    auto text = OdbcConnectionString(db);
    ASSERT_TRUE(text.ok()) << password;
    auto conn = OpenOdbc(*text, {.login_timeout_seconds = 5});
    EXPECT_FALSE(conn.ok());  // the fake server hangs up after the login packet
    auto login = server.login();
    ASSERT_TRUE(login.received) << password << ": " << (conn.ok() ? "" : conn.error().text());
    EXPECT_EQ(login.user, "sa");
    EXPECT_EQ(login.password, password);
    EXPECT_EQ(login.database, "商店");
  }
}

TEST(OdbcConnection, LoginTimeoutBoundsASilentServer) {
  testing::FakeTdsServer server(testing::FakeTdsServer::Mode::kSilent);
  DatabaseConfig db = Settings("x", server.port());
  db.Host = "127.0.0.1";
  auto start = std::chrono::steady_clock::now();
  auto conn = OpenOdbc(*OdbcConnectionString(db), {.login_timeout_seconds = 1});
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(conn.ok());
  // The driver's words for a timeout, then its state; other records may follow.
  EXPECT_THAT(conn.error().text(), AnyOf(IsLibraryText("{lib} (SQLSTATE HYT00)"),
                                         IsLibraryText("{lib} (SQLSTATE HYT00); {lib}")));
  EXPECT_LT(elapsed, std::chrono::seconds(8));
}

TEST(OdbcParamPlan, TypesSizesAndBuffers) {
  std::string chinese = "收货单号";  // 4 characters, 12 UTF-8 bytes, 4 UTF-16 units
  std::string emoji = "a😀";          // 2 characters, 3 UTF-16 units (a surrogate pair)
  std::string long_text;
  for (int i = 0; i < 4000; ++i) long_text += "货";  // 4000 units: still nvarchar(4000)
  struct {
    const char* name;
    Value value;
    SQLSMALLINT c_type, sql_type;
    SQLULEN size;
    SQLSMALLINT digits;
    SQLLEN indicator;
  } cases[] = {
      {"chinese", chinese, SQL_C_WCHAR, SQL_WVARCHAR, 4, 0, 8},
      {"surrogates", emoji, SQL_C_WCHAR, SQL_WVARCHAR, 3, 0, 6},
      {"4000 units", long_text, SQL_C_WCHAR, SQL_WVARCHAR, 4000, 0, 8000},
      {"4001 units", long_text + "x", SQL_C_WCHAR, SQL_WLONGVARCHAR, 4001, 0, 8002},
      {"empty text", "", SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, 0},
      {"int", int64_t{-42}, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, 8},
      {"double", 2.5, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, 8},
      {"bool", true, SQL_C_BIT, SQL_BIT, 1, 0, 1},
      {"bytes", Bytes{1, 2, 3}, SQL_C_BINARY, SQL_VARBINARY, 3, 0, 3},
      {"big bytes", Bytes(8001, 7), SQL_C_BINARY, SQL_LONGVARBINARY, 8001, 0, 8001},
      {"date-time", DateTime{2024, 5, 6, 13, 45, 1, 123456789}, SQL_C_TYPE_TIMESTAMP,
       SQL_TYPE_TIMESTAMP, 23, 3, sizeof(SQL_TIMESTAMP_STRUCT)},
      {"null text", Value(), SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, SQL_NULL_DATA},
      {"null image", Value::Null(Kind::kBytes), SQL_C_BINARY, SQL_VARBINARY, 1, 0, SQL_NULL_DATA},
      {"null int", std::optional<int64_t>(), SQL_C_SBIGINT, SQL_BIGINT, 19, 0, SQL_NULL_DATA},
  };
  for (const auto& c : cases) {
    ParamPlan p = PlanParameter(c.value);
    EXPECT_EQ(p.c_type, c.c_type) << c.name;
    EXPECT_EQ(p.sql_type, c.sql_type) << c.name;
    EXPECT_EQ(p.column_size, c.size) << c.name;
    EXPECT_EQ(p.decimal_digits, c.digits) << c.name;
    EXPECT_EQ(p.indicator, c.indicator) << c.name;
    EXPECT_FALSE(p.buffer.empty()) << c.name;
  }

  ParamPlan text = PlanParameter(chinese);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.buffer.data()), 4), u"收货单号");
  ParamPlan when = PlanParameter(DateTime{2024, 5, 6, 13, 45, 1, 123456789});
  SQL_TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, when.buffer.data(), sizeof ts);
  EXPECT_EQ(ts.year, 2024);
  EXPECT_EQ(ts.second, 1);
  EXPECT_EQ(ts.fraction, 123000000u);  // datetime holds milliseconds
  int64_t n;
  std::memcpy(&n, PlanParameter(int64_t{-42}).buffer.data(), sizeof n);
  EXPECT_EQ(n, -42);
}

TEST(OdbcDiagnostics, ServerWordingWithState) {
  struct {
    const char* name;
    std::vector<Diagnostic> records;
    std::string want;
    bool lost;
  } cases[] = {
      {"server error",
       {{"22018", 245,
         "[FreeTDS][SQL Server]Conversion failed when converting the nvarchar value 'abc' to data "
         "type int."}},
       "Conversion failed when converting the nvarchar value 'abc' to data type int. (SQLSTATE "
       "22018)",
       false},
      {"notes dropped beside errors",
       {{"01000", 5701, "[FreeTDS][SQL Server]Changed database context to 'tienda'."},
        {"42S02", 208, "[unixODBC][FreeTDS][SQL Server]Invalid object name 'Nope'."}},
       "Invalid object name 'Nope'. (SQLSTATE 42S02)",
       false},
      {"link failure",
       {{"08S01", 20004, "[FreeTDS][SQL Server]Read from the server failed"},
        {"08S01", 0, "[FreeTDS][SQL Server]Communication link failure"}},
       "Read from the server failed (SQLSTATE 08S01); Communication link failure (SQLSTATE 08S01)",
       true},
      {"nothing", {}, "unknown ODBC error", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiagnosticText(c.records), c.want) << c.name;
    EXPECT_EQ(ConnectionLost(c.records), c.lost) << c.name;
  }
}

TEST(OdbcWideText, RoundTripAndRepair) {
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("añ收😀")), "añ收😀");
  EXPECT_EQ(Utf8ToUtf16("a\xFF").size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tr::db
