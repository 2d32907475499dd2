#include "internal/store/store.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ferlavo::store {

namespace {

// The directory must take new files: SQLite creates the -wal and -shm files beside the
// database and removes them at the last close.
Status CheckDirectoryWritable(const std::string& path) {
  if (path.rfind("file:", 0) == 0 || path == ":memory:") return Ok();
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (::access(dir.c_str(), W_OK) != 0) {
    return Error("Verzeichnis " + dir.string() +
                 " ist nicht beschreibbar: " + std::strerror(errno));
  }
  return Ok();
}

// A file opened read-only (by its mode, a read-only mount) would fail every write later;
// taking the write lock once at start tells it now.
Status CheckFileWritable(sqlite3* db) {
  if (sqlite3_db_readonly(db, "main") == 1) return Error("attempt to write a readonly database");
  if (Status s = sqlite::ExecScript(db, "BEGIN IMMEDIATE"); !s) return s;
  return sqlite::ExecScript(db, "ROLLBACK");
}

}  // namespace

Store::Store(std::string path)
    : checkpointer_(std::make_unique<Checkpointer>()), db_(std::move(path)) {
  db_.SetCommitHook([c = checkpointer_.get()](int frames) { c->Committed(frames); });
}

Result<std::unique_ptr<Store>> Store::New(const std::string& path) {
  // Making the pool opens nothing and cannot fail: SQLite is linked in.
  std::unique_ptr<Store> s(new Store(path));
  if (Status ping = s->db_.Ping(); !ping) {
    return Error::Wrap("Datenbank-Verbindung prüfen", ping.error());
  }
  {
    auto conn = s->db_.Acquire();
    if (!conn) return Error::Wrap("Datenbank-Verbindung prüfen", conn.error());
    if (Status w = CheckFileWritable(conn->get()); !w) {
      return Error::Wrap("Datenbank-Verbindung prüfen", w.error());
    }
  }
  if (Status w = CheckDirectoryWritable(path); !w) {
    return Error::Wrap("Datenbank-Verbindung prüfen", w.error());
  }
  if (Status c = s->checkpointer_->Start(path); !c) {
    return Error::Wrap("Datenbank-Verbindung prüfen", c.error());
  }
  return s;
}

Status Store::Close() {
  writer_.Stop();
  checkpointer_->Stop();
  return db_.Close();
}

Result<std::string> Store::Backup() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string tmpl = (fs::temp_directory_path(ec) / "ferlavo-backup-XXXXXX").string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return Error::Wrap("Sicherung erstellen", Error(std::strerror(errno)));
  ::close(fd);
  struct RemoveFile {
    std::string path;
    ~RemoveFile() { ::unlink(path.c_str()); }
  } remove_tmp{tmpl};

  auto src = db_.Acquire();
  if (!src) return Error::Wrap("Sicherung erstellen", src.error());
  {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(tmpl.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite::ConnPtr dst(raw);
    if (rc != SQLITE_OK) return Error::Wrap("Sicherung erstellen", sqlite::LastError(raw, rc));
    // A temporary file read once and removed: no syncs needed.
    if (Status s = sqlite::ExecScript(raw, "PRAGMA synchronous = OFF"); !s) {
      return Error::Wrap("Sicherung erstellen", s.error());
    }
    // One step copies every page inside one read transaction of the source: a snapshot,
    // and writers of the live file go on beside it.
    sqlite3_backup* backup = sqlite3_backup_init(raw, "main", src->get(), "main");
    if (backup == nullptr) {
      return Error::Wrap("Sicherung erstellen", sqlite::LastError(raw, sqlite3_errcode(raw)));
    }
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
      return Error::Wrap("Sicherung erstellen", sqlite::LastError(raw, rc));
    }
    // The copy carries the live file's WAL mark; a file that stands alone needs none.
    if (Status s = sqlite::ExecScript(raw, "PRAGMA journal_mode = DELETE"); !s) {
      return Error::Wrap("Sicherung erstellen", s.error());
    }
  }
  std::ifstream in(tmpl, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof())
    return Error::Wrap("Sicherung erstellen", Error("lesen fehlgeschlagen"));
  return bytes;
}

}  // namespace ferlavo::store
