// tallyrack-backup: copies the embedded database while the service goes on using it, into one
// file per day in a backup folder, and keeps the newest of those files only.
//
//   tallyrack-backup [--config FILE] [--workdir DIR] [--dir DIR] [--keep N]
//
// --config: the service's configuration (default /etc/tallyrack/config.json); --workdir: the
// folder the service runs in, against which a relative database.database is resolved as the
// service resolves it (default /var/lib/tallyrack); --dir: the backup folder (default
// /var/backups/tallyrack, made with mode 0750 when missing); --keep: how many daily copies stay
// (default 14).
//
// The copy is made with SQLite's online backup into a temporary file in the backup folder, must
// pass PRAGMA integrity_check, and is then renamed to tallyrack-YYYY-MM-DD.db (the local date), so
// a second backup on the same day replaces that day's file in one step and a failed one leaves
// the folder as it was. The copy has mode 0640. Only files named like the copies are ever
// removed. Exits 0 after a good copy; otherwise 1 with the reason on standard error (also for a
// configuration naming SQL Server, which is backed up with SQL Server's own tools), 2 for bad
// arguments.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "log/process_log.h"
#include "util/result.h"

namespace tr {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: tallyrack-backup [--config FILE] [--workdir DIR] [--dir DIR] [--keep N]";
// The file being written is ".tallyrack-backup-" followed by a unique tail (SQLite may add
// "-journal", "-wal" or "-shm" to it); no daily copy's name starts so.
constexpr std::string_view kTempPrefix = ".tallyrack-backup-";
// Pages copied per backup step; how long to wait when the database is busy, and how often in a
// row before giving up.
constexpr int kPagesPerStep = 256;
constexpr std::chrono::milliseconds kBusyPause{100};
constexpr int kBusyRetries = 600;

struct Options {
  std::string config = "/etc/tallyrack/config.json";
  std::string workdir = "/var/lib/tallyrack";
  std::string dir = "/var/backups/tallyrack";
  int keep = 14;
};

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

Error SystemError(std::string_view what, const std::string& path) {
  return Errorf("{} {}: {}", what, path, std::strerror(errno));
}

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string_view option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--config") {
      o->config = value;
    } else if (option == "--workdir") {
      o->workdir = value;
    } else if (option == "--dir") {
      o->dir = value;
    } else if (option == "--keep") {
      char* end = nullptr;
      const long keep = std::strtol(value, &end, 10);
      if (*value == '\0' || *end != '\0' || keep < 1 || keep > 100000) return false;
      o->keep = static_cast<int>(keep);
    } else {
      return false;
    }
  }
  return true;
}

// The database file the service uses, from its configuration; it must exist.
Result<std::string> DatabasePath(const Options& o) {
  // The configuration reader logs every step; here only its verdict matters.
  if (int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) plog::Redirect(null);
  Result<Config> config = LoadConfig(o.config);
  if (!config.ok()) return Errorf("cannot use the configuration: {}", config.error());
  if (!config->UsesEmbeddedDatabase()) {
    return Errorf(
        "{} selects SQL Server (database.driver is not \"sqlite\"): back it up with SQL Server's "
        "own tools; this program copies the embedded database only",
        o.config);
  }
  const fs::path file = config->Database.Database;
  if (file.empty()) return Errorf("database.database is empty in {}", o.config);
  const fs::path path = file.is_absolute() ? file : fs::path(o.workdir) / file;
  // SQLite would create a database where none is, and the copy would be of nothing.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Errorf("no database file at {}", path.string());
  return path.string();
}

Result<Db> Open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Db db(raw, &sqlite3_close_v2);
  if (rc != SQLITE_OK) return Errorf("cannot open {}: {}", path, sqlite3_errmsg(raw));
  return db;
}

// Every row of a one-column statement, as text.
Result<std::vector<std::string>> Rows(sqlite3* db, const char* sql, const std::string& path) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> st(raw, &sqlite3_finalize);
  std::vector<std::string> rows;
  while (rc == SQLITE_OK && (rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    rows.emplace_back(text != nullptr ? text : "");
    rc = SQLITE_OK;
  }
  if (rc != SQLITE_DONE) return Errorf("{} on {}: {}", sql, path, sqlite3_errmsg(db));
  return rows;
}

