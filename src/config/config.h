// Config: the service's settings, read once at start-up from config.json in the working
// directory. A missing or unusable file is not fatal: LoadConfigWithDefault falls back to the
// built-in defaults, whole, unless what is wrong is the list of client networks. Nothing changes a
// Config after start-up.
//
// Besides the four sections every installation has (database, server, file, log), two settings
// extend the file: database.driver ("sqlserver" when empty, or "sqlite" for the embedded database
// file named by database.database) and the import section (supplier markers and the spreadsheet
// store address; empty means the built-in value). Files without them load unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/field.h"
#include "records/nested.h"
#include "util/result.h"

namespace tr {

struct DatabaseConfig {
  std::string Host;
  int64_t Port = 0;
  std::string Username, Password, Database, Charset;
  bool ParseTime = false;
  std::string Loc;
  int64_t MaxIdleConns = 0, MaxOpenConns = 0, ConnMaxLifetime = 0;
  std::string Driver;  // "sqlserver" (or empty) | "sqlite"
  // SQL Server transport encryption: "off", "request" (encrypted when the server offers it) or
  // "require" (no connection without it); empty: "request". See EncryptionMode().
  std::string Encrypt;

  // Encrypt as the driver takes it, with the default filled in.
  std::string_view EncryptionMode() const {
    return Encrypt.empty() ? std::string_view("request") : std::string_view(Encrypt);
  }
};

struct ServerConfig {
  int64_t Port = 0;
  std::string Host, Mode;
  // Connections open at once, in all and from one client address; 0 or less: derived from the
  // process's descriptor limit (see http::ServerOptions). A connection over either is closed as
  // soon as it is accepted.
  int64_t MaxConnections = 0, MaxConnectionsPerClient = 0;
  // "allow": the client addresses and networks (CIDR) that may use the service. Missing or
  // empty in the file: DefaultClientNetworks(); everyone takes "0.0.0.0/0" and "::/0". A list,
  // so it is read apart from the fields below (see LoadConfig).
  std::vector<std::string> Allow;
  // "origins": the host names a desk front-end opened in a browser reaches the service by; a
  // browser's request under any other name is refused (util/browser_origins.h). Read like Allow.
  std::vector<std::string> Origins;
};

struct FileConfig {
  std::string UploadPath;
  int64_t MaxSize = 0;
};

struct LogConfig {
  std::string Level, File;
};

// Supplier document import settings; an empty value, and a number of 0 or less, means the
// built-in default (see ResolveImportSettings in importers/import_parsers.h).
struct ImportConfig {
  std::string SpreadsheetStorageBase, SpreadsheetMarker, PdfMarker, CsvMarker;
  // Imports downloading and parsing at once; more wait for a free one.
  int64_t Threads = 0;
  // Downloads: connecting may take this long; a transfer slower than LowSpeedBytes a second for
  // LowSpeedSeconds fails; a document larger than MaxDocumentMiB fails.
  int64_t ConnectTimeoutSeconds = 0, LowSpeedBytes = 0, LowSpeedSeconds = 0, MaxDocumentMiB = 0;
  // Documents: what a workbook's parts may inflate to, the pages of a delivery note, and what the
  // pictures of one order page may download together.
  int64_t MaxInflatedMiB = 0, MaxPdfPages = 0, MaxPictureBatchMiB = 0;
};

struct Config {
  DatabaseConfig Database;
  ServerConfig Server;
  FileConfig File;
  LogConfig Log;
  ImportConfig Import;

