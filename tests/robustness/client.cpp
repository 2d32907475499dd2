/*
 * Talks to the server over its HTTP API and creates the data the tests start from. Do dials when
 * no connection is open, sends one request and collects bytes in buffer_ until header and body are
 * complete; a failure on the way closes the socket and leaves the status at 0. The Create
 * functions post JSON through Do and reduce the answer to an id, 0 meaning failure. LogAtOnce
 * gives each thread a Client of its own, because the descriptor and buffer of a Client have no
 * locking.
 */
#include "tests/robustness/client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/robustness/raw_socket.h"

namespace ferlavo::robustness {

boost::json::value Response::Json() const {
  boost::system::error_code ec;
  // The error_code overload reports bad JSON through ec instead of throwing, so a test can look at
  // a broken body.
  boost::json::value v = boost::json::parse(body, ec);
  return ec ? boost::json::value() : v;
}

Client::~Client() { Drop(); }

bool Client::Connect() {
  // A server that stops answering must not hang the test for good.
  fd_ = Dial(60, port_);
  if (fd_ < 0) return false;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  buffer_.clear();
  return true;
}

bool Client::ReadMore() {
  char chunk[16384];
  while (true) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // A signal may interrupt recv before data arrives; that is no end of the connection, so the
    // read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Drop();
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

// Clearing the buffer keeps leftovers of the old connection from being read as the start of the
// next answer. The -1 makes Do dial again and a repeated Drop harmless.
void Client::Drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

Response Client::Do(std::string_view method, std::string_view path, std::string_view body) {
  Response res;
  if (fd_ < 0 && !Connect()) return res;
  std::string req;
  req.reserve(128 + body.size());
  req.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1:");
  req.append(std::to_string(port_)).append("\r\n");
  // A POST or PUT without a body still announces Content-Length: 0; a GET without one sends
  // neither field.
  if (!body.empty() || method == "POST" || method == "PUT") {
    req.append("Content-Type: application/json\r\nContent-Length: ");
    req.append(std::to_string(body.size())).append("\r\n");
  }
  req.append("\r\n").append(body);
  if (!SendAll(fd_, req)) {
    Drop();
    return res;
  }

  // Status line and header fields, then exactly Content-Length bytes.
  size_t header_end;
  while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!ReadMore()) return res;
  }
  std::string_view head(buffer_.data(), header_end);
  int status = 0;
  // The status code sits at offsets 9 to 11, as in "HTTP/1.1 201 Created", so 12 characters are
  // the least that can hold it.
  if (head.size() < 12 || !head.starts_with("HTTP/1.1 ")) {
    Drop();
    return res;
  }
  status = std::atoi(std::string(head.substr(9, 3)).c_str());
  size_t length = 0;
  bool close = false;
  // Starts at the end of the status line. Each turn takes the field between this CRLF and the
  // next; head stops before the blank line, so the last field has no CRLF and runs to the end.
  size_t line = head.find("\r\n");
  while (line != std::string_view::npos) {
    size_t next = head.find("\r\n", line + 2);
    std::string_view field = head.substr(
        line + 2, next == std::string_view::npos ? std::string_view::npos : next - line - 2);
    size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
      std::string name(field.substr(0, colon));
      std::string value(field.substr(colon + 1));
      value.erase(0, value.find_first_not_of(' '));
      if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::stoul(value);
      res.headers.emplace_back(name, value);
      if (strcasecmp(name.c_str(), "Connection") == 0 && strcasecmp(value.c_str(), "close") == 0) {
        close = true;
      }
    }
    line = next;
  }
  // Must follow the parsing, since head points into buffer_. The 4 is the blank line's CRLF pair.
  buffer_.erase(0, header_end + 4);
  while (buffer_.size() < length) {
    if (!ReadMore()) return res;
  }
  // The status is set after the whole body has arrived, so an answer cut off midway still reads as
  // 0, though its headers may be filled in.
  res.status = status;
  res.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  if (close) Drop();
  return res;
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // Comparing sizes first bounds strncasecmp, as a string_view need not end in a null character.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
  }
  return "";
}

bool PortAnswers(uint16_t port) {
  int fd = Dial(0, port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The parser stores 50 as an integer and 22.5 as a double, so the kinds are tried in turn.
// Anything that is not a number gives -1.
double Number(const boost::json::value& v) {
  if (v.is_int64()) return static_cast<double>(v.as_int64());
  if (v.is_uint64()) return static_cast<double>(v.as_uint64());
  if (v.is_double()) return v.as_double();
  return -1;
}

}  // namespace ferlavo::robustness

namespace ferlavo::robustness {

namespace {

int64_t IdOf201(const Response& r) {
  if (r.status != 201) return 0;
  boost::json::value v = r.Json();
  if (!v.is_object() || !v.as_object().contains("id")) return 0;
  return v.as_object().at("id").to_number<int64_t>();
}

}  // namespace

int64_t CreateExercise(Client& c, const std::string& name, const std::string& muscle_group) {
  boost::json::object o{{"name", name}, {"muscle_group", muscle_group}};
  return IdOf201(c.Do("POST", "/api/v1/exercises", boost::json::serialize(o)));
}

int64_t CreateSet(Client& c, const std::string& name, const std::vector<int64_t>& exercise_ids) {
  boost::json::array ids(exercise_ids.begin(), exercise_ids.end());
  boost::json::object o{{"name", name}, {"exercise_ids", ids}};
  return IdOf201(c.Do("POST", "/api/v1/sets", boost::json::serialize(o)));
}

int64_t CreateSession(Client& c, int64_t set_id) {
  return IdOf201(c.Do("POST", "/api/v1/sessions", "{\"set_id\":" + std::to_string(set_id) + "}"));
}

// There is no early exit: a failed step hands its 0 on to the next request, and logs is built even
// from session 0. Check session before using the result.
Training CreateTraining(Client& c, const std::string& exercise_name,
                        const std::string& muscle_group, const std::string& set_name) {
  Training t;
  t.exercise = CreateExercise(c, exercise_name, muscle_group);
  t.session = CreateSession(c, CreateSet(c, set_name, {t.exercise}));
  t.logs = "/api/v1/sessions/" + std::to_string(t.session) + "/logs";
  return t;
}

// The lambda copies i but refers to t, which is why t has to outlive the futures. The clock starts
// before Do, so the time includes connecting.
std::vector<std::future<Timed>> LogAtOnce(const Training& t, int n) {
  std::vector<std::future<Timed>> writes;
  for (int i = 0; i < n; ++i) {
    writes.push_back(std::async(std::launch::async, [&t, i] {
      Client c;
      const auto start = std::chrono::steady_clock::now();
      Response r = c.Do("POST", t.logs, LogBody(t.exercise, i + 1, 50, 5, ""));
      return Timed{r.status, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)};
    }));
  }
  return writes;
}

std::string LogBody(int64_t exercise_id, int64_t set_number, double weight, int64_t reps,
                    const std::string& note) {
  boost::json::object o{{"exercise_id", exercise_id},
                        {"set_number", set_number},
                        {"weight_kg", weight},
                        {"reps", reps},
                        {"note", note}};
  return boost::json::serialize(o);
}

// Unset, empty, zero, negative and non-numeric values all give the fallback; "12abc" counts as 12,
// because strtol stops at the first non-digit.
long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  long n = std::strtol(v, nullptr, 10);
  return n > 0 ? n : fallback;
}

}  // namespace ferlavo::robustness
