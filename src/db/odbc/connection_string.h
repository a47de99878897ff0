// The ODBC connection string for SQL Server through the FreeTDS driver, built from the database
// settings:
//   Driver={FreeTDS};Server={host};Port={port};Database={db};UID={user};PWD={password};
//   TDS_Version={7.4};Encryption={request};
// (FreeTDS's own key names; Encryption is database.encrypt: "request" unless set, so a server
// that offers TLS gets it and the password never crosses the network in TDS's reversible
// obfuscation; "require" refuses a server without it.)
//
// Every value is brace-quoted and every pair ends with ";", so a ";" or "=" in a value (a
// password) cannot start another key. FreeTDS 1.3 ends a braced value at the first "}" followed
// by ";" and takes a "}" anywhere else literally (it does not undo doubled "}}"), so values are
// written unchanged between the braces, and a value holding "};", which no quoting can carry to
// that driver, is refused, as is a NUL character. Pure function.
#pragma once

#include <string>

#include "config/config.h"
#include "util/result.h"

namespace tr::db {

// Fails with "连接参数 <key> 含有无法传给驱动的字符" naming the key (never the value).
Result<std::string> OdbcConnectionString(const DatabaseConfig& db);

}  // namespace tr::db
