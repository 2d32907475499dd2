#include "internal/store/store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "internal/store/query.h"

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
  if (sqlite::ReadOnly(db)) return Error("attempt to write a readonly database");
  if (Status s = sqlite::ExecScript(db, "BEGIN IMMEDIATE"); !s) return s;
  return sqlite::ExecScript(db, "ROLLBACK");
}

// Where backups are made: beside the database, on its disk and not in a temporary directory
// that may live in memory. "ferlavo.db-backup-" and six random characters.
std::string BackupPrefix(const std::string& path) {
  if (path.rfind("file:", 0) == 0 || path == ":memory:") {
    std::error_code ec;
    return (std::filesystem::temp_directory_path(ec) / "ferlavo-backup-").string();
  }
  return path + "-backup-";
}

// Copies left by a process that ended while making or sending one.
void RemoveStaleBackups(const std::string& path) {
  namespace fs = std::filesystem;
  // Copies of a database without a file of its own lie in the shared temporary directory,
  // beside those of other processes.
  if (path.rfind("file:", 0) == 0 || path == ":memory:") return;
  const fs::path prefix(BackupPrefix(path));
  fs::path dir = prefix.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = prefix.filename().string();
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    // The prefix and mkstemp's six characters, or that and SQLite's "-journal".
    if (!n.starts_with(name)) continue;
    const std::string rest = n.substr(name.size());
    if (rest.size() == 6 || (rest.size() == 14 && rest.ends_with("-journal"))) {
      fs::remove(e.path(), ec);
    }
  }
}

}  // namespace

Store::Store(std::string path)
    : path_(std::move(path)), checkpointer_(std::make_unique<Checkpointer>()), db_(path_) {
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
  RemoveStaleBackups(path);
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

BackupFile::~BackupFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<BackupFile> Store::Backup() {
  std::string tmpl = BackupPrefix(path_) + "XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return Error::Wrap("Sicherung erstellen", Error(std::strerror(errno)));
  ::close(fd);
  // Whatever happens, the name goes: on success the open file stays readable without it.
  struct RemoveFile {
    std::string path;
    ~RemoveFile() {
      ::unlink(path.c_str());
      ::unlink((path + "-journal").c_str());
    }
  } remove_tmp{tmpl};

  auto src = db_.Acquire();
  if (!src) return Error::Wrap("Sicherung erstellen", src.error());
  {
    sqlite::Interrupter::Guard watch = interrupter_.Watch(src->get());
    if (Status s = sqlite::BackupToFile(src->get(), tmpl, &interrupter_); !s) {
      return Error::Wrap("Sicherung erstellen", s.error());
    }
  }
  int fd_read = ::open(tmpl.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_read < 0) return Error::Wrap("Sicherung erstellen", Error(std::strerror(errno)));
  BackupFile file(fd_read, 0);
  struct stat st {};
  if (::fstat(fd_read, &st) != 0) {
    return Error::Wrap("Sicherung erstellen", Error(std::strerror(errno)));
  }
  return BackupFile(file.Release(), static_cast<uint64_t>(st.st_size));
}

Status Store::QuickCheck() {
  auto conn = db_.Acquire();
  if (!conn) return Error::Wrap("Datenbank prüfen", conn.error());
  sqlite::Interrupter::Guard watch = interrupter_.Watch(conn->get());
  auto rows = QueryAll<std::string>(conn->get(), "Datenbank prüfen", "PRAGMA quick_check",
                                    ScanValue<std::string>);
  if (!rows) return rows.error();
  if (rows->size() == 1 && (*rows)[0] == "ok") return Ok();
  // The first findings say enough; a badly damaged file has thousands.
  std::string found;
  for (size_t i = 0; i < rows->size() && i < 3; ++i) {
    if (i > 0) found += "; ";
    found += (*rows)[i];
  }
  if (rows->size() > 3) found += " (und " + std::to_string(rows->size() - 3) + " weitere)";
  return Error::Wrap("Datenbank prüfen", Error::OfKind(ErrorKind::kCorrupt, found));
}

void Store::Cancel() { interrupter_.Interrupt(); }

}  // namespace ferlavo::store
