// tallyrack-backup, the real program: a copy taken while the service writes, the rotation of the
// daily copies, and failures that leave the backup folder as it was.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "running_service.h"

namespace tr {
namespace {

namespace fs = std::filesystem;
using testing::RunningService;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the program on the configuration in `workdir` (database paths relative to it), with the
// backup folder `backups`; its exit status and what it printed.
Outcome Backup(const fs::path& workdir, const fs::path& backups, const std::string& more = {}) {
  const fs::path out = workdir / "backup.out", err = workdir / "backup.err";
  const std::string command = std::string(BACKUP_BINARY) + " --config " +
                              (workdir / "config.json").string() + " --workdir " +
                              workdir.string() + " --dir " + backups.string() + " " + more + " >" +
                              out.string() + " 2>" + err.string();
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, TempDir::Read(out), TempDir::Read(err)};
}

// A configuration as the service reads it, naming `database` with `driver`.
void WriteConfig(const TempDir& dir, const std::string& database,
                 const std::string& driver = "sqlite") {
  dir.Write("config.json", R"({"database":{"host":"localhost","port":1433,"username":"sa",)"
                           R"("database":")" +
                               database + R"(","driver":")" + driver +
                               R"("},"server":{"port":8080,"host":"127.0.0.1"},)"
                               R"("file":{"upload_path":"./static/img/"}})");
}

// Runs statements on a database file (created when missing), as another program would.
void Exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 30000);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << " in " << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

// The first column of the first row, as text, read without changing the file ("" when none).
std::string Value(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  std::string value;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
    value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  } else {
    ADD_FAILURE() << sql << " on " << file << ": " << sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return value;
}

// Every file in the folder with its content.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    files[entry.path().filename().string()] = TempDir::Read(entry.path());
  }
  return files;
}

// "tallyrack-YYYY-MM-DD.db"
bool IsDailyCopy(std::string name) {
  for (char& ch : name) {
    if (ch >= '0' && ch <= '9') ch = '0';
  }
  return name == "tallyrack-0000-00-00.db";
}

int Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST(Backup, CopiesWhatWasWrittenBeforeItWhileTheServiceGoesOnWriting) {
  RunningService service;
  const fs::path dir = service.dir().path();
  const std::string database = (dir / "shop.db").string();
  // Lines of a few hundred bytes each, so that the copy takes several steps.
  constexpr int kLines = 4000;
  Exec(database,
       "INSERT INTO Purchase (AlbaranID, Remark) VALUES (1, 'backup');"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(kLines) +
           ") INSERT INTO [Purchase Details] (OrderID, ProductID, BarCode, ProductName, "
           "Quantity, UnitPrice, Entrada) SELECT 1, 1, 'B' || i, hex(zeroblob(400)), "
           "10, 1, 0 FROM n");

  // A scanner counting goods, one line after another, until told to stop.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0}, answered{0}, refused{0};
  std::string first_refusal;  // read once the scanner has stopped
  std::thread scanner([&] {
    // The backup program's end sends this process SIGCHLD, and the client's socket read, which
    // has a timeout, fails (EINTR) when a signal wakes it: the main thread takes that signal.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, nullptr);
    for (int i = 0; !stop; ++i) {
      ++sent;
      const std::string id = std::to_string(1 + i % kLines);
      auto r = service.Send("POST", "/purchaseDetails/updateEntrada",
                            R"({"id":")" + id + R"(","entrada":"1"})");
      if (r.status == 200) {
        ++answered;
      } else if (refused++ == 0) {
        first_refusal = std::to_string(r.status) + " " + r.body;
      }
    }
  });
  for (int i = 0; i < 600 && answered < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const int before = answered;
  const Outcome run = Backup(dir, dir / "backups");
  // A few more after it, so the service is seen writing on.
  for (int i = 0; i < 600 && answered < before + 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  scanner.join();

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_GE(before, 50);
  EXPECT_EQ(refused, 0) << "writes failed while the backup ran, first: " << first_refusal;
  const auto files = Files(dir / "backups");
  ASSERT_EQ(files.size(), 1u) << "a copy and nothing else";
  const std::string name = files.begin()->first;
  EXPECT_TRUE(IsDailyCopy(name)) << name;
  EXPECT_NE(run.out.find(name), std::string::npos) << run.out;
  const std::string copy = (dir / "backups" / name).string();
  EXPECT_EQ(Mode(copy), 0640);
  EXPECT_EQ(Mode(dir / "backups"), 0750);

  EXPECT_EQ(Value(copy, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Value(copy, "PRAGMA journal_mode"), "delete") << "a file that stands alone";
  EXPECT_EQ(Value(copy, "SELECT count(*) FROM [Purchase Details]"), std::to_string(kLines));
  const double counted = std::stod(Value(copy, "SELECT total(Entrada) FROM [Purchase Details]"));
  EXPECT_GE(counted, before) << "every write answered before the backup began is in the copy";
  EXPECT_LE(counted, sent);
  EXPECT_GT(answered, before) << "the service stopped writing";
}

TEST(Backup, KeepsTheNewestDailyCopiesAndNothingElseOfItsOwn) {
  TempDir dir;
  Exec(dir.File("shop.db"), "CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  WriteConfig(dir, "shop.db");
  const fs::path backups = dir.path() / "backups";
  // Sixteen older copies, and files that only look like copies or belong to someone else.
  for (int day = 1; day <= 16; ++day) {
    dir.Write(fmt::format("backups/tallyrack-2001-01-{:02}.db", day), "old");
  }
  const std::map<std::string, std::string> foreign = {
      {"notes.txt", "mine"},
      {"tallyrack-latest.db", "mine"},
      {"tallyrack-2001-01-01.db.bak", "mine"},
      {"tallyrack-2001-1-01.db", "mine"},
  };
  for (const auto& [name, content] : foreign) dir.Write("backups/" + name, content);

  Outcome run = Backup(dir.path(), backups);
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> want = foreign;
  for (int day = 4; day <= 16; ++day) want[fmt::format("tallyrack-2001-01-{:02}.db", day)] = "old";
  std::map<std::string, std::string> got = Files(backups);
  std::string made;
  for (const auto& [name, content] : got) {
    if (IsDailyCopy(name) && !want.contains(name)) made = name;
  }
  ASSERT_FALSE(made.empty()) << run.out;
  want[made] = got[made];
  EXPECT_EQ(got, want) << "today's copy, the 13 newest before it and the foreign files";
  EXPECT_NE(run.out.find("3 older copies removed"), std::string::npos) << run.out;

  // A second backup on the same day replaces that day's copy, which --keep 1 leaves alone.
  Exec(dir.File("shop.db"), "INSERT INTO t VALUES (2)");
  run = Backup(dir.path(), backups, "--keep 1");
  ASSERT_EQ(run.status, 0) << run.err;
  want = foreign;
  got = Files(backups);
  ASSERT_TRUE(got.contains(made)) << run.out;
  want[made] = got[made];
  EXPECT_EQ(got, want);
  EXPECT_EQ(Value((backups / made).string(), "SELECT count(*) FROM t"), "2");
}

TEST(Backup, AFailedBackupLeavesTheFolderAsItWas) {
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  const std::string todays = std::string("tallyrack-") + today + ".db";

  // Damage that SQLite copies page by page without looking, and only the check finds: a database
  // whose fifth page is zeroes (the check fails on it), and one whose header counts three free
  // pages where there are none (the check answers what is wrong).
  const auto zero_page = [](const TempDir& dir) {
    const std::string file = dir.File("shop.db");
    Exec(file,
         "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; CREATE TABLE t(x);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
         "INSERT INTO t SELECT randomblob(1000) FROM n");
    std::string bytes = TempDir::Read(file);
    bytes.replace(4 * 4096, 4096, std::string(4096, '\0'));
    dir.Write("shop.db", bytes);
  };
  const auto free_count = [](const TempDir& dir) {
    Exec(dir.File("shop.db"), "CREATE TABLE t(x); INSERT INTO t VALUES (1)");
    std::string bytes = TempDir::Read(dir.File("shop.db"));
    bytes[39] = 3;  // the big-endian count of free pages at offset 36
    dir.Write("shop.db", bytes);
  };
  const struct {
    const char* name;
    void (*setup)(const TempDir&);
    const char* driver;
    std::string error;  // in what it prints; {db} stands for the database's path
  } cases[] = {
      {"not a database", [](const TempDir& d) { d.Write("shop.db", std::string(8192, 'x')); },
       "sqlite", "cannot read {db}"},
      {"zeroed page", zero_page, "sqlite", "the copy failed its integrity check"},
      {"free page count", free_count, "sqlite", "the copy failed its integrity check: *** in"},
      {"no file", [](const TempDir&) {}, "sqlite", "no database file at {db}"},
      {"SQL Server", [](const TempDir&) {}, "sqlserver", "selects SQL Server"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.setup(dir);
    WriteConfig(dir, "shop.db", c.driver);
    dir.Write("backups/" + todays, "this morning's copy");
    dir.Write("backups/notes.txt", "mine");
    const auto before = Files(dir.path() / "backups");

    const Outcome run = Backup(dir.path(), dir.path() / "backups");
    EXPECT_EQ(run.status, 1) << c.name;
    std::string error = c.error;
    if (const size_t at = error.find("{db}"); at != std::string::npos) {
      error.replace(at, 4, dir.File("shop.db"));
    }
    EXPECT_EQ(run.err.rfind("tallyrack-backup: ", 0), 0u) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(error), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(Files(dir.path() / "backups"), before) << c.name;
    if (std::string(c.name) == "no file") {
      EXPECT_FALSE(fs::exists(dir.File("shop.db"))) << "a database was made where none was";
    }
  }
}

}  // namespace
}  // namespace tr
