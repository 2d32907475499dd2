// Large requests against the real binary on a small box: two imports of a large document at
// once and six backups whose answers are read slowly or never, in a memory cgroup of 1 GiB;
// the stop during an import on a quarter of a CPU; a damaged file told at start. Throughout, a
// normal client is answered within a few seconds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/binary_fixture.h"
#include "tests/robustness/client.h"
#include "tests/robustness/raw_socket.h"
#include "tests/robustness/server_process.h"

namespace ferlavo::robustness {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A cgroup of the test's own with a memory or CPU limit, cgroup v2 where the machine has the
// controller, else v1; Path() is empty when neither can be made here.
class Cage {
 public:
  enum class Kind { kMemory, kCpu };

  // `limit`: bytes for memory, the share of one CPU in percent for CPU.
  Cage(Kind kind, uint64_t limit) {
    const std::string name = "ferlavo-test-" + std::to_string(::getpid());
    const std::string controller = kind == Kind::kMemory ? "memory" : "cpu";
    std::ifstream v2("/sys/fs/cgroup/cgroup.subtree_control");
    std::string enabled((std::istreambuf_iterator<char>(v2)), std::istreambuf_iterator<char>());
    if (enabled.find(controller) != std::string::npos && Make("/sys/fs/cgroup/" + name)) {
      if (kind == Kind::kMemory) {
        ok_ = Write("memory.max", std::to_string(limit)) && Write("memory.swap.max", "0");
      } else {
        ok_ = Write("cpu.max", std::to_string(limit * 1000) + " 100000");
      }
    } else if (fs::exists("/sys/fs/cgroup/" + controller + "/cgroup.procs") &&
               Make("/sys/fs/cgroup/" + controller + "/" + name)) {
      if (kind == Kind::kMemory) {
        ok_ = Write("memory.limit_in_bytes", std::to_string(limit));
        Write("memory.memsw.limit_in_bytes", std::to_string(limit));  // where swap is counted
      } else {
        ok_ = Write("cpu.cfs_period_us", "100000") &&
              Write("cpu.cfs_quota_us", std::to_string(limit * 1000));
      }
    }
    if (!ok_) Remove();
  }
  ~Cage() { Remove(); }

  const std::string& Path() const { return dir_; }

  // Moves the process in; what it allocates from now on counts against the limit.
  bool Add(pid_t pid) { return Write("cgroup.procs", std::to_string(pid)); }

  // Whether the kernel killed a process of the cage for want of memory.
  bool OomKilled() const {
    for (const char* file : {"memory.events", "memory.oom_control"}) {
      std::ifstream in(dir_ + "/" + file);
      std::string key;
      long value = 0;
      while (in >> key >> value) {
        if (key == "oom_kill" && value > 0) return true;
      }
    }
    return false;
  }

 private:
  bool Make(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0755) != 0) return false;
    dir_ = dir;
    return true;
  }
  bool Write(const std::string& file, const std::string& value) {
    std::ofstream out(dir_ + "/" + file);
    out << value;
    out.flush();
    return out.good();
  }
  void Remove() {
    if (dir_.empty()) return;
    // A process of ours still in it (a test that failed before its end) is ended first.
    std::ifstream procs(dir_ + "/cgroup.procs");
    for (pid_t pid; procs >> pid;) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (int i = 0; i < 50 && ::rmdir(dir_.c_str()) != 0; ++i) std::this_thread::sleep_for(20ms);
    dir_.clear();
  }

  std::string dir_;
  bool ok_ = false;
};

