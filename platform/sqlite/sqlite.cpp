#include "platform/sqlite/sqlite.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <thread>

namespace ferlavo::sqlite {

namespace {

std::once_flag g_config_once;

// The global memory statistics sit behind one process-wide mutex; with many request
// threads that lock dominates. Must run before the library initialises.
void ConfigureOnce() {
  std::call_once(g_config_once, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_initialize();
  });
}

bool IsDateTimeDecl(const char* decl) {
  if (decl == nullptr) return false;
  return sqlite3_stricmp(decl, "date") == 0 || sqlite3_stricmp(decl, "datetime") == 0 ||
         sqlite3_stricmp(decl, "timestamp") == 0;
}

Time TimeFromInteger(int64_t v) {
  // Magnitudes beyond 10^12 are taken as milliseconds.
  if (v > 1000000000000LL || v < -1000000000000LL) {
    int64_t secs = v / 1000;
    int64_t ms = v % 1000;
    if (ms < 0) {
      ms += 1000;
      --secs;
    }
    return Time::FromUnix(secs, static_cast<int32_t>(ms * 1000000));
  }
  return Time::FromUnix(v);
}

std::string FormatDouble(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

}  // namespace

Error LastError(sqlite3* db, int rc) {
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int primary = rc & 0xff;
  if (db != nullptr && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR)) {
    int sys = sqlite3_system_errno(db);
    if (sys != 0) text.append(": ").append(std::strerror(sys));
  }
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    return Error::OfKind(ErrorKind::kCorrupt, std::move(text));
  }
  return Error(std::move(text));
}

Result<ConnPtr> OpenConnection(const std::string& path) {
  ConfigureOnce();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(
      path.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI,
      nullptr);
  ConnPtr conn(raw);  // owned before the result is looked at: a failed open is closed too
  if (rc != SQLITE_OK) return LastError(raw, rc);
  sqlite3_extended_result_codes(raw, 0);
  static constexpr const char* kSetup[] = {
      "PRAGMA busy_timeout = 5000",
      "PRAGMA foreign_keys = 1",
      "PRAGMA journal_mode = WAL",
      "PRAGMA locking_mode = NORMAL",
      "PRAGMA synchronous = NORMAL",
      // Memory only, no change of behaviour: with many pooled connections each keeping its
      // own page cache, a small cache per connection keeps the process small; the
      // operating system's file cache serves the rest.
      "PRAGMA cache_size = -512",
      // Also memory only: reads come straight from a mapping of the file instead of being
      // copied into the page cache, page by page, with a system call each. The mapped pages
      // are the operating system's file cache, shared and reclaimable, not the process's own.
      "PRAGMA mmap_size = 268435456",
  };
  // Stepped directly, not through Statement::Step: set-up takes no writer turn, so opening
  // a connection for a read never queues behind a writer. Only the conversion of a new
  // file to WAL writes, and SQLite's busy time-out, set first, covers it.
  for (const char* pragma : kSetup) {
    sqlite3_stmt* raw_stmt = nullptr;
    rc = sqlite3_prepare_v2(raw, pragma, -1, &raw_stmt, nullptr);
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> stmt(raw_stmt);
    if (rc != SQLITE_OK) return LastError(raw, rc);
    while ((rc = sqlite3_step(raw_stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return LastError(raw, rc);
  }
  return conn;
}

// A statement kept prepared on a pooled connection.
struct KeptStatement {
  std::string sql;
  sqlite3_stmt* stmt = nullptr;
  uint64_t schema = 0;  // the schema generation it was prepared under
  bool lent = false;
};

namespace {

// Counts statements of this process that may change the schema, as they are prepared: a
// kept statement prepared under an older count is prepared again before it is lent.
std::atomic<uint64_t> g_schema_generation{0};

int WatchSchema(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      g_schema_generation.fetch_add(1, std::memory_order_acq_rel);
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

}  // namespace

void Statement::Release::operator()(sqlite3_stmt* s) const noexcept {
  if (kept == nullptr) {
    sqlite3_finalize(s);
    return;
  }
  // Reset ends the statement's read (or write) on the connection at once, as finalizing
  // would; cleared bindings keep no caller's value alive beyond the call.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  kept->lent = false;
}

Conn::Conn(ConnPtr db) : db_(std::move(db)) {
  sqlite3_set_authorizer(db_.get(), WatchSchema, nullptr);
}

Conn::~Conn() {
  for (auto& k : kept_) sqlite3_finalize(k->stmt);
}

Result<Statement> Conn::Prepare(std::string_view sql) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    KeptStatement& k = **it;
    if (k.sql != sql) continue;
    if (k.lent) return Statement::Prepare(db(), sql);
    if (uint64_t gen = g_schema_generation.load(std::memory_order_acquire); k.schema != gen) {
      // The schema may have changed since: prepare anew now, so that a statement the new
      // schema refuses fails here, as an unkept one would, and not at its first step.
      k.schema = gen;
      auto fresh = Statement::Prepare(db(), sql);
      sqlite3_finalize(k.stmt);
      if (!fresh) {
        kept_.erase(it);
        return fresh;
      }
      k.stmt = fresh->stmt_.release();
    }
    k.lent = true;
    return Statement(db(), k.stmt, &k);
  }
  if (kept_.size() >= kMaxKept) return Statement::Prepare(db(), sql);
  uint64_t gen = g_schema_generation.load(std::memory_order_acquire);  // before preparing
  auto stmt = Statement::Prepare(db(), sql);
  if (!stmt) return stmt;
  auto k = std::make_unique<KeptStatement>();
  k->sql.assign(sql);
  k->schema = gen;
  k->stmt = stmt->stmt_.release();
  k->lent = true;
  Statement lent(db(), k->stmt, k.get());
  kept_.push_back(std::move(k));
  return lent;
}

Status StatementsAtRest(sqlite3* db) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr;
       s = sqlite3_next_stmt(db, s)) {
    const char* sql = sqlite3_sql(s);
    if (sqlite3_stmt_busy(s)) return Error(std::string("Anweisung läuft noch: ") + sql);
    // A statement without bound values expands every parameter to NULL, as a fresh one does.
    if (sqlite3_bind_parameter_count(s) == 0) continue;
    sqlite3_stmt* fresh = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &fresh, nullptr) != SQLITE_OK) {
      continue;  // the schema no longer takes it: it cannot run, whatever it holds
    }
    char* a = sqlite3_expanded_sql(s);
    char* b = sqlite3_expanded_sql(fresh);
    bool same = a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
    std::string shown = a != nullptr ? a : sql;
    sqlite3_free(a);
    sqlite3_free(b);
    sqlite3_finalize(fresh);
    if (!same) return Error("Anweisung hält gebundene Werte: " + shown);
  }
  return Ok();
}

