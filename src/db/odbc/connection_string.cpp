#include "db/odbc/connection_string.h"

#include <string_view>
#include <utility>

namespace tr::db {

Result<std::string> OdbcConnectionString(const DatabaseConfig& db) {
  const std::pair<std::string_view, std::string> pairs[] = {
      {"Driver", "FreeTDS"},
      {"Server", db.Host},
      {"Port", std::to_string(db.Port)},
      {"Database", db.Database},
      {"UID", db.Username},
      {"PWD", db.Password},
      {"TDS_Version", "7.4"},
      {"Encryption", std::string(db.EncryptionMode())},
  };
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (value.find("};") != std::string::npos || value.find('\0') != std::string::npos) {
      return Errorf("连接参数 {} 含有无法传给驱动的字符", key);
    }
    out += key;
    out += "={";
    out += value;
    out += "};";
  }
  return out;
}

}  // namespace tr::db