// A document of `sessions` sessions with 20 logs each, about 2.6 KB a session.
std::string LargeDocument(int sessions) {
  std::string doc =
      R"({"format":"ferlavo","version":1,"exported_at":"2024-01-01T00:00:00Z","exercises":[)";
  const char* names[] = {"Bankdrücken", "Kniebeugen", "Kreuzheben", "Schulterdrücken"};
  for (int e = 0; e < 4; ++e) {
    doc += std::string(e ? "," : "") + R"({"name":")" + names[e] +
           R"(","muscle_group":"brust","description":"","weight_step_kg":2.5,"deleted":false})";
  }
  doc += R"(],"sets":[{"name":"Ganzkörper","description":"","exercises":["Bankdrücken",)"
         R"("Kniebeugen","Kreuzheben","Schulterdrücken"],"deleted":false}],"sessions":[)";
  char buf[256];
  for (int s = 0; s < sessions; ++s) {
    const long start = 1500000000L + s * 86400L;
    doc += s ? "," : "";
    doc += R"({"set_name":"Ganzkörper","started_at":")";
    time_t t = start;
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    doc += buf;
    doc += R"(","ended_at":null,"note":"","logs":[)";
    for (int l = 0; l < 20; ++l) {
      t = start + 60 * (l + 1);
      gmtime_r(&t, &tm);
      char when[32];
      std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
      std::snprintf(buf, sizeof buf,
                    R"(%s{"exercise_name":"%s","set_number":%d,"weight_kg":%d.5,"reps":%d,)"
                    R"("note":"","logged_at":"%s"})",
                    l ? "," : "", names[l % 4], l / 4 + 1, 40 + l, 5 + l % 6, when);
      doc += buf;
    }
    doc += "]}";
  }
  return doc + "]}";
}

// A normal client beside the test: a read every 100 ms on a fresh connection, the longest
// wait for an answer, and any that went unanswered.
class NormalClient {
 public:
  NormalClient() {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        const auto start = Clock::now();
        Client c;
        const int status = c.Do("GET", "/api/v1/exercises").status;
        const auto waited = Clock::now() - start;
        std::lock_guard lock(mu_);
        longest_ = std::max(longest_, waited);
        failed_ += status != 200;
        ++answered_;
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~NormalClient() { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  double LongestSeconds() {
    std::lock_guard lock(mu_);
    return std::chrono::duration<double>(longest_).count();
  }
  int Failed() {
    std::lock_guard lock(mu_);
    return failed_;
  }
  int Answered() {
    std::lock_guard lock(mu_);
    return answered_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  Clock::duration longest_{};
  int failed_ = 0;
  int answered_ = 0;
  std::thread thread_;
};

class LargeRequestsTest : public BinaryTest {
 protected:
  void StartServer() {
    std::string error;
    ASSERT_TRUE(server_.Start(dir_, &error)) << error;
  }

  // One value of `sql` on the database file, with the server stopped.
  std::string Query(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir_ + "/ferlavo.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::string out = "?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  // Fills the migrated database (the server stopped) with `mib` MiB of logged sets.
  void Fill(int mib) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ + "/ferlavo.db").c_str(), &db), SQLITE_OK);
    const std::string sql =
        "INSERT INTO exercises (name, muscle_group) VALUES ('Bankdrücken', 'brust');"
        "INSERT INTO training_sets (name) VALUES ('Push');"
        "INSERT INTO set_exercises (set_id, exercise_id, position) VALUES (1, 1, 0);"
        "INSERT INTO sessions (set_id) VALUES (1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(mib * 1024) +
        ") INSERT INTO session_logs (session_id, exercise_id, exercise_name, set_number, "
        "weight_kg, reps, note) SELECT 1, 1, 'Bankdrücken', i, 80, 8, hex(randomblob(400)) "
        "FROM n;";
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    sqlite3_close(db);
  }

  // The server's peak anonymous memory is not in /proc; its peak resident set is.
  long PeakMiB() { return ProcStatus(server_.pid(), "VmHWM:") / 1024; }
};