Result<Statement> Statement::Prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement stmt(db, raw);
  if (rc != SQLITE_OK) return LastError(db, rc);
  if (raw == nullptr) return Error("leere Anweisung");
  return stmt;
}

Status Statement::BindOne(int i, int64_t v) {
  int rc = sqlite3_bind_int64(stmt_.get(), i, v);
  if (rc != SQLITE_OK) return LastError(db_, rc);
  return Ok();
}

Status Statement::BindOne(int i, double v) {
  int rc = sqlite3_bind_double(stmt_.get(), i, v);
  if (rc != SQLITE_OK) return LastError(db_, rc);
  return Ok();
}

Status Statement::BindOne(int i, std::string_view v) {
  // A null data pointer would bind NULL; the empty text must stay TEXT.
  const char* data = v.data() != nullptr ? v.data() : "";
  int rc = sqlite3_bind_text64(stmt_.get(), i, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return LastError(db_, rc);
  return Ok();
}

Status Statement::BindOne(int i, std::nullopt_t) {
  int rc = sqlite3_bind_null(stmt_.get(), i);
  if (rc != SQLITE_OK) return LastError(db_, rc);
  return Ok();
}

bool TurnMutex::try_lock_until(Deadline deadline) {
  std::unique_lock lock(mu_);
  const auto me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  if (deadline == Deadline::max()) {
    free_.wait(lock, [&] { return depth_ == 0; });
  } else if (!free_.wait_until(lock, deadline, [&] { return depth_ == 0; })) {
    return false;
  }
  owner_ = me;
  depth_ = 1;
  return true;
}

void TurnMutex::unlock() {
  std::lock_guard lock(mu_);
  if (--depth_ == 0) {
    owner_ = {};
    free_.notify_one();
  }
}

TurnMutex& WriterMutex() {
  static TurnMutex mu;
  return mu;
}

namespace {

// SQLite's back-off, in milliseconds, bounded by the turn's deadline on the clock.
int WaitUntilDeadline(void* deadline, int count) {
  static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  constexpr int kLast = static_cast<int>(std::size(kDelays)) - 1;
  const auto& until = *static_cast<const WriterTurn::Deadline*>(deadline);
  const auto left = until - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto delay = std::chrono::milliseconds(kDelays[std::min(count, kLast)]);
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(delay, left));
  return 1;
}

}  // namespace

