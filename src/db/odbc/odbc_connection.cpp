#include "db/odbc/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "db/dialect.h"
#include "db/odbc/diagnostics.h"
#include "db/odbc/param_plan.h"
#include "db/odbc/wide_text.h"

namespace tr::db {
namespace {

SQLWCHAR* Wide(std::u16string& s) {
  return reinterpret_cast<SQLWCHAR*>(s.data());
}

// The process-wide ODBC environment, made once and kept for the life of the process.
Result<SQLHENV> Environment() {
  static SQLHENV env = SQL_NULL_HENV;
  static std::once_flag once;
  std::call_once(once, [] {
    SQLHENV e = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e))) return;
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
      SQLFreeHandle(SQL_HANDLE_ENV, e);
      return;
    }
    env = e;
  });
  if (env == SQL_NULL_HENV) return Error("cannot set up the ODBC environment");
  return env;
}

// Frees a statement handle at scope end (which also drops pending results).
struct StatementHandle {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~StatementHandle() {
    if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

class OdbcConnection final : public Connection {
 public:
  OdbcConnection(SQLHDBC dbc, const OdbcOptions& options) : dbc_(dbc), options_(options) {}
  ~OdbcConnection() override {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  const Dialect& dialect() const override { return SqlServerDialect(); }

  Status Begin() override {
    ended_.reset();
    Status s =
        Check(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, dbc_);
    in_transaction_ = s.ok();
    return s;
  }
  Status Commit() override {
    if (std::optional<Error> ended = std::exchange(ended_, std::nullopt)) {
      (void)End(SQL_ROLLBACK);
      return *ended;
    }
    return End(SQL_COMMIT);
  }
  Status Rollback() override {
    ended_.reset();
    return End(SQL_ROLLBACK);
  }
  bool Broken() const override { return broken_; }

  bool Alive() override {
    if (broken_) return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLRETURN rc = SQLGetConnectAttrW(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return !SQL_SUCCEEDED(rc) || dead != SQL_CD_TRUE;
  }

 private:
  Status End(SQLSMALLINT completion) {
    in_transaction_ = false;
    Status s = Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion), SQL_HANDLE_DBC, dbc_);
    Status back =
        Check(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER),
              SQL_HANDLE_DBC, dbc_);
    return s.ok() ? back : s;
  }

  Status Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return Ok();
    return Fail(type, handle);
  }

  Error Fail(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Diagnostic> records = ReadDiagnostics(type, handle);
    if (ConnectionLost(records)) broken_ = true;
    return Error(DiagnosticText(records));
  }

  Status Run(std::string_view sql, const Params& params, Rows* rows, int64_t* changed) override {
    if (ended_.has_value()) return *ended_;
    Status s = RunStatement(sql, params, rows, changed);
    if (!s.ok() && in_transaction_ && !broken_ && ServerEndedTransaction()) {
      ended_ = TransactionEnded(s.error());
      // Settings the transaction's statements made for the session stay on (an explicit-key
      // insert's IDENTITY_INSERT, whose clean-up no longer runs): the pool closes the connection
      // instead of handing the session to the next request.
      broken_ = true;
    }
    return s;
  }

  // After an error inside a transaction: whether the server rolled the whole of it back (an
  // error in a trigger, a deadlock, XACT_ABORT). The driver began the transaction explicitly,
  // so the server would now commit each further statement alone.
  bool ServerEndedTransaction() {
    Rows rows;
    return RunStatement("SELECT @@TRANCOUNT", {}, &rows, nullptr).ok() && !rows.values.empty() &&
           !rows.values[0].empty() && rows.values[0][0] == Value(int64_t{0});
  }