TEST_F(LargeRequestsTest, TwoLargeImportsAtOnceInOneGiB) {
  Cage cage(Cage::Kind::kMemory, uint64_t{1} << 30);
  if (cage.Path().empty()) GTEST_SKIP() << "no memory cgroup can be made on this machine";
  // 22,000 sessions of 20 logs: about 57 MiB, under the import's 64 MiB.
  const std::string doc = LargeDocument(22000);
  ASSERT_GT(doc.size(), 50u << 20);
  StartServer();
  ASSERT_TRUE(cage.Add(server_.pid()));

  NormalClient normal;
  std::vector<Response> answers(2);
  std::vector<std::thread> posts;
  for (int i = 0; i < 2; ++i) {
    posts.emplace_back([&, i] {
      Client c;
      answers[i] = c.Do("POST", "/api/v1/import", doc);
    });
  }
  for (auto& t : posts) t.join();
  std::this_thread::sleep_for(300ms);
  normal.Stop();

  ASSERT_EQ(kill(server_.pid(), 0), 0) << "the server is gone";
  EXPECT_FALSE(cage.OomKilled());
  int created = 0;
  for (const Response& a : answers) {
    SCOPED_TRACE(a.body.substr(0, 200));
    if (a.status == 503) {  // the other one was under way: one import at a time
      EXPECT_EQ(a.Header("Retry-After"), "5");
      EXPECT_NE(a.body.find("Es läuft bereits ein Import"), std::string::npos);
      continue;
    }
    ASSERT_EQ(a.status, 200);
    const boost::json::value body = a.Json();
    ASSERT_TRUE(body.is_object());
    created +=
        static_cast<int>(body.as_object().at("sessions").as_object().at("created").as_int64());
    EXPECT_EQ(body.as_object().at("session_ids").as_array().size(), 22000u);
  }
  EXPECT_EQ(created, 22000);
  std::printf(
      "document %.1f MiB, peak resident %ld MiB, normal client: %d answers, longest %.2f s\n",
      static_cast<double>(doc.size()) / (1 << 20), PeakMiB(), normal.Answered(),
      normal.LongestSeconds());
  // The text, the compact records and the process itself, not a tree many times the text.
  EXPECT_LT(PeakMiB(), static_cast<long>(doc.size() >> 20) * 3 + 64);
  EXPECT_EQ(normal.Failed(), 0);
  EXPECT_LT(normal.LongestSeconds(), 5.0);
}

TEST_F(LargeRequestsTest, SixBackupsReadSlowlyOrNeverInOneGiB) {
  Cage cage(Cage::Kind::kMemory, uint64_t{1} << 30);
  if (cage.Path().empty()) GTEST_SKIP() << "no memory cgroup can be made on this machine";
  StartServer();
  ASSERT_EQ(server_.Kill(SIGTERM) & 0x7f, SIGTERM);
  Fill(80);
  const uintmax_t db_size = fs::file_size(dir_ + "/ferlavo.db");
  ASSERT_GT(db_size, uintmax_t{70} << 20);
  StartServer();
  ASSERT_TRUE(cage.Add(server_.pid()));

  NormalClient normal;
  std::atomic<int> whole{0};
  std::atomic<int> busy{0};
  std::vector<std::thread> readers;
  // Three read at about 16 MiB/s, one after another getting its turn or a 503.
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      int fd = Dial(0);
      if (fd < 0) return;
      const std::string req =
          "GET /api/v1/backup HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
      if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) < 0) return;
      std::string got;
      char buf[65536];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        got.append(buf, static_cast<size_t>(n));
        std::this_thread::sleep_for(4ms);
      }
      close(fd);
      if (got.starts_with("HTTP/1.1 503")) ++busy;
      const size_t head = got.find("\r\n\r\n");
      if (got.starts_with("HTTP/1.1 200") && head != std::string::npos &&
          got.compare(head + 4, 16, std::string("SQLite format 3\0", 16)) == 0 &&
          got.find("Content-Length: " + std::to_string(got.size() - head - 4)) < head) {
        ++whole;
      }
    });
  }
  std::this_thread::sleep_for(200ms);
  // Three never read their answers.
  std::vector<int> stalled;
  for (int i = 0; i < 3; ++i) {
    int fd = Dial(0);
    ASSERT_GE(fd, 0);
    const std::string req = "GET /api/v1/backup HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ASSERT_GT(send(fd, req.data(), req.size(), MSG_NOSIGNAL), 0);
    stalled.push_back(fd);
  }
  for (auto& t : readers) t.join();
  std::this_thread::sleep_for(3s);
  ASSERT_EQ(kill(server_.pid(), 0), 0) << "the server is gone";
  for (int fd : stalled) close(fd);
  normal.Stop();

  EXPECT_FALSE(cage.OomKilled());
  EXPECT_GE(whole.load(), 1);
  EXPECT_EQ(whole.load() + busy.load(), 3);
  std::printf(
      "database %.1f MiB, %d backups whole, %d busy, peak resident %ld MiB (the file's "
      "mapped pages included), normal client: %d answers, longest %.2f s\n",
      static_cast<double>(db_size) / (1 << 20), whole.load(), busy.load(), PeakMiB(),
      normal.Answered(), normal.LongestSeconds());
  EXPECT_EQ(normal.Failed(), 0);
  EXPECT_LT(normal.LongestSeconds(), 5.0);

  // Once the stalled clients are gone, the next backup gets its turn, and no copy is left.
  std::this_thread::sleep_for(500ms);
  Client c;
  Response again = c.Do("GET", "/api/v1/backup");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body.size(), db_size);
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find("-backup-"), std::string::npos) << e.path();
  }
  // Memory does not follow the database: two backups' worth would already be 2x its size.
  const long anon = ProcStatus(server_.pid(), "RssAnon:") / 1024;
  EXPECT_LT(anon, static_cast<long>(db_size >> 20)) << anon << " MiB anonymous";
}

