#include "config/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/ranges.h>

#include "json/bind.h"
#include "json/value.h"
#include "log/process_log.h"
#include "util/browser_origins.h"
#include "util/networks.h"
#include "util/text.h"

namespace tr {
namespace {

std::string BuildDSN(const DatabaseConfig& d, std::string_view password) {
  const std::string_view mode = d.EncryptionMode();
  return fmt::format("server={};user id={};password={};port={};database={};encrypt={}", d.Host,
                     d.Username, password, d.Port, d.Database, mode == "off" ? "disable" : mode);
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

// The server section's lists of texts, server.allow and server.origins: missing or null leaves
// a list empty. The file has already been decoded once, so it is known to be one JSON object.
Status ReadServerLists(std::string_view bytes, ServerConfig* server) {
  const Result<json::Value> root = json::ParseWhole(bytes);
  const json::Value* section = MemberOf(root.ok() ? &*root : nullptr, "server");
  const struct {
    const char* key;
    const char* wrong;
    std::vector<std::string>* list;
  } lists[] = {
      {"allow", "server.allow: 应为地址和网络的文本列表", &server->Allow},
      {"origins", "server.origins: 应为主机名的文本列表", &server->Origins},
  };
  for (const auto& l : lists) {
    const json::Value* value = MemberOf(section, l.key);
    if (value == nullptr || value->is_null()) continue;
    if (value->kind != json::Kind::kArray) return Error(l.wrong);
    for (const json::Value& entry : value->items) {
      if (entry.kind != json::Kind::kString) return Error(l.wrong);
      l.list->push_back(entry.text);
    }
  }
  return Ok();
}

// The first entry of the settings that decide who may use the service that cannot be read.
Status CheckAccessSettings(const ServerConfig& server) {
  if (Result<AllowList> allow = AllowList::Parse(server.Allow); !allow) return allow.error();
  if (Result<BrowserOrigins> origins = BrowserOrigins::Parse(server.Origins); !origins) {
    return origins.error();
  }
  return Ok();
}

// What loading the file came to: the configuration, or why not, and whether that reason is a
// setting that decides who may use the service. The defaults never replace such a setting: they
// would open the service wider than the file meant.
struct Loaded {
  Result<Config> config;
  bool access_setting = false;
};

Loaded Load(const std::string& path) {
  plog::Printf("正在加载配置文件: {}", path);
  if (!PathExists(path)) {
    plog::Printf("错误: 配置文件不存在: {}", path);
    return {Errorf("配置文件不存在: {}", path)};
  }
  auto bytes = ReadWholeFile(path);
  if (!bytes.ok()) {
    plog::Printf("错误: 读取配置文件失败: {}", bytes.error());
    return {Errorf("读取配置文件失败: {}", bytes.error())};
  }
  plog::Printf("配置文件读取成功，文件大小: {} 字节", bytes->size());
  Config config;
  if (Status s = json::DecodeWhole(*bytes, &config); !s.ok()) {
    plog::Printf("错误: 解析配置文件失败: {}", s.error());
    return {Errorf("解析配置文件失败: {}", s.error())};
  }
  plog::Printf("配置文件解析成功");
  if (Status s = ReadServerLists(*bytes, &config.Server); !s.ok()) {
    plog::Printf("错误: 解析配置文件失败: {}", s.error());
    return {Errorf("解析配置文件失败: {}", s.error()), true};
  }
  if (Status s = CheckAccessSettings(config.Server); !s.ok()) {
    plog::Printf("错误: 配置验证失败: {}", s.error());
    return {Errorf("配置验证失败: {}", s.error()), true};
  }
  if (Status s = validateConfig(config); !s.ok()) {
    plog::Printf("错误: 配置验证失败: {}", s.error());
    return {Errorf("配置验证失败: {}", s.error())};
  }
  if (config.Server.Allow.empty()) {
    config.Server.Allow = DefaultClientNetworks();
    plog::Printf("server.allow 未设置: 只允许本机和私有网络 ({})",
                 fmt::join(config.Server.Allow, ", "));
  }
  plog::Printf("配置验证通过");
  return {std::move(config)};
}

}  // namespace

const std::vector<std::string>& DefaultClientNetworks() {
  static const std::vector<std::string> networks = {"127.0.0.0/8",    "10.0.0.0/8", "172.16.0.0/12",
                                                    "192.168.0.0/16", "::1",        "fc00::/7"};
  return networks;
}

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
  return Load(path).config;
}

Result<Config> LoadConfigWithDefault(const std::string& path) {
  plog::Printf("尝试加载配置文件: {}", path);
  Loaded loaded = Load(path);
  if (loaded.access_setting) return std::move(loaded.config).error();
  if (!loaded.config.ok()) {
    plog::Printf("警告: 加载配置文件失败: {}", loaded.config.error());
    plog::Printf("将使用默认配置");
    Config d = getDefaultConfig();
    plog::Printf("默认配置已加载 - 服务器: {}:{}, 数据库: {}:{}/{}", d.Server.Host, d.Server.Port,
                 d.Database.Host, d.Database.Port, d.Database.Database);
    return d;
  }
  const Config& c = *loaded.config;
  plog::Printf("配置文件加载成功 - 服务器: {}:{}, 数据库: {}:{}/{}", c.Server.Host, c.Server.Port,
               c.Database.Host, c.Database.Port, c.Database.Database);
  return std::move(loaded.config).value();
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
      {c.Database.EncryptionMode() == "off" || c.Database.EncryptionMode() == "request" ||
           c.Database.EncryptionMode() == "require",
       "database.encrypt 应为 off、request 或 require"},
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
  c.Server = {.Port = 8080, .Host = "0.0.0.0", .Mode = "debug", .Allow = DefaultClientNetworks()};
  c.File = {.UploadPath = "./static/img/", .MaxSize = 10485760};
  c.Log = {.Level = "info", .File = "./logs/app.log"};
  plog::Printf("默认配置生成完成");
  return c;
}

}  // namespace tr