  Status RunStatement(std::string_view sql, const Params& params, Rows* rows, int64_t* changed) {
    StatementHandle st;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st.h))) {
      return Fail(SQL_HANDLE_DBC, dbc_);
    }
    SQLSetStmtAttrW(
        st.h, SQL_ATTR_QUERY_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(options_.query_timeout_seconds)),
        SQL_IS_UINTEGER);
    std::u16string text = Utf8ToUtf16(dialect().Translate(sql));
    SQLRETURN rc = SQLPrepareW(st.h, Wide(text), static_cast<SQLINTEGER>(text.size()));
    if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, st.h);
    std::vector<ParamPlan> plans;
    plans.reserve(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      ParamPlan& p = plans.emplace_back(PlanParameter(params[i]));
      rc = SQLBindParameter(st.h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, p.c_type,
                            p.sql_type, p.column_size, p.decimal_digits, p.buffer.data(),
                            static_cast<SQLLEN>(p.buffer.size()), &p.indicator);
      if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, st.h);
    }
    rc = SQLExecute(st.h);
    int64_t total = 0;
    bool have_rows = false;
    while (true) {
      if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) return Fail(SQL_HANDLE_STMT, st.h);
      if (rc != SQL_NO_DATA) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(st.h, &columns);
        if (columns > 0) {
          if (rows != nullptr && !have_rows) {
            Status s = ReadResultSet(st.h, columns, rows);
            if (!s.ok()) return s;
            have_rows = true;
          }
        } else {
          SQLLEN count = 0;
          if (SQL_SUCCEEDED(SQLRowCount(st.h, &count)) && count > 0) total += count;
        }
      }
      rc = SQLMoreResults(st.h);
      if (rc == SQL_NO_DATA) break;
    }
    if (changed != nullptr) *changed = total;
    return Ok();
  }

  Status ReadResultSet(SQLHSTMT st, SQLSMALLINT columns, Rows* rows) {
    std::vector<SQLSMALLINT> types(static_cast<size_t>(columns));
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      std::u16string name(128, u'\0');
      SQLSMALLINT length = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      for (int attempt = 0; attempt < 2; ++attempt) {
        SQLRETURN rc = SQLDescribeColW(st, c, Wide(name), static_cast<SQLSMALLINT>(name.size()),
                                       &length, &types[c - 1], &size, &digits, &nullable);
        if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, st);
        if (static_cast<size_t>(length) < name.size()) break;
        name.assign(static_cast<size_t>(length) + 1, u'\0');
      }
      name.resize(static_cast<size_t>(length));
      rows->columns.push_back(Utf16ToUtf8(name));
    }
    while (true) {
      SQLRETURN rc = SQLFetch(st);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, st);
      std::vector<Value>& row = rows->values.emplace_back();
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        auto v = ReadColumn(st, c, types[c - 1]);
        if (!v.ok()) return std::move(v).error();
        row.push_back(std::move(*v));
      }
    }
    return Ok();
  }

  Result<Value> ReadColumn(SQLHSTMT st, SQLUSMALLINT c, SQLSMALLINT type) {
    SQLLEN ind = 0;
    auto fixed = [&](SQLSMALLINT c_type, void* out, SQLLEN size) -> Status {
      return Check(SQLGetData(st, c, c_type, out, size, &ind), SQL_HANDLE_STMT, st);
    };
    switch (type) {
      case SQL_BIT: {
        SQLCHAR v = 0;
        Status s = fixed(SQL_C_BIT, &v, sizeof v);
        if (!s.ok()) return std::move(s).error();
        return ind == SQL_NULL_DATA ? Value::Null(Kind::kBool) : Value(v != 0);
      }
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER:
      case SQL_BIGINT: {
        SQLBIGINT v = 0;
        Status s = fixed(SQL_C_SBIGINT, &v, sizeof v);
        if (!s.ok()) return std::move(s).error();
        return ind == SQL_NULL_DATA ? Value::Null(Kind::kInt) : Value(static_cast<int64_t>(v));
      }
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE: {
        SQLDOUBLE v = 0;
        Status s = fixed(SQL_C_DOUBLE, &v, sizeof v);
        if (!s.ok()) return std::move(s).error();
        return ind == SQL_NULL_DATA ? Value::Null(Kind::kReal) : Value(static_cast<double>(v));
      }
      case SQL_DECIMAL:
      case SQL_NUMERIC: {
        auto text = ReadLong(st, c, SQL_C_WCHAR);
        if (!text.ok()) return std::move(text).error();
        if (!text->has_value()) return Value::Null(Kind::kReal);
        std::string digits = Utf16ToUtf8(std::u16string_view(
            reinterpret_cast<const char16_t*>((*text)->data()), (*text)->size() / 2));
        return Value(std::strtod(digits.c_str(), nullptr));
      }
      case SQL_TYPE_TIMESTAMP:
      case SQL_TYPE_DATE:
      case SQL_TIMESTAMP:
      case SQL_DATE: {
        SQL_TIMESTAMP_STRUCT ts{};
        Status s = fixed(SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts);
        if (!s.ok()) return std::move(s).error();
        if (ind == SQL_NULL_DATA) return Value::Null(Kind::kDateTime);
        return Value(DateTime{.year = ts.year,
                              .month = ts.month,
                              .day = ts.day,
                              .hour = ts.hour,
                              .minute = ts.minute,
                              .second = ts.second,
                              .nanos = static_cast<int>(ts.fraction)});
      }
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY: {
        auto bytes = ReadLong(st, c, SQL_C_BINARY);
        if (!bytes.ok()) return std::move(bytes).error();
        if (!bytes->has_value()) return Value::Null(Kind::kBytes);
        return Value(Bytes((*bytes)->begin(), (*bytes)->end()));
      }
      default: {
        auto text = ReadLong(st, c, SQL_C_WCHAR);
        if (!text.ok()) return std::move(text).error();
        if (!text->has_value()) return Value::Null(Kind::kText);
        return Value(Utf16ToUtf8(std::u16string_view(
            reinterpret_cast<const char16_t*>((*text)->data()), (*text)->size() / 2)));
      }
    }
  }

  // A text (as UTF-16 bytes) or binary column of any length, read in pieces; absent for null.
  Result<std::optional<std::vector<unsigned char>>> ReadLong(SQLHSTMT st, SQLUSMALLINT c,
                                                             SQLSMALLINT c_type) {
    const size_t terminator = c_type == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0;
    std::vector<unsigned char> out;
    unsigned char buf[8192];
    while (true) {
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(st, c, c_type, buf, sizeof buf, &ind);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, st);
      if (ind == SQL_NULL_DATA) return std::optional<std::vector<unsigned char>>();
      size_t room = sizeof buf - terminator;
      size_t got = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room)
                       ? room
                       : static_cast<size_t>(ind);
      out.insert(out.end(), buf, buf + got);
      if (rc == SQL_SUCCESS) break;
    }
    return std::optional<std::vector<unsigned char>>(std::move(out));
  }

  SQLHDBC dbc_;
  OdbcOptions options_;
  bool broken_ = false;
  bool in_transaction_ = false;  // from Begin until Commit or Rollback
  // Set when the server ended the transaction after an error: what its later statements and its
  // commit fail with, until it is rolled back.
  std::optional<Error> ended_;
};

}  // namespace

Result<std::unique_ptr<Connection>> OpenOdbc(const std::string& connection_string,
                                             const OdbcOptions& options) {
  auto env = Environment();
  if (!env.ok()) return std::move(env).error();
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, *env, &dbc))) {
    return Error(DiagnosticText(ReadDiagnostics(SQL_HANDLE_ENV, *env)));
  }
  SQLSetConnectAttrW(
      dbc, SQL_ATTR_LOGIN_TIMEOUT,
      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(options.login_timeout_seconds)),
      SQL_IS_UINTEGER);
  std::u16string text = Utf8ToUtf16(connection_string);
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, Wide(text), static_cast<SQLSMALLINT>(text.size()),
                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    Error e(DiagnosticText(ReadDiagnostics(SQL_HANDLE_DBC, dbc)));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return e;
  }
  return std::unique_ptr<Connection>(std::make_unique<OdbcConnection>(dbc, options));
}

}  // namespace tr::db