TEST_F(LargeRequestsTest, StopDuringAnImportOnAQuarterCPUEndsWithinTheGrace) {
  Cage cage(Cage::Kind::kCpu, 25);
  if (cage.Path().empty()) GTEST_SKIP() << "no CPU cgroup can be made on this machine";
  const std::string doc = LargeDocument(22000);
  StartServer();
  ASSERT_TRUE(cage.Add(server_.pid()));
  std::thread post([&] {
    Client c;
    c.Do("POST", "/api/v1/import", doc);
  });
  // The document is sent and being read or written.
  std::this_thread::sleep_for(1500ms);
  const auto stop = Clock::now();
  const int status = server_.Kill(SIGTERM);
  const double took = std::chrono::duration<double>(Clock::now() - stop).count();
  post.join();
  std::printf("stopped %.2f s after SIGTERM\n", took);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // deploy/ferlavo.service: TimeoutStopSec=10s.
  EXPECT_LT(took, 10.0);
  // All of the import or nothing of it.
  const std::string sessions = Query("SELECT count(*) FROM sessions");
  const std::string logs = Query("SELECT count(*) FROM session_logs");
  EXPECT_TRUE((sessions == "0" && logs == "0") || (sessions == "22000" && logs == "440000"))
      << sessions << " sessions, " << logs << " logs";
  EXPECT_EQ(Query("PRAGMA integrity_check"), "ok");
}

TEST_F(LargeRequestsTest, ADamagedFileIsToldAtStartWhileServing) {
  StartServer();
  ASSERT_EQ(server_.Kill(SIGTERM) & 0x7f, SIGTERM);
  Fill(4);
  const std::string db = dir_ + "/ferlavo.db";
  fs::resize_file(db, fs::file_size(db) - 1000);
  StartServer();
  Client c;
  EXPECT_EQ(c.Do("GET", "/api/v1/exercises").status, 200);
  const auto give_up = Clock::now() + 20s;
  std::string log;
  while (Clock::now() < give_up) {
    log = Log();
    if (log.find("Datenbank beschädigt: ") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  const size_t started = log.find("Server startet auf :8080");
  const size_t damaged = log.find("Datenbank beschädigt: Prüfung beim Start: ");
  ASSERT_NE(damaged, std::string::npos) << log;
  EXPECT_LT(started, damaged) << log;
  EXPECT_NE(log.find("„Backup and restore“", damaged), std::string::npos) << log;
  EXPECT_EQ(kill(server_.pid(), 0), 0);

  // A whole file says nothing.
  ASSERT_EQ(server_.Kill(SIGTERM) & 0x7f, SIGTERM);
  RemoveDir(dir_);
  dir_ = MakeTempDir();
  StartServer();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(Log().find("beschädigt"), std::string::npos) << Log();
}

}  // namespace
}  // namespace ferlavo::robustness