  // The connection string "server=..;user id=..;password=..;port=..;database=..;encrypt=..", the
  // last "disable" when database.encrypt is "off", else its mode ("request", "require").
  // Logs the server, port and database (never the user or password).
  std::string GetDSN() const;
  // "host:port"; logs it.
  std::string GetServerAddr() const;
  // True when database.driver selects the embedded SQLite file.
  bool UsesEmbeddedDatabase() const;
};

// The connection string with the password's value replaced by "***", for log lines.
std::string MaskedDSN(const Config& config);

// Reads, decodes and validates the file; every step logs its line. Fails with
// "配置文件不存在: <path>", "读取配置文件失败: <cause>", "解析配置文件失败: <cause>" or
// "配置验证失败: <rule text>" (also for an entry of server.allow that is no address or network:
// "配置验证失败: server.allow 中的条目无效: \"10.0.0.0/33\"").
Result<Config> LoadConfig(const std::string& path);

// LoadConfig, or the defaults (with warning lines) when it fails, except for server.allow and
// server.origins: a file with an entry there that cannot be read fails with LoadConfig's error
// (the defaults would let in whom the file meant to keep out).
Result<Config> LoadConfigWithDefault(const std::string& path);

// The client networks allowed when the file names none, or is replaced by the defaults: the
// loopback and private networks (127.0.0.0/8, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, ::1,
// fc00::/7), never everyone.
const std::vector<std::string>& DefaultClientNetworks();

// The first rule the config breaks, as its text ("数据库端口必须大于0").
Status validateConfig(const Config& config);

// The built-in defaults.
Config getDefaultConfig();

template <>
struct Describe<DatabaseConfig> {
  using R = DatabaseConfig;
  static constexpr std::string_view kName = "DatabaseConfig";
  static constexpr Field<R> kFields[] = {
      {.name = "Host", .json = "host", .member = &R::Host},
      {.name = "Port", .json = "port", .member = &R::Port},
      {.name = "Username", .json = "username", .member = &R::Username},
      {.name = "Password", .json = "password", .member = &R::Password},
      {.name = "Database", .json = "database", .member = &R::Database},
      {.name = "Charset", .json = "charset", .member = &R::Charset},
      {.name = "ParseTime", .json = "parse_time", .member = &R::ParseTime},
      {.name = "Loc", .json = "loc", .member = &R::Loc},
      {.name = "MaxIdleConns", .json = "max_idle_conns", .member = &R::MaxIdleConns},
      {.name = "MaxOpenConns", .json = "max_open_conns", .member = &R::MaxOpenConns},
      {.name = "ConnMaxLifetime", .json = "conn_max_lifetime", .member = &R::ConnMaxLifetime},
      {.name = "Driver", .json = "driver", .member = &R::Driver},
      {.name = "Encrypt", .json = "encrypt", .member = &R::Encrypt},
  };
};

template <>
struct Describe<ServerConfig> {
  using R = ServerConfig;
  static constexpr std::string_view kName = "ServerConfig";
  static constexpr Field<R> kFields[] = {
      {.name = "Port", .json = "port", .member = &R::Port},
      {.name = "Host", .json = "host", .member = &R::Host},
      {.name = "Mode", .json = "mode", .member = &R::Mode},
      {.name = "MaxConnections", .json = "max_connections", .member = &R::MaxConnections},
      {.name = "MaxConnectionsPerClient",
       .json = "max_connections_per_client",
       .member = &R::MaxConnectionsPerClient},
  };
};

template <>
struct Describe<FileConfig> {
  using R = FileConfig;
  static constexpr std::string_view kName = "FileConfig";
  static constexpr Field<R> kFields[] = {
      {.name = "UploadPath", .json = "upload_path", .member = &R::UploadPath},
      {.name = "MaxSize", .json = "max_size", .member = &R::MaxSize},
  };
};

template <>
struct Describe<LogConfig> {
  using R = LogConfig;
  static constexpr std::string_view kName = "LogConfig";
  static constexpr Field<R> kFields[] = {
      {.name = "Level", .json = "level", .member = &R::Level},
      {.name = "File", .json = "file", .member = &R::File},
  };
};

template <>
struct Describe<ImportConfig> {
  using R = ImportConfig;
  static constexpr std::string_view kName = "ImportConfig";
  static constexpr Field<R> kFields[] = {
      {.name = "SpreadsheetStorageBase",
       .json = "spreadsheet_storage_base",
       .member = &R::SpreadsheetStorageBase},
      {.name = "SpreadsheetMarker", .json = "spreadsheet_marker", .member = &R::SpreadsheetMarker},
      {.name = "PdfMarker", .json = "pdf_marker", .member = &R::PdfMarker},
      {.name = "CsvMarker", .json = "csv_marker", .member = &R::CsvMarker},
      {.name = "Threads", .json = "threads", .member = &R::Threads},
      {.name = "ConnectTimeoutSeconds",
       .json = "connect_timeout_seconds",
       .member = &R::ConnectTimeoutSeconds},
      {.name = "LowSpeedBytes", .json = "low_speed_bytes", .member = &R::LowSpeedBytes},
      {.name = "LowSpeedSeconds", .json = "low_speed_seconds", .member = &R::LowSpeedSeconds},
      {.name = "MaxDocumentMiB", .json = "max_document_mib", .member = &R::MaxDocumentMiB},
      {.name = "MaxInflatedMiB", .json = "max_inflated_mib", .member = &R::MaxInflatedMiB},
      {.name = "MaxPdfPages", .json = "max_pdf_pages", .member = &R::MaxPdfPages},
      {.name = "MaxPictureBatchMiB",
       .json = "max_picture_batch_mib",
       .member = &R::MaxPictureBatchMiB},
  };
};

template <>
struct Describe<Config> {
  using R = Config;
  static constexpr std::string_view kName = "Config";
  static constexpr Field<R> kFields[] = {
      {.name = "Database", .json = "database", .member = NestedOf<&R::Database>()},
      {.name = "Server", .json = "server", .member = NestedOf<&R::Server>()},
      {.name = "File", .json = "file", .member = NestedOf<&R::File>()},
      {.name = "Log", .json = "log", .member = NestedOf<&R::Log>()},
      {.name = "Import", .json = "import", .member = NestedOf<&R::Import>()},
  };
};

}  // namespace tr
