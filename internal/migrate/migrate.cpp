/*
 * Collects numbered SQL files from an embedded directory, pairs the up and down file of each
 * version, and runs the up files above the version the database records. Run creates the version
 * table first, then builds the catalogue, then applies it under a process-wide lock. A version
 * passes through separate transactions (marked dirty, script run, marked clean), so a stop in
 * between leaves a dirty row that blocks later runs. Down files are not executed here; they only
 * make a version known.
 */
#include "internal/migrate/migrate.h"

#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ferlavo::migrate {

namespace {

constexpr const char* kTable = "schema_migrations";
constexpr const char* kSourcePath = ".";

// One version's files; either may be absent, but ReadSource fills at least one before an entry
// counts.
struct Migration {
  std::optional<std::string> up;  // file names
  std::optional<std::string> down;
};

using Catalogue = std::map<uint64_t, Migration>;

// "%v in line %v: %s", or with a step "%v in line %v: %s (details: %v)".
Error DatabaseError(const Error& cause, std::string_view query) {
  return Error(cause.Text() + " in line 0: " + std::string(query));
}
// The two blanks before "(details" enclose the empty query of the format above.
Error DatabaseStepError(std::string_view step, const Error& cause) {
  return Error(std::string(step) + " in line 0:  (details: " + cause.Text() + ")");
}

// Matches a name against "^([0-9]+)_(.*)\.(down|up)\.(.*)$": the descriptive part is
// greedy, so the last ".up." or ".down." decides the direction.
struct ParsedName {
  std::string version_digits;
  bool up = false;
};

std::optional<ParsedName> ParseName(std::string_view name) {
  size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // The size test also keeps name[digits] in range for a name made of digits only.
  if (digits == 0 || digits >= name.size() || name[digits] != '_') return std::nullopt;
  std::string_view rest = name.substr(digits + 1);
  // Going backwards finds the last marker first: "3_a.up.b.down.sql" is a down file. The test
  // comes before the decrement, so the unsigned index ends at 0 and an empty rest is skipped.
  for (size_t i = rest.size(); i-- > 0;) {
    if (rest.substr(i).starts_with(".up."))
      return ParsedName{std::string(name.substr(0, digits)), true};
    if (rest.substr(i).starts_with(".down.")) {
      return ParsedName{std::string(name.substr(0, digits)), false};
    }
  }
  return std::nullopt;
}

Result<Catalogue> ReadSource(const embed::FS& fs) {
  auto entries = fs.ReadDir(kSourcePath);
  if (!entries) {
    return Error(std::string("failed to init driver with path ") + kSourcePath + ": " +
                 entries.error().Text());
  }
  Catalogue out;
  for (const embed::DirEntry& e : *entries) {
    if (e.is_dir) continue;
    auto parsed = ParseName(e.name);
    if (!parsed) continue;
    uint64_t version = 0;
    const std::string& digits = parsed->version_digits;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      continue;  // a version beyond 64 bits is no migration
    }
    Migration& mig = out[version];
    std::optional<std::string>& slot = parsed->up ? mig.up : mig.down;
    // Versions compare as numbers, so "001_a.up.sql" and "1_b.up.sql" claim the same slot and the
    // whole source is refused.
    if (slot) {
      return Error(std::string("failed to init driver with path ") + kSourcePath +
                   ": duplicate migration file: " + e.name);
    }
    slot = e.name;
  }
  return out;
}

// The recorded version; none when there is no row or it cannot be read.
struct State {
  std::optional<int64_t> version;
  bool dirty = false;
};

State ReadState(sqlite::Pool& db) {
  State st;
  auto conn = db.Acquire();
  if (!conn) return st;
  auto stmt = sqlite::Statement::Prepare(
      conn->get(), std::string("SELECT version, dirty FROM ") + kTable + " LIMIT 1");
  if (!stmt) return st;
  auto row = stmt->Step();
  if (!row || !*row) return st;
  int64_t v = 0;
  bool dirty = false;
  if (!stmt->Scan(v, dirty)) return st;
  // Both fields are set together, after a successful scan. A dirty state therefore has a version,
  // which Up relies on when it dereferences it.
  st.version = v;
  st.dirty = dirty;
  return st;
}

// Replaces the row instead of updating it. Delete and insert share one transaction, so the table
// ends with exactly this row or keeps what it had; ReadState's LIMIT 1 depends on there being one
// row.
Status SetVersion(sqlite::Pool& db, int64_t version, bool dirty) {
  auto conn = db.Acquire();
  if (!conn) return DatabaseStepError("transaction start failed", conn.error());
  auto tx = sqlite::Transaction::Begin(std::move(*conn));
  if (!tx) return DatabaseStepError("transaction start failed", tx.error());
  const std::string del = std::string("DELETE FROM ") + kTable;
  auto d = sqlite::Statement::Prepare(tx->get(), del);
  if (!d) return DatabaseError(d.error(), del);
  if (Status s = d->Exec(); !s) return DatabaseError(s.error(), del);
  const std::string ins = std::string("INSERT INTO ") + kTable + " (version, dirty) VALUES (?, ?)";
  auto i = sqlite::Statement::Prepare(tx->get(), ins);
  if (!i) return DatabaseError(i.error(), ins);
  if (Status s = i->Bind(version, dirty); !s) return DatabaseError(s.error(), ins);
  if (Status s = i->Exec(); !s) return DatabaseError(s.error(), ins);
  if (Status s = tx->Commit(); !s) return DatabaseStepError("transaction commit failed", s.error());
  return Ok();
}

