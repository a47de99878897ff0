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
  Config c = LoadConfigWithDefault(path).value();
  EXPECT_EQ(c.Server.Port, 9090);
  EXPECT_EQ(c.Server.Allow, DefaultClientNetworks());
  EXPECT_EQ(c.Database.MaxOpenConns, 5);
  EXPECT_EQ(c.File.UploadPath, "./pics/");
  EXPECT_EQ(c.Database.Charset, "");  // missing keys stay zero, not default
  std::vector<std::string> want = {
      "尝试加载配置文件: " + path,
      "正在加载配置文件: " + path,
      "配置文件读取成功，文件大小: " + std::to_string(std::string(kGood).size()) + " 字节",
      "配置文件解析成功",
      "server.allow 未设置: 只允许本机和私有网络 (127.0.0.0/8, 10.0.0.0/8, 172.16.0.0/12, "
      "192.168.0.0/16, ::1, fc00::/7)",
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
      {"encrypt unknown",
       R"({"database":{"host":"h","port":1,"username":"u","database":"d","encrypt":"yes"},"server":{"port":1,"host":"h"},"file":{"upload_path":"p"}})",
       "警告: 加载配置文件失败: 配置验证失败: database.encrypt 应为 off、request 或 require"},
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
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = c.text ? dir.Write("config.json", c.text) : dir.File("config.json");
    plog::Capture capture;
    Config got = LoadConfigWithDefault(path).value();
    EXPECT_EQ(got.Server.Host, "0.0.0.0") << c.name;
    EXPECT_EQ(got.Server.Port, 8080) << c.name;
    EXPECT_EQ(got.Database.MaxIdleConns, 10) << c.name;
    EXPECT_EQ(got.Server.Allow, DefaultClientNetworks()) << c.name;  // never everyone
    auto lines = capture.Messages();
    std::string warning = c.text ? c.warning : c.warning + path;
    EXPECT_TRUE(capture.Has(warning)) << c.name << ": " << ::testing::PrintToString(lines);
    EXPECT_TRUE(capture.Has("将使用默认配置")) << c.name;
    EXPECT_TRUE(
        capture.Has("默认配置已加载 - 服务器: 0.0.0.0:8080, 数据库: localhost:1433/tallyrack"))
        << c.name;
  }
}

// A setting that decides who may use the service (server.allow, server.origins) that cannot be
// read is never replaced by the defaults, whatever else the file holds: the load fails naming the
// entry, and the service does not start.
TEST(Config, AccessSettingsThatCannotBeReadAreNotReplaced) {
  struct {
    const char* setting;
    const char* error;
  } cases[] = {
      {R"("allow":["::1","10.0.0.0/33"])",
       "配置验证失败: server.allow 中的条目无效: \"10.0.0.0/33\""},
      {R"("allow":["fe80::1%eth0"])", "配置验证失败: server.allow 中的条目无效: \"fe80::1%eth0\""},
      {R"("allow":["10.0.0.0/-0"])", "配置验证失败: server.allow 中的条目无效: \"10.0.0.0/-0\""},
      {R"("allow":["::ffff:10.0.0.0/8"])",
       "配置验证失败: server.allow 中的条目无效: \"::ffff:10.0.0.0/8\""},
      {R"("allow":"10.0.0.0/8")", "解析配置文件失败: server.allow: 应为地址和网络的文本列表"},
      {R"("origins":["http://desk.shop.lan"])",
       "配置验证失败: server.origins 中的条目无效: \"http://desk.shop.lan\""},
      {R"("origins":"desk.shop.lan")", "解析配置文件失败: server.origins: 应为主机名的文本列表"},
  };
  for (const auto& c : cases) {
    for (const char* database : {R"({"host":"h","port":1,"username":"u","database":"d"})",
                                 R"({"port":0})"}) {  // a file the defaults would replace
      TempDir dir;
      std::string path =
          dir.Write("config.json", std::string(R"({"database":)") + database +
                                       R"(,"server":{"port":1,"host":"h",)" + c.setting +
                                       R"(},"file":{"upload_path":"p"}})");
      plog::Capture capture;
      Result<Config> got = LoadConfigWithDefault(path);
      ASSERT_FALSE(got.ok()) << c.setting;
      EXPECT_EQ(got.error().text(), c.error);
      EXPECT_FALSE(capture.Has("将使用默认配置")) << c.setting;
    }
  }
}

// A file that names no client networks allows the shop's own (loopback and private); everyone
// must be named.
TEST(Config, ClientNetworksByDefaultAreTheShopsOwn) {
  struct {
    const char* allow;  // nullptr: no key
    std::vector<std::string> want;
  } cases[] = {
      {nullptr, DefaultClientNetworks()},
      {"null", DefaultClientNetworks()},
      {"[]", DefaultClientNetworks()},
      {R"(["0.0.0.0/0","::/0"])", {"0.0.0.0/0", "::/0"}},
      {R"(["::ffff:10.0.0.0/104"])", {"::ffff:10.0.0.0/104"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string allow = c.allow ? std::string(R"(,"allow":)") + c.allow : "";
    std::string path = dir.Write(
        "config.json",
        R"({"database":{"host":"h","port":1,"username":"u","database":"d"},"server":{"port":1,"host":"h")" +
            allow + R"(},"file":{"upload_path":"p"}})");
    Result<Config> got = LoadConfig(path);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->Server.Allow, c.want) << (c.allow ? c.allow : "no key");
  }
}

TEST(Config, KeysIgnoreCaseAndExtensionsLoad) {
  TempDir dir;
  std::string path = dir.Write("config.json", R"({
    "DATABASE": {"Host": "h", "PORT": 1433, "username": "u", "database": "d.db", "driver": "sqlite"},
    "server": {"port": 1, "host": "h", "unknown": [1, 2], "ALLOW": ["10.0.0.0/8", "::1"],
               "Origins": ["desk.shop.lan"]},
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
  EXPECT_EQ(c->Server.Origins, std::vector<std::string>{"desk.shop.lan"});
}

TEST(Config, ConnectionStringAndAddress) {
  Config c;
  c.Database = {.Host = "h", .Port = 1433, .Username = "u", .Password = "p", .Database = "d"};
  c.Server = {.Port = 8080, .Host = "0.0.0.0"};
  plog::Capture capture;
  EXPECT_EQ(c.GetDSN(), "server=h;user id=u;password=p;port=1433;database=d;encrypt=request");
  EXPECT_EQ(c.GetServerAddr(), "0.0.0.0:8080");
  c.Database.Encrypt = "off";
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
  Config c = LoadConfigWithDefault(path).value();
  (void)c.GetDSN();
  for (const auto& line : capture.Messages())
    EXPECT_EQ(line.find("s3cr;et"), std::string::npos) << line;
}

}  // namespace
}  // namespace tr