// Copies the database at `source` into the empty file at `target` with the online backup.
//
// In WAL mode (the service's) the source's read transaction is held from the first step to the
// last: the copy is the database as it stood when the backup began, and the service's writers,
// who never wait for a reader in that mode, go on meanwhile. Under a rollback journal a held read
// would stop the writers, so the steps pause in between instead, and SQLite starts the copy over
// when a writer changed the database during a pause.
Status Copy(const std::string& source, const std::string& target) {
  Result<Db> from = Open(source, SQLITE_OPEN_READWRITE);  // no CREATE: it must exist
  if (!from.ok()) return std::move(from).error();
  sqlite3_busy_timeout(from->get(), 10000);
  auto mode = Rows(from->get(), "PRAGMA journal_mode", source);
  const bool wal = mode.ok() && mode->size() == 1 && mode->front() == "wal";
  if (!mode.ok() || (wal && sqlite3_exec(from->get(), "BEGIN; SELECT count(*) FROM sqlite_schema",
                                         nullptr, nullptr, nullptr) != SQLITE_OK)) {
    return Errorf("cannot read {}: {}", source, sqlite3_errmsg(from->get()));
  }

  Result<Db> to = Open(target, SQLITE_OPEN_READWRITE);
  if (!to.ok()) return std::move(to).error();
  sqlite3_backup* backup = sqlite3_backup_init(to->get(), "main", from->get(), "main");
  if (backup == nullptr) return Errorf("cannot start the backup: {}", sqlite3_errmsg(to->get()));
  int rc = SQLITE_OK;
  for (int busy = 0; busy <= kBusyRetries;) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      ++busy;
      std::this_thread::sleep_for(kBusyPause);
    } else if (rc == SQLITE_OK) {
      busy = 0;
      if (!wal) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      break;
    }
  }
  sqlite3_backup_finish(backup);
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    return Errorf("{} stayed busy; no copy was made", source);
  }
  if (rc != SQLITE_DONE) return Errorf("copying {} failed: {}", source, sqlite3_errstr(rc));
  return Ok();
}

// Makes the copy a plain rollback-journal file (the copy of a WAL database is marked WAL and
// would grow -wal and -shm files wherever it is opened; the service turns a restored file back to
// WAL itself), then checks it: integrity_check must answer the single row "ok".
Status Check(const std::string& copy) {
  Result<Db> db = Open(copy, SQLITE_OPEN_READWRITE);
  if (!db.ok()) return std::move(db).error();
  auto mode = Rows(db->get(), "PRAGMA journal_mode=DELETE", copy);
  if (!mode.ok()) return std::move(mode).error();
  auto rows = Rows(db->get(), "PRAGMA integrity_check", copy);
  if (!rows.ok()) return Errorf("the copy failed its integrity check: {}", rows.error());
  if (rows->size() == 1 && rows->front() == "ok") return Ok();
  // Its first lines, on one line.
  std::string found;
  for (size_t i = 0; i < rows->size() && i < 5; ++i) found += (i > 0 ? " " : "") + (*rows)[i];
  std::replace(found.begin(), found.end(), '\n', ' ');
  return Errorf("the copy failed its integrity check: {}", found);
}

// The backup folder, created (mode 0750) when missing, opened and locked for this run: runs take
// turns, and a temporary file found under the lock was left by a run that was killed.
Result<int> LockFolder(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) return Errorf("cannot create {}: {}", dir, ec.message());
    fs::permissions(dir, fs::perms(0750), ec);
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SystemError("cannot open the backup folder", dir);
  if (::flock(fd, LOCK_EX) != 0) return SystemError("cannot lock", dir);
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().filename().string().starts_with(kTempPrefix)) fs::remove(entry.path(), ec);
  }
  return fd;
}

// The temporary file being written; removed with what SQLite put beside it unless kept.
struct TempFile {
  std::string path;
  int fd = -1;
  bool kept = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (kept) return;
    for (const char* tail : {"", "-journal", "-wal", "-shm"}) ::unlink((path + tail).c_str());
  }
};

