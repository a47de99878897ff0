#include "db/sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "db/schema.h"
#include "db/sqlite/sqlite_dialect.h"
#include "db/sqlite/write_gate.h"

namespace tr::db {
namespace {

constexpr std::chrono::milliseconds kBusyTimeout{30000};

bool IsBlankTail(const char* tail) {
  for (; tail != nullptr && *tail != '\0'; ++tail) {
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
  }
  return true;
}

// How a stored value reads back, by the column's declared type: BIT as true/false, DATETIME
// text as a date-time, anything else as stored.
enum class Declared : uint8_t { kOther, kBit, kDateTime };

Declared DeclaredOf(sqlite3_stmt* st, int column) {
  const char* decl = sqlite3_column_decltype(st, column);
  if (decl == nullptr) return Declared::kOther;
  if (sqlite3_stricmp(decl, "BIT") == 0) return Declared::kBit;
  if (sqlite3_stricmp(decl, "DATETIME") == 0) return Declared::kDateTime;
  return Declared::kOther;
}

Value ReadColumn(sqlite3_stmt* st, int i, Declared declared) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(st, i);
      if (declared == Declared::kBit) return Value(v != 0);
      return Value(v);
    }
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                            static_cast<size_t>(sqlite3_column_bytes(st, i)));
      if (declared == Declared::kDateTime) {
        if (auto t = ParseDateTimeText(text)) return Value(*t);
      }
      return Value(text);
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, i));
      return Value(Bytes(p, p + sqlite3_column_bytes(st, i)));
    }
    default:
      return Value();
  }
}

// A prepared statement with what its result looks like, worked out once: the names and
// declared types of its columns stay as they are until SQLite prepares the statement again by
// itself (after the schema changed, "SELECT *" may have more columns).
struct Prepared {
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> columns;
  std::vector<Declared> declared;
  int prepared_again = -1;  // SQLite's count of automatic re-preparations when described

  // Describes the result once, and again whenever SQLite prepared the statement anew.
  void Describe() {
    int again = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (again == prepared_again) return;
    prepared_again = again;
    int n = sqlite3_column_count(st);
    columns.clear();
    declared.clear();
    columns.reserve(static_cast<size_t>(n));
    declared.reserve(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
      columns.emplace_back(sqlite3_column_name(st, c));
      declared.push_back(DeclaredOf(st, c));
    }
  }
};

// Statement texts as keys, looked up by string_view without making a string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

Result<sqlite3*> OpenHandle(const std::string& path, int flags);

