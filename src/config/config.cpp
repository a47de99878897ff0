#include "config/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "json/bind.h"
#include "json/value.h"
#include "log/process_log.h"
#include "util/networks.h"
#include "util/text.h"

namespace tr {
namespace {

std::string BuildDSN(const DatabaseConfig& d, std::string_view password) {
  return fmt::format("server={};user id={};password={};port={};database={};encrypt=disable", d.Host,
                     d.Username, password, d.Port, d.Database);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Errorf("open {}: {}", path, std::strerror(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return Errorf("read {}: {}", path, std::strerror(errno));
  return buf.str();
}

// The member of an object named `key` in any letter case, the last one when several are; as the
// decoder matches every other setting. Null when there is none or `object` is no object.
const json::Value* MemberOf(const json::Value* object, std::string_view key) {
  const json::Value* found = nullptr;
  if (object == nullptr || object->kind != json::Kind::kObject) return nullptr;
  for (const json::Member& member : object->members) {
    if (EqualFoldAscii(member.key, key)) found = &member.value;
  }
  return found;
}

// server.allow, a list of texts: missing or null leaves it empty. The file has already been
// decoded once, so it is known to be one JSON object.
Status ReadAllow(std::string_view bytes, ServerConfig* server) {
  const Result<json::Value> root = json::ParseWhole(bytes);
  const json::Value* allow = MemberOf(MemberOf(root.ok() ? &*root : nullptr, "server"), "allow");
  if (allow == nullptr || allow->is_null()) return Ok();
  const auto wrong = [] { return Error("server.allow: 应为地址和网络的文本列表"); };
  if (allow->kind != json::Kind::kArray) return wrong();
  for (const json::Value& entry : allow->items) {
    if (entry.kind != json::Kind::kString) return wrong();
    server->Allow.push_back(entry.text);
  }
  return Ok();
}

}  // namespace

std::string Config::GetDSN() const {
  std::string dsn = BuildDSN(Database, Database.Password);
  plog::Printf("生成数据库DSN: server={}, port={}, database={}", Database.Host, Database.Port,
               Database.Database);
  return dsn;
}

std::string MaskedDSN(const Config& config) {
  return BuildDSN(config.Database, "***");
}

std::string Config::GetServerAddr() const {
  std::string addr = fmt::format("{}:{}", Server.Host, Server.Port);
  plog::Printf("生成服务器地址: {}", addr);
  return addr;
}

bool Config::UsesEmbeddedDatabase() const {
  return Database.Driver == "sqlite";
}

Result<Config> LoadConfig(const std::string& path) {
  plog::Printf("正在加载配置文件: {}", path);
  if (!PathExists(path)) {
    plog::Printf("错误: 配置文件不存在: {}", path);
    return Errorf("配置文件不存在: {}", path);
  }
  auto bytes = ReadWholeFile(path);
  if (!bytes.ok()) {
    plog::Printf("错误: 读取配置文件失败: {}", bytes.error());
    return Errorf("读取配置文件失败: {}", bytes.error());
  }
  plog::Printf("配置文件读取成功，文件大小: {} 字节", bytes->size());
  Config config;
  if (Status s = json::DecodeWhole(*bytes, &config); !s.ok()) {
    plog::Printf("错误: 解析配置文件失败: {}", s.error());
    return Errorf("解析配置文件失败: {}", s.error());
  }
  plog::Printf("配置文件解析成功");
  if (Status s = ReadAllow(*bytes, &config.Server); !s.ok()) {
    plog::Printf("错误: 解析配置文件失败: {}", s.error());
    return Errorf("解析配置文件失败: {}", s.error());
  }
  if (Status s = validateConfig(config); !s.ok()) {
    plog::Printf("错误: 配置验证失败: {}", s.error());
    return Errorf("配置验证失败: {}", s.error());
  }
  if (Result<AllowList> allow = AllowList::Parse(config.Server.Allow); !allow) {
    plog::Printf("错误: 配置验证失败: {}", allow.error());
    return Errorf("配置验证失败: {}", allow.error());
  }
  plog::Printf("配置验证通过");
  return config;
}

Config LoadConfigWithDefault(const std::string& path) {
  plog::Printf("尝试加载配置文件: {}", path);
  auto loaded = LoadConfig(path);
  if (!loaded.ok()) {
    plog::Printf("警告: 加载配置文件失败: {}", loaded.error());
    plog::Printf("将使用默认配置");
    Config d = getDefaultConfig();
    plog::Printf("默认配置已加载 - 服务器: {}:{}, 数据库: {}:{}/{}", d.Server.Host, d.Server.Port,
                 d.Database.Host, d.Database.Port, d.Database.Database);
    return d;
  }
  const Config& c = *loaded;
  plog::Printf("配置文件加载成功 - 服务器: {}:{}, 数据库: {}:{}/{}", c.Server.Host, c.Server.Port,
               c.Database.Host, c.Database.Port, c.Database.Database);
  return std::move(loaded).value();
}

Status validateConfig(const Config& c) {
  struct Rule {
    bool ok;
    const char* text;
  };
  const Rule rules[] = {
      {!c.Database.Host.empty(), "数据库主机地址不能为空"},
      {c.Database.Port > 0, "数据库端口必须大于0"},
      {!c.Database.Username.empty(), "数据库用户名不能为空"},
      {!c.Database.Database.empty(), "数据库名称不能为空"},
      {c.Server.Port > 0, "服务器端口必须大于0"},
      {!c.Server.Host.empty(), "服务器主机地址不能为空"},
      {!c.File.UploadPath.empty(), "文件上传路径不能为空"},
  };
  for (const Rule& r : rules) {
    if (!r.ok) return Error(r.text);
  }
  return Ok();
}

Config getDefaultConfig() {
  plog::Printf("正在生成默认配置...");
  Config c;
  c.Database = {.Host = "localhost",
                .Port = 1433,
                .Username = "sa",
                .Password = "",
                .Database = "tallyrack",
                .Charset = "utf8mb4",
                .ParseTime = true,
                .Loc = "Local",
                .MaxIdleConns = 10,
                .MaxOpenConns = 100,
                .ConnMaxLifetime = 3600};
  c.Server = {.Port = 8080, .Host = "0.0.0.0", .Mode = "debug"};
  c.File = {.UploadPath = "./static/img/", .MaxSize = 10485760};
  c.Log = {.Level = "info", .File = "./logs/app.log"};
  plog::Printf("默认配置生成完成");
  return c;
}

}  // namespace tr