// Today's copy: "tallyrack-YYYY-MM-DD.db", by the local date.
std::string TodaysCopy() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "tallyrack-%Y-%m-%d.db", &local);
  return name;
}

// A daily copy's name, "tallyrack-YYYY-MM-DD.db"; such names sort by their dates.
bool IsDailyCopy(std::string_view name) {
  constexpr std::string_view kShape = "tallyrack-0000-00-00.db";
  if (name.size() != kShape.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    if (kShape[i] == '0' ? !digit : name[i] != kShape[i]) return false;
  }
  return true;
}

// Removes all but the newest `keep` daily copies; how many went.
Result<int> RemoveOldCopies(const std::string& dir, int keep) {
  std::vector<std::string> copies;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.symlink_status(ec).type() == fs::file_type::regular && IsDailyCopy(name)) {
      copies.push_back(name);
    }
  }
  if (ec) return Errorf("cannot list {}: {}", dir, ec.message());
  std::sort(copies.begin(), copies.end(), std::greater<>());
  int removed = 0;
  for (size_t i = static_cast<size_t>(keep); i < copies.size(); ++i) {
    const fs::path old = fs::path(dir) / copies[i];
    if (!fs::remove(old, ec) && ec) {
      return Errorf("cannot remove {}: {}", old.string(), ec.message());
    }
    ++removed;
  }
  return removed;
}

// The run, step by step; the path of the copy made.
Result<std::string> Backup(const Options& o) {
  Result<std::string> database = DatabasePath(o);
  if (!database.ok()) return std::move(database).error();
  Result<int> folder = LockFolder(o.dir);  // closed, and so unlocked, when the process ends
  if (!folder.ok()) return std::move(folder).error();

  TempFile temp{.path = (fs::path(o.dir) / kTempPrefix).string() + "XXXXXX"};
  temp.fd = ::mkstemp(temp.path.data());
  if (temp.fd < 0) return SystemError("cannot create a file in", o.dir);
  // Readable by the service's group only. Run as root (by hand), the copy still goes to the
  // folder's owner, the service's user, as the copies of the timer do.
  struct stat owner {};
  if (::fchmod(temp.fd, 0640) != 0 ||
      (::geteuid() == 0 &&
       (::fstat(*folder, &owner) != 0 || ::fchown(temp.fd, owner.st_uid, owner.st_gid) != 0))) {
    return SystemError("cannot set the owner and mode of", temp.path);
  }
  if (Status s = Copy(*database, temp.path); !s.ok()) return std::move(s).error();
  if (Status s = Check(temp.path); !s.ok()) return std::move(s).error();
  if (::fsync(temp.fd) != 0) return SystemError("cannot write", temp.path);

  const std::string target = (fs::path(o.dir) / TodaysCopy()).string();
  if (::rename(temp.path.c_str(), target.c_str()) != 0) {
    return SystemError("cannot rename the copy to", target);
  }
  temp.kept = true;
  ::fsync(*folder);
  return target;
}

int Run(const Options& o) {
  Result<std::string> copy = Backup(o);
  if (!copy.ok()) {
    std::fprintf(stderr, "tallyrack-backup: %s\n", copy.error().text().c_str());
    return 1;
  }
  std::error_code ec;
  const uintmax_t bytes = fs::file_size(*copy, ec);
  Result<int> removed = RemoveOldCopies(o.dir, o.keep);
  if (!removed.ok()) {
    std::fprintf(stderr, "tallyrack-backup: %s written, but %s\n", copy->c_str(),
                 removed.error().text().c_str());
    return 1;
  }
  std::printf("tallyrack-backup: %s written (%ju bytes, integrity ok); %d older %s removed\n",
              copy->c_str(), bytes, *removed, *removed == 1 ? "copy" : "copies");
  return 0;
}

}  // namespace
}  // namespace tr

int main(int argc, char** argv) {
  tr::Options options;
  if (!tr::ParseArgs(argc, argv, &options)) {
    std::fprintf(stderr, "%s\n", tr::kUsage);
    return 2;
  }
  return tr::Run(options);
}