class SqliteConnection final : public Connection {
 public:
  // `gate`: the write gate of the file (write_gate.h), or none: then this connection writes
  // itself, as the gate's own writing connection does.
  SqliteConnection(sqlite3* db, std::string path, std::shared_ptr<WriteGate> gate)
      : db_(db), path_(std::move(path)), gate_(std::move(gate)) {}
  ~SqliteConnection() override {
    // A transaction left open on the writing connection must not stay open for the next writer.
    if (writing_ != nullptr) (void)Rollback();
    for (auto& [text, p] : statements_) sqlite3_finalize(p.st);
    sqlite3_close_v2(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  const Dialect& dialect() const override { return SqliteDialect(); }
  // A write transaction holds the gate, and runs on the file's writing connection, from before
  // its BEGIN until it has ended.
  Status Begin() override {
    ended_.reset();
    if (gate_ == nullptr) return Exec("BEGIN IMMEDIATE");
    Result<Turn> turn = TakeTurn();
    if (!turn) return std::move(turn).error();
    Status s = turn->writer->Exec("BEGIN IMMEDIATE");
    turn->writer->RestoreBusyTimeout();
    if (s.ok()) {
      pass_ = std::move(turn->pass);
      writing_ = turn->writer;
    }
    return s;
  }
  // Waits for no other process's lock until the transaction ends (see ShortenBusyTimeout).
  Status BeginWithoutWaiting() override {
    if (gate_ != nullptr) return Begin();
    sqlite3_busy_timeout(db_, 0);
    busy_shortened_ = true;
    Status s = Exec("BEGIN IMMEDIATE");
    if (!s.ok()) RestoreBusyTimeout();
    return s;
  }
  Status Commit() override {
    if (std::optional<Error> ended = std::exchange(ended_, std::nullopt)) return *ended;
    if (writing_ == nullptr) return CommitHere();
    Status s = writing_->Commit();
    EndTurnOnceEnded();
    return s;
  }
  Status Rollback() override {
    if (ended_.has_value()) {
      ended_.reset();
      return Ok();  // rolled back by SQLite already
    }
    if (writing_ == nullptr) {
      Status s = Exec("ROLLBACK");
      RestoreBusyTimeout();
      return s;
    }
    Status s = writing_->Rollback();
    EndTurnOnceEnded();
    return s;
  }
  bool Broken() const override { return broken_; }

  // In WAL mode SQLite goes on reading and writing a file that was moved or deleted under it
  // (into a file nobody will open again), so before reuse the path must still name our file.
  bool Alive() override {
    int moved = 0;
    if (!broken_ &&
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
        moved != 0) {
      broken_ = true;
    }
    return !broken_;
  }

  // Only in WAL mode: there a reader holds no lock a writer waits for, and every commit is
  // counted as it is made. Under a rollback journal a held read would stall the writers.
  bool BeginSharedRead() override {
    if (!wal_ || broken_ || shared_read_ || !Exec("BEGIN").ok()) return false;
    shared_read_ = true;
    return true;
  }

  void EndSharedRead() override {
    if (!shared_read_) return;
    shared_read_ = false;
    // Ending a transaction that only read cannot lose anything; one that will not end would
    // leave the next user of the connection inside it.
    if (!Exec("COMMIT").ok() && sqlite3_get_autocommit(db_) == 0) broken_ = true;
  }

  void set_gate(std::shared_ptr<WriteGate> gate) { gate_ = std::move(gate); }

  // Set once the file is known to be in WAL mode.
  void set_wal(bool wal) { wal_ = wal; }

  // Runs a fixed statement text (no translation, no parameters).
  Status Exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Fail();
    return Ok();
  }

 private:
  // The prepared statement of a text, from the cache or newly prepared (st is nullptr for a
  // text of only blanks or comments). The desk runs the same few statements all day, and
  // preparing "SELECT *" over the product table's ninety columns costs more than running it.
  // With `keep` false the statement is prepared into *once and not cached: the caller finalizes
  // it after one use.
  Result<Prepared*> Prepare(std::string_view sql, bool keep, Prepared* once) {
    if (auto it = statements_.find(sql); it != statements_.end()) return &it->second;
    std::string text = SqliteDialect().Translate(sql);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()) + 1,
                           SQLITE_PREPARE_PERSISTENT, &raw, &tail) != SQLITE_OK) {
      return Fail();
    }
    if (!IsBlankTail(tail)) {
      sqlite3_finalize(raw);
      return Error("one statement at a time: the text holds more than one");
    }
    Prepared* p = once;
    if (raw != nullptr && keep) {
      if (statements_.size() >= kStatementCacheSize) {
        for (auto& [t, kept] : statements_) sqlite3_finalize(kept.st);
        statements_.clear();
      }
      p = &statements_.emplace(std::string(sql), Prepared{}).first->second;
    }
    p->st = raw;
    return p;
  }

  Status Run(std::string_view sql, const Params& params, Rows* rows, int64_t* changed) override {
    if (ended_.has_value()) return *ended_;
    if (writing_ != nullptr) return RunInTransaction(sql, params, rows, changed);
    // A statement over a list of keys has a text of its own for every length of the list and,
    // with thousands of keys, takes hundreds of KiB prepared: it is not kept for later.
    const bool keep = params.size() <= kMostParamsCached;
    Prepared once;
    auto prepared = Prepare(sql, keep, &once);
    if (!prepared.ok()) return std::move(prepared).error();
    Prepared& p = **prepared;
    sqlite3_stmt* raw = p.st;
    if (raw == nullptr) return Ok();  // only blanks or comments
    // Leaves a kept statement ready for its next use, after any error has been read.
    std::unique_ptr<sqlite3_stmt, void (*)(sqlite3_stmt*)> done(raw, keep ? &Rewind : &Discard);
    const bool writes = sqlite3_stmt_readonly(raw) == 0;
    if (writes && shared_read_) return Error("a statement that writes cannot run in a shared read");
    // A statement that writes on its own (outside a transaction) runs on the writing connection
    // in its turn: run here, or by the writer before it (see WriteGate).
    if (writes && gate_ != nullptr) {
      Status result = Ok();
      const WriteGate::Job job = [&](Connection& writer) {
        if (rows != nullptr) *rows = Rows{};
        try {
          result = static_cast<SqliteConnection&>(writer).Run(sql, params, rows, changed);
        } catch (const std::exception& e) {
          result = Error(e.what());
        }
        return result.ok();
      };
      Result<Turn> turn = TakeTurn(&job);
      if (!turn) return std::move(turn).error();
      if (turn->writer == nullptr) return result;  // run already
      (void)job(*turn->writer);
      turn->writer->RestoreBusyTimeout();
      return result;
    }
    int expected = sqlite3_bind_parameter_count(raw);
    if (expected != static_cast<int>(params.size())) {
      return Errorf("expected {} parameters, got {}", expected, params.size());
    }
    for (size_t i = 0; i < params.size(); ++i) {
      if (Bind(raw, static_cast<int>(i) + 1, params[i]) != SQLITE_OK) return Fail();
    }
    int64_t before = sqlite3_total_changes64(db_);
    // The first step re-prepares the statement when the schema changed, so the result is
    // described after it.
    int rc = sqlite3_step(raw);
    if (rows != nullptr && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
      p.Describe();
      rows->columns = p.columns;
    }
    const size_t columns = p.columns.size();
    for (; rc == SQLITE_ROW; rc = sqlite3_step(raw)) {
      if (rows == nullptr) continue;
      std::vector<Value>& row = rows->values.emplace_back();
      row.reserve(columns);
      for (size_t c = 0; c < columns; ++c) {
        row.push_back(ReadColumn(raw, static_cast<int>(c), p.declared[c]));
      }
    }
    if (rc != SQLITE_DONE) return Fail();
    if (writes) CountCommit();  // committed now, or with its transaction (counted again then)
    if (changed != nullptr) {
      *changed = sqlite3_total_changes64(db_) != before ? sqlite3_changes64(db_) : 0;
    }
    return Ok();
  }

  // A statement of this connection's write transaction, on the writing connection. Some errors
  // (I/O, a full disk, out of memory, a ROLLBACK raised by a trigger) make SQLite roll back the
  // whole transaction and go back to committing each statement alone: from then on the
  // transaction's statements fail without running and its commit fails, so nothing after the
  // error is committed without what came before it.
  Status RunInTransaction(std::string_view sql, const Params& params, Rows* rows,
                          int64_t* changed) {
    Status s = writing_->Run(sql, params, rows, changed);
    if (s.ok() || sqlite3_get_autocommit(writing_->db_) == 0) return s;
    ended_ = TransactionEnded(s.error());
    EndTurnOnceEnded();  // the gate goes on to the next writer
    return s;
  }

  // Commits the transaction of this connection, which writes itself. Not into a file that was
  // moved away from the database path meanwhile: that one is rolled back and the commit fails.
  Status CommitHere() {
    Status s = Alive() ? Exec("COMMIT")
                       : Status(Error("the database file was moved or deleted: nothing was saved"));
    if (s.ok()) {
      CountCommit();
    } else if (sqlite3_get_autocommit(db_) == 0) {
      (void)Exec("ROLLBACK");
    }
    RestoreBusyTimeout();
    return s;
  }

  // A turn at writing: the pass through the gate and the connection to write through.
  struct Turn {
    WriteGate::Pass pass;
    SqliteConnection* writer;
  };

  // Passes the gate within the busy timeout, which counts from here: the time spent in line is
  // taken from what SQLite may then wait for another process, so a writer fails after the same
  // 30 seconds whether it waited behind this process's writers or another's.
  //
  // Every writer of the file then writes through the one connection the gate keeps. A connection
  // that finds the file changed by another since its last transaction drops every page it had
  // cached and reads them again; writers taking turns on connections of their own would do so at
  // every turn, while on one connection each finds what the one before it read and wrote.
  //
  // With a `job` (a single statement), the writer before may run it: then the turn has no writer.
  Result<Turn> TakeTurn(const WriteGate::Job* job = nullptr) {
    const auto arrived = std::chrono::steady_clock::now();
    const auto deadline = arrived + kBusyTimeout;
    bool ran = false;
    WriteGate::Pass pass = gate_->Enter(deadline, job, &ran);
    if (ran) return Turn{std::move(pass), nullptr};
    // SQLite's words for the same. A turn that came too late is not used: the caller may be
    // answered after its time, but never applied after it.
    if (!pass.held() || std::chrono::steady_clock::now() >= deadline) {
      return Error("database is locked");
    }
    std::unique_ptr<Connection>& kept = gate_->writer(pass);
    // A writing connection that failed for good, or whose file was moved away, is opened anew.
    if (kept == nullptr || !kept->Alive()) {
      kept.reset();
      auto db = OpenHandle(path_, SQLITE_OPEN_READWRITE);
      if (!db.ok()) return std::move(db).error();
      kept = std::make_unique<SqliteConnection>(*db, path_, nullptr);
    }
    auto* writer = static_cast<SqliteConnection*>(kept.get());
    writer->ShortenBusyTimeout(std::chrono::steady_clock::now() - arrived);
    return Turn{std::move(pass), writer};
  }

  // The busy timeout while the turn lasts: what is left of the caller's time after waiting in
  // line. A writing connection's own transaction restores it when it ends.
  void ShortenBusyTimeout(std::chrono::steady_clock::duration waited) {
    if (waited <= std::chrono::milliseconds(1)) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kBusyTimeout - waited);
    sqlite3_busy_timeout(db_, static_cast<int>(std::max<int64_t>(left.count(), 1)));
    busy_shortened_ = true;
  }

  void RestoreBusyTimeout() {
    if (busy_shortened_) sqlite3_busy_timeout(db_, static_cast<int>(kBusyTimeout.count()));
    busy_shortened_ = false;
  }

  // A COMMIT that failed (another process held the file) leaves the transaction open, and the
  // turn with it, until the rollback that follows.
  void EndTurnOnceEnded() {
    if (sqlite3_get_autocommit(writing_->db_) == 0) return;
    writing_ = nullptr;
    pass_.Release();
  }

  static void Rewind(sqlite3_stmt* st) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  static void Discard(sqlite3_stmt* st) { sqlite3_finalize(st); }

  static int Bind(sqlite3_stmt* st, int i, const Value& v) {
    switch (v.kind()) {
      case Kind::kNull:
        return sqlite3_bind_null(st, i);
      case Kind::kInt:
        return sqlite3_bind_int64(st, i, v.int_value());
      case Kind::kReal:
        return sqlite3_bind_double(st, i, v.real_value());
      case Kind::kText:
        return sqlite3_bind_text64(st, i, v.text().data(), v.text().size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
      case Kind::kBytes:
        if (v.bytes().empty()) return sqlite3_bind_zeroblob(st, i, 0);
        return sqlite3_bind_blob64(st, i, v.bytes().data(), v.bytes().size(), SQLITE_TRANSIENT);
      case Kind::kDateTime: {
        std::string text = DateTimeText(v.date_time());
        return sqlite3_bind_text64(st, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      case Kind::kBool:
        return sqlite3_bind_int64(st, i, v.bool_value() ? 1 : 0);
    }
    return SQLITE_MISUSE;
  }

  // The one place SQLite's failures become errors: the message as SQLite words it; failures that
  // mean the file is gone or unusable mark the connection broken.
  Error Fail() {
    int code = sqlite3_extended_errcode(db_);
    switch (code & 0xFF) {
      case SQLITE_IOERR:
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
      case SQLITE_CANTOPEN:
        broken_ = true;
        break;
      default:
        if (code == SQLITE_READONLY_DBMOVED) broken_ = true;
        break;
    }
    return Error(sqlite3_errmsg(db_));
  }

  static constexpr size_t kStatementCacheSize = 128;
  static constexpr size_t kMostParamsCached = 64;

  sqlite3* db_;
  std::string path_;
  std::shared_ptr<WriteGate> gate_;
  WriteGate::Pass pass_;                 // held from Begin until the transaction has ended
  SqliteConnection* writing_ = nullptr;  // the gate's writing connection, meanwhile
  bool busy_shortened_ = false;          // the busy timeout is what was left after waiting in line
  bool broken_ = false;
  bool wal_ = false;
  bool shared_read_ = false;  // inside the read transaction BeginSharedRead began
  // Set when SQLite ended this connection's write transaction after an error: what its later
  // statements and its commit fail with, until it is rolled back.
  std::optional<Error> ended_;
  std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> statements_;
};

// Process-wide SQLite settings, applied once before the library starts: no memory statistics
// (they put one global mutex around every allocation, which serialises all connections), and
// multi-thread mode (the pool never shares a connection between threads at the same time).
void ConfigureLibraryOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    return sqlite3_initialize() == SQLITE_OK;
  }();
  (void)configured;
}