Result<WriterTurn> WriterTurn::Take(sqlite3* db) {
  return TakeUntil(db, std::chrono::steady_clock::now() + kBusyTimeout);
}

Result<WriterTurn> WriterTurn::TakeUntil(sqlite3* db, Deadline until) {
  auto deadline = std::make_unique<Deadline>(until);
  std::unique_lock lock(WriterMutex(), std::defer_lock);
  if (!lock.try_lock_until(*deadline)) return Error(sqlite3_errstr(SQLITE_BUSY));
  sqlite3_busy_handler(db, &WaitUntilDeadline, deadline.get());
  return WriterTurn(db, std::move(deadline), std::move(lock));
}

void WriterTurn::Restore::operator()(sqlite3* db) const noexcept {
  sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
}

WriterTurn::~WriterTurn() = default;

Result<bool> Statement::Step() {
  int rc;
  if (!sqlite3_stmt_readonly(stmt_.get()) && sqlite3_get_autocommit(db_)) {
    auto writer = WriterTurn::Take(db_);
    if (!writer) return writer.error();
    rc = sqlite3_step(stmt_.get());
  } else {
    rc = sqlite3_step(stmt_.get());
  }
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return LastError(db_, rc);
}

Status Statement::Exec() {
  while (true) {
    auto row = Step();
    if (!row) return row.error();
    if (!*row) return Ok();
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

Value Statement::Column(int i) const {
  sqlite3_stmt* s = stmt_.get();
  Value v;
  // An integer or text in a column declared as a time is read as that time.
  const bool time = IsDateTimeDecl(sqlite3_column_decltype(s, i));
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      v.i = sqlite3_column_int64(s, i);
      v.kind = time ? Value::Kind::kTime : Value::Kind::kInt;
      if (time) v.t = TimeFromInteger(v.i);
      break;
    case SQLITE_FLOAT:
      v.kind = Value::Kind::kReal;
      v.d = sqlite3_column_double(s, i);
      break;
    case SQLITE_TEXT: {
      const unsigned char* p = sqlite3_column_text(s, i);
      v.s.assign(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s, i));
      v.kind = time ? Value::Kind::kTime : Value::Kind::kText;
      if (time) v.t = ParseDateTime(v.s);
      break;
    }
    case SQLITE_BLOB: {
      v.kind = Value::Kind::kBlob;
      const void* p = sqlite3_column_blob(s, i);
      if (p != nullptr) v.s.assign(static_cast<const char*>(p), sqlite3_column_bytes(s, i));
      break;
    }
    default:
      v.kind = Value::Kind::kNull;
  }
  return v;
}

Error Statement::ScanError(int i, std::string_view what) const {
  const char* name = sqlite3_column_name(stmt_.get(), i);
  std::string text = "Spalte " + std::to_string(i);
  if (name != nullptr) text.append(" (").append(name).append(")");
  text.append(" lesen: ").append(what);
  return Error(std::move(text));
}

template <class N>
Status Statement::NumberFromOther(int i, const Value& v, N& out, std::string_view noun) const {
  switch (v.kind) {
    case Value::Kind::kText:
    case Value::Kind::kBlob: {
      auto r = std::from_chars(v.s.data(), v.s.data() + v.s.size(), out);
      if (r.ec == std::errc() && r.ptr == v.s.data() + v.s.size()) return Ok();
      return ScanError(i, "Text \"" + v.s + "\" ist keine " + std::string(noun));
    }
    case Value::Kind::kNull:
      return ScanError(i, "NULL kann nicht in eine Zahl gelesen werden");
    case Value::Kind::kTime:
      return ScanError(i, "eine Zeit ist keine Zahl");
    default:
      return ScanError(i, "unbekannter Typ");
  }
}

// The usual cases of each reader go straight from the column into the field; the rest
// takes the general way through Column.

