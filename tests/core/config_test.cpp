#include "config/config.h"

#include <gtest/gtest.h>

#include "log/process_log.h"
#include "support/temp_dir.h"

namespace tr {
namespace {

using testing::TempDir;

constexpr const char* kGood = R"({
  "database": {"host": "db.local", "port": 1433, "username": "u", "password": "s3cr;et",
               "database": "shop", "max_idle_conns": 2, "max_open_conns": 5},
  "server": {"port": 9090, "host": "127.0.0.1", "mode": "release"},
  "file": {"upload_path": "./pics/"},
  "log": {"file": ""}
})";

TEST(Config, LoadsAndLogsEachStep) {
  TempDir dir;
  std::string path = dir.Write("config.json", kGood);
  plog::Capture capture;
  Config c = LoadConfigWithDefault(path);
  EXPECT_EQ(c.Server.Port, 9090);
  EXPECT_EQ(c.Database.MaxOpenConns, 5);
  EXPECT_EQ(c.File.UploadPath, "./pics/");
  EXPECT_EQ(c.Database.Charset, "");  // missing keys stay zero, not default
  std::vector<std::string> want = {
      "尝试加载配置文件: " + path,
      "正在加载配置文件: " + path,
      "配置文件读取成功，文件大小: " + std::to_string(std::string(kGood).size()) + " 字节",
      "配置文件解析成功",
      "配置验证通过",
      "配置文件加载成功 - 服务器: 127.0.0.1:9090, 数据库: db.local:1433/shop",
  };
  EXPECT_EQ(capture.Messages(), want);
}

TEST(Config, FailuresFallBackToDefaultsWhole) {
  struct {
    const char* name;
    const char* text;  // nullptr: no file
    const char* warning;
  } cases[] = {
      {"missing", nullptr, "警告: 加载配置文件失败: 配置文件不存在: "},
      {"port zero",
       R"({"database":{"host":"h","port":0,"username":"u","database":"d"},"server":{"port":1,"host":"h"},"file":{"upload_path":"p"}})",
       "警告: 加载配置文件失败: 配置验证失败: 数据库端口必须大于0"},
      {"port missing", R"({"database":{"host":"h"}})",
       "警告: 加载配置文件失败: 配置验证失败: 数据库端口必须大于0"},
      {"empty host first", R"({})", "警告: 加载配置文件失败: 配置验证失败: 数据库主机地址不能为空"},
      {"upload path last",
       R"({"database":{"host":"h","port":1,"username":"u","database":"d"},"server":{"port":1,"host":"h"}})",
       "警告: 加载配置文件失败: 配置验证失败: 文件上传路径不能为空"},
      {"port as text", R"({"database":{"port":"1433"}})",
       "警告: 加载配置文件失败: 解析配置文件失败: json: cannot unmarshal string into field "
       "Config.database.port of type int"},
      {"port fraction", R"({"database":{"port":1433.5}})",
       "警告: 加载配置文件失败: 解析配置文件失败: json: cannot unmarshal number 1433.5 into field "
       "Config.database.port of type int"},
      {"byte order mark", "\xEF\xBB\xBF{}",
       "警告: 加载配置文件失败: 解析配置文件失败: invalid character 'ï' looking for beginning of "
       "value"},
      {"comment", "// c\n{}",
       "警告: 加载配置文件失败: 解析配置文件失败: invalid character '/' looking for beginning of "
       "value"},
      {"trailing", "{} {}",
       "警告: 加载配置文件失败: 解析配置文件失败: invalid character '{' after top-level value"},
      {"allow entry no network",
       R"({"database":{"host":"h","port":1,"username":"u","database":"d"},"server":{"port":1,"host":"h","allow":["::1","10.0.0.0/33"]},"file":{"upload_path":"p"}})",
       "警告: 加载配置文件失败: 配置验证失败: server.allow 中的条目无效: \"10.0.0.0/33\""},
      {"allow not a list",
       R"({"database":{"host":"h","port":1,"username":"u","database":"d"},"server":{"port":1,"host":"h","allow":"10.0.0.0/8"},"file":{"upload_path":"p"}})",
       "警告: 加载配置文件失败: 解析配置文件失败: server.allow: 应为地址和网络的文本列表"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = c.text ? dir.Write("config.json", c.text) : dir.File("config.json");
    plog::Capture capture;
    Config got = LoadConfigWithDefault(path);
    EXPECT_EQ(got.Server.Host, "0.0.0.0") << c.name;
    EXPECT_EQ(got.Server.Port, 8080) << c.name;
    EXPECT_EQ(got.Database.MaxIdleConns, 10) << c.name;
    EXPECT_TRUE(got.Server.Allow.empty()) << c.name;
    auto lines = capture.Messages();
    std::string warning = c.text ? c.warning : c.warning + path;
    EXPECT_TRUE(capture.Has(warning)) << c.name << ": " << ::testing::PrintToString(lines);
    EXPECT_TRUE(capture.Has("将使用默认配置")) << c.name;
    EXPECT_TRUE(
        capture.Has("默认配置已加载 - 服务器: 0.0.0.0:8080, 数据库: localhost:1433/tallyrack"))
        << c.name;
  }
}

TEST(Config, KeysIgnoreCaseAndExtensionsLoad) {
  TempDir dir;
  std::string path = dir.Write("config.json", R"({
    "DATABASE": {"Host": "h", "PORT": 1433, "username": "u", "database": "d.db", "driver": "sqlite"},
    "server": {"port": 1, "host": "h", "unknown": [1, 2], "ALLOW": ["10.0.0.0/8", "::1"]},
    "file": {"upload_path": "p"},
    "import": {"csv_marker": "example.cn"}
  })");
  auto c = LoadConfig(path);
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->Database.Port, 1433);
  EXPECT_TRUE(c->UsesEmbeddedDatabase());
  EXPECT_EQ(c->Import.CsvMarker, "example.cn");
  EXPECT_EQ(c->Import.PdfMarker, "");
  EXPECT_EQ(c->Server.Allow, (std::vector<std::string>{"10.0.0.0/8", "::1"}));
}

TEST(Config, ConnectionStringAndAddress) {
  Config c;
  c.Database = {.Host = "h", .Port = 1433, .Username = "u", .Password = "p", .Database = "d"};
  c.Server = {.Port = 8080, .Host = "0.0.0.0"};
  plog::Capture capture;
  EXPECT_EQ(c.GetDSN(), "server=h;user id=u;password=p;port=1433;database=d;encrypt=disable");
  EXPECT_EQ(c.GetServerAddr(), "0.0.0.0:8080");
  EXPECT_EQ(MaskedDSN(c), "server=h;user id=u;password=***;port=1433;database=d;encrypt=disable");
  c.Database.Password = "";
  EXPECT_EQ(c.GetDSN(), "server=h;user id=u;password=;port=1433;database=d;encrypt=disable");
  std::vector<std::string> want = {"生成数据库DSN: server=h, port=1433, database=d",
                                   "生成服务器地址: 0.0.0.0:8080",
                                   "生成数据库DSN: server=h, port=1433, database=d"};
  EXPECT_EQ(capture.Messages(), want);
}

TEST(Config, PasswordNeverLogged) {
  TempDir dir;
  std::string path = dir.Write("config.json", kGood);
  plog::Capture capture;
  Config c = LoadConfigWithDefault(path);
  (void)c.GetDSN();
  for (const auto& line : capture.Messages())
    EXPECT_EQ(line.find("s3cr;et"), std::string::npos) << line;
}

}  // namespace
}  // namespace tr