Result<sqlite3*> OpenHandle(const std::string& path, int flags) {
  ConfigureLibraryOnce();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error e(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  return db;
}

}  // namespace

Result<std::unique_ptr<Connection>> OpenSqlite(const std::string& path) {
  auto db = OpenHandle(path, SQLITE_OPEN_READWRITE);
  if (!db.ok()) return std::move(db).error();
  auto conn = std::make_unique<SqliteConnection>(*db, path, nullptr);
  // WAL lets readers go on while one writer works; the mode is stored in the file, so this only
  // matters for files made elsewhere. A failure here (file busy) changes nothing and is ignored;
  // the mode the file is in comes back as the statement's one row.
  auto mode = conn->Query("PRAGMA journal_mode=WAL");
  conn->set_wal(mode.ok() && !mode->empty() && mode->values[0][0] == Value("wal"));
  // Pages are read with read system calls into the connection's page cache, not through a memory
  // map of the file: a connection that finds the file written by another since its last
  // transaction unmaps its whole map and faults every page back in, which under writes cost the
  // readers far more than the calls (scans beside receiving: a quarter of the rate), and mapped
  // pages count once per connection in the process's resident memory.
  // Set up: from here its writes take turns with the others'. (The journal mode statement above
  // counts as one that writes, and must not wait behind a writer for a connection to open.)
  conn->set_gate(WriteGateOf(path));
  return std::unique_ptr<Connection>(std::move(conn));
}

Status CreateSqliteDatabase(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return Ok();
  Status s = [&]() -> Status {
    auto db = OpenHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.ok()) return std::move(db).error();
    SqliteConnection conn(*db, path, nullptr);  // nobody else has the file yet
    Status s = conn.Exec("PRAGMA journal_mode=WAL");
    if (s.ok()) s = conn.Begin();
    for (const std::string& statement : SchemaStatements(SchemaFlavor::kSqlite)) {
      if (s.ok()) s = conn.Exec(statement.c_str());
    }
    if (s.ok()) return conn.Commit();
    (void)conn.Rollback();
    return s;
  }();
  if (!s.ok()) {
    // A half-made file would pass for a database at the next start: remove it.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
  }
  return s;
}

}  // namespace tr::db