Status Statement::ScanOne(int i, int64_t& out) const {
  sqlite3_stmt* s = stmt_.get();
  if (sqlite3_column_type(s, i) == SQLITE_INTEGER &&
      !IsDateTimeDecl(sqlite3_column_decltype(s, i))) {
    out = sqlite3_column_int64(s, i);
    return Ok();
  }
  Value v = Column(i);
  switch (v.kind) {
    case Value::Kind::kInt:
      out = v.i;
      return Ok();
    case Value::Kind::kReal:
      if (v.d == static_cast<double>(static_cast<int64_t>(v.d))) {
        out = static_cast<int64_t>(v.d);
        return Ok();
      }
      return ScanError(i, "Gleitkommazahl " + FormatDouble(v.d) + " ist keine ganze Zahl");
    default:
      break;
  }
  return NumberFromOther(i, v, out, "ganze Zahl");
}

Status Statement::ScanOne(int i, double& out) const {
  if (sqlite3_column_type(stmt_.get(), i) == SQLITE_FLOAT) {
    out = sqlite3_column_double(stmt_.get(), i);
    return Ok();
  }
  Value v = Column(i);
  switch (v.kind) {
    case Value::Kind::kInt:
      out = static_cast<double>(v.i);
      return Ok();
    case Value::Kind::kReal:
      out = v.d;
      return Ok();
    default:
      break;
  }
  return NumberFromOther(i, v, out, "Zahl");
}

Status Statement::ScanOne(int i, bool& out) const {
  Value v = Column(i);
  if (v.kind == Value::Kind::kInt && (v.i == 0 || v.i == 1)) {
    out = v.i == 1;
    return Ok();
  }
  return ScanError(i, "kein Wahrheitswert");
}

Status Statement::ScanOne(int i, std::string& out) const {
  sqlite3_stmt* s = stmt_.get();
  if (sqlite3_column_type(s, i) == SQLITE_TEXT && !IsDateTimeDecl(sqlite3_column_decltype(s, i))) {
    const unsigned char* p = sqlite3_column_text(s, i);
    out.assign(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s, i));
    return Ok();
  }
  Value v = Column(i);
  switch (v.kind) {
    case Value::Kind::kText:
    case Value::Kind::kBlob:
      out = std::move(v.s);
      return Ok();
    case Value::Kind::kInt:
      out = std::to_string(v.i);
      return Ok();
    case Value::Kind::kReal:
      out = FormatDouble(v.d);
      return Ok();
    case Value::Kind::kTime:
      out = FormatRFC3339(v.t);
      return Ok();
    case Value::Kind::kNull:
      return ScanError(i, "NULL kann nicht in einen Text gelesen werden");
  }
  return ScanError(i, "unbekannter Typ");
}

Status Statement::ScanOne(int i, Time& out) const {
  sqlite3_stmt* s = stmt_.get();
  if (sqlite3_column_type(s, i) == SQLITE_TEXT && IsDateTimeDecl(sqlite3_column_decltype(s, i))) {
    const unsigned char* p = sqlite3_column_text(s, i);
    out = ParseDateTime(std::string_view(reinterpret_cast<const char*>(p),
                                         static_cast<size_t>(sqlite3_column_bytes(s, i))));
    return Ok();
  }
  Value v = Column(i);
  if (v.kind == Value::Kind::kTime) {
    out = v.t;
    return Ok();
  }
  return ScanError(i, "keine Zeit");
}

Status ExecScript(sqlite3* db, std::string_view sql) {
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &raw, &tail);
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> stmt(raw);
    if (rc != SQLITE_OK) return LastError(db, rc);
    p = tail;
    if (raw == nullptr) continue;  // white space or a comment
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return LastError(db, rc);
  }
  return Ok();
}

bool ReadOnly(sqlite3* db) { return sqlite3_db_readonly(db, "main") == 1; }

bool CheckpointPassive(sqlite3* db) {
  int log_frames = 0, moved = 0;
  int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames, &moved);
  return rc == SQLITE_OK && moved >= log_frames;
}

Interrupter::Guard::~Guard() {
  if (owner_ == nullptr) return;
  std::lock_guard lock(owner_->mu_);
  std::erase(owner_->watched_, db_);
}

Interrupter::Guard Interrupter::Watch(sqlite3* db) {
  std::lock_guard lock(mu_);
  watched_.push_back(db);
  if (Interrupted()) sqlite3_interrupt(db);
  return Guard(this, db);
}

void Interrupter::Interrupt() {
  std::lock_guard lock(mu_);
  interrupted_.store(true, std::memory_order_release);
  // Under the lock: a connection stays open while it is watched.
  for (sqlite3* db : watched_) sqlite3_interrupt(db);
}