Status Apply(sqlite::Pool& db, std::string_view text) {
  auto conn = db.Acquire();
  if (!conn) return DatabaseStepError("transaction start failed", conn.error());
  auto tx = sqlite::Transaction::Begin(std::move(*conn));
  if (!tx) return DatabaseStepError("transaction start failed", tx.error());
  // On failure the transaction's end rolls back whatever the file had done.
  if (Status s = sqlite::ExecScript(tx->get(), text); !s) return DatabaseError(s.error(), text);
  if (Status s = tx->Commit(); !s) return DatabaseStepError("transaction commit failed", s.error());
  return Ok();
}

// With versions 1, 2 and 3 on file and (2, 0) recorded, the loop starts at 3 and the row goes to
// (3, 1), then (3, 0).
Status Up(sqlite::Pool& db, const embed::FS& fs, const Catalogue& cat) {
  State st = ReadState(db);
  if (st.dirty) {
    return Error("Dirty database version " + std::to_string(*st.version) +
                 ". Fix and force version.");
  }
  auto first_above = cat.begin();
  if (st.version) {
    const int64_t v = *st.version;
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615. A version
    // the files don't know is refused rather than taken as up to date.
    if (v < 0 || !cat.contains(static_cast<uint64_t>(v))) {
      return Error("no migration found for version " + std::to_string(v) +
                   ": read down for version " + std::to_string(v) + " " + kSourcePath +
                   ": file does not exist");
    }
    // Strictly above v: when v is the highest version this is end() and the loop does nothing.
    first_above = cat.upper_bound(static_cast<uint64_t>(v));
  } else if (cat.empty()) {
    return Error(std::string("first ") + kSourcePath + ": file does not exist");
  }
  for (auto it = first_above; it != cat.end(); ++it) {
    const int64_t version = static_cast<int64_t>(it->first);
    // Committed before the file is read, so a failed read leaves the version dirty just as a
    // failed script does.
    if (Status s = SetVersion(db, version, true); !s) return s;
    // A version with only a down file runs no script but is still recorded, so the next run finds
    // it in the catalogue.
    if (it->second.up) {
      auto text = fs.ReadFile(*it->second.up);
      if (!text) return text.error();
      if (Status s = Apply(db, *text); !s) return s;
    }
    if (Status s = SetVersion(db, version, false); !s) return s;
  }
  return Ok();  // nothing to apply counts as success too
}

std::mutex g_run_lock;

}  // namespace

Status Run(sqlite::Pool& db, const embed::FS& migrations) {
  {
    Status ping = db.Ping();
    if (!ping) return Error::Wrap("Migrations-Treiber erstellen", ping.error());
    // The surrounding block ends this connection's life before Up and its helpers acquire their
    // own.
    auto conn = db.Acquire();
    if (!conn) return Error::Wrap("Migrations-Treiber erstellen", conn.error());
    // Both statements do nothing when their object exists, so a table made without the index gains
    // it here.
    const std::string ensure = std::string("CREATE TABLE IF NOT EXISTS ") + kTable +
                               " (version uint64,dirty bool);\n  CREATE UNIQUE INDEX IF NOT "
                               "EXISTS version_unique ON " +
                               kTable + " (version);";
    if (Status s = sqlite::ExecScript(conn->get(), ensure); !s) {
      return Error::Wrap("Migrations-Treiber erstellen", DatabaseError(s.error(), ensure));
    }
  }
  auto cat = ReadSource(migrations);
  if (!cat) return Error::Wrap("Migrations-Quelle erstellen", cat.error());
  // Held from reading the state to the last write, so two threads cannot both see version 2 and
  // apply 3 twice.
  std::lock_guard lock(g_run_lock);
  if (Status s = Up(db, migrations, *cat); !s) {
    return Error::Wrap("Migrationen ausführen", s.error());
  }
  return Ok();
}

Result<int64_t> LatestVersion(const embed::FS& migrations) {
  auto catalogue = ReadSource(migrations);
  if (!catalogue) return catalogue.error();
  // Goes down from the highest version past entries without an up file: up files for 1 and 10 and
  // a down file for 12 give 10.
  for (auto it = catalogue->rbegin(); it != catalogue->rend(); ++it) {
    if (it->second.up) return static_cast<int64_t>(it->first);
  }
  return int64_t{0};
}

}  // namespace ferlavo::migrate