Status BackupToFile(sqlite3* src, const std::string& path, const Interrupter* stop) {
  // 4 MiB of pages per step at the default page size.
  constexpr int kPagesPerStep = 1024;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  ConnPtr dst(raw);
  if (rc != SQLITE_OK) return LastError(raw, rc);
  // A copy that is read once: no syncs, and a small cache however large the database.
  if (Status s = ExecScript(raw, "PRAGMA synchronous = OFF; PRAGMA cache_size = -256"); !s) {
    return s;
  }
  // One read transaction of the source around every step: each step then copies from the
  // same snapshot, and a commit of another connection in between does not make the copy
  // start over.
  if (Status s = ExecScript(src, "BEGIN; SELECT count(*) FROM sqlite_schema"); !s) return s;
  struct EndRead {
    sqlite3* db;
    ~EndRead() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
  } end_read{src};
  sqlite3_backup* backup = sqlite3_backup_init(raw, "main", src, "main");
  if (backup == nullptr) return LastError(raw, sqlite3_errcode(raw));
  do {
    if (stop != nullptr && stop->Interrupted()) {
      sqlite3_backup_finish(backup);
      return Error(sqlite3_errstr(SQLITE_INTERRUPT));
    }
    rc = sqlite3_backup_step(backup, kPagesPerStep);
  } while (rc == SQLITE_OK);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return LastError(raw, rc);
  // The copy carries the live file's WAL mark; a file that stands alone needs none.
  return ExecScript(raw, "PRAGMA journal_mode = DELETE");
}

size_t Pool::MaxIdle() {
  static const size_t max = std::max<size_t>(8, 2 * size_t{std::thread::hardware_concurrency()});
  return max;
}

PooledConn::~PooledConn() {
  if (pool_ != nullptr && conn_) pool_->Release(std::move(conn_));
}

Pool::~Pool() { idle_.clear(); }

Result<PooledConn> Pool::Acquire() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return Error("sql: database is closed");
    if (!idle_.empty()) {
      std::unique_ptr<Conn> c = std::move(idle_.back());
      idle_.pop_back();
      return PooledConn(this, std::move(c));
    }
    ++open_;
  }
  auto conn = OpenConnection(path_);
  if (!conn) {
    std::lock_guard lock(mu_);
    --open_;
    return conn.error();
  }
  if (commit_hook_) sqlite3_wal_hook(conn->get(), &Pool::OnWalCommit, this);
  return PooledConn(this, std::make_unique<Conn>(std::move(*conn)));
}

int Pool::OnWalCommit(void* pool, sqlite3*, const char*, int frames) {
  static_cast<Pool*>(pool)->commit_hook_(frames);
  return SQLITE_OK;
}

void Pool::Release(std::unique_ptr<Conn> conn) {
  {
    std::lock_guard lock(mu_);
    if (!closed_ && idle_.size() < MaxIdle()) {
      idle_.push_back(std::move(conn));
      return;
    }
    --open_;
  }
  conn.reset();  // closed outside the lock: closing may take a while
}

Status Pool::Ping() {
  auto conn = Acquire();
  if (!conn) return conn.error();
  return Ok();
}

Status Pool::Close() {
  std::vector<std::unique_ptr<Conn>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
    open_ -= idle.size();
  }
  idle.clear();
  return Ok();
}

size_t Pool::IdleCount() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

size_t Pool::OpenCount() const {
  std::lock_guard lock(mu_);
  return open_;
}

Result<Transaction> Transaction::Begin(PooledConn conn) {
  auto writer = WriterTurn::Take(conn.get());
  if (!writer) return writer.error();
  auto stmt = Statement::Prepare(conn.get(), "BEGIN");
  if (!stmt) return stmt.error();
  if (Status s = stmt->Exec(); !s) return s.error();
  return Transaction(std::move(conn), std::move(*writer));
}

Status Transaction::Commit() {
  if (done_) return Error("sql: transaction has already been committed or rolled back");
  auto stmt = Statement::Prepare(conn_.get(), "COMMIT");
  if (!stmt) return stmt.error();
  Status s = stmt->Exec();
  // A failed COMMIT may leave the transaction open: the destructor rolls it back.
  if (s) {
    done_ = true;
    writer_.reset();
  }
  return s;
}

Transaction::~Transaction() {
  if (done_ || conn_.get() == nullptr) return;
  if (sqlite3_get_autocommit(conn_.get()) == 0) {
    sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace ferlavo::sqlite
