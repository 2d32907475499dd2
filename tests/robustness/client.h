#pragma once

// A plain blocking HTTP/1.1 client over one kept-alive TCP connection to 127.0.0.1, as far
// as these tests need one: it sends a request, reads the answer by its Content-Length, and
// never retries, so that a request cut off by a dying server is seen as exactly that.

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferlavo::robustness {

inline constexpr uint16_t kPort = 8080;

struct Response {
  int status = 0;  // 0: no whole answer (refused, reset, cut off)
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of header field `name` (any case), "" when absent.
  std::string Header(std::string_view name) const;

  // The body as JSON; a null value when it does not parse.
  boost::json::value Json() const;
};

class Client {
 public:
  explicit Client(uint16_t port = kPort) : port_(port) {}
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects when no connection is open. After a failed exchange the connection is
  // dropped; the next call opens a new one.
  Response Do(std::string_view method, std::string_view path, std::string_view body = "");

 private:
  bool Connect();
  // Appends what the socket has to `buffer_`; false (and dropped) at its end or failure.
  bool ReadMore();
  void Drop();

  uint16_t port_;
  int fd_ = -1;
  std::string buffer_;  // bytes read past the previous answer
};

// True when something accepts connections on 127.0.0.1:port.
bool PortAnswers(uint16_t port = kPort);

// A JSON number as a double, whether it was written as an integer or not.
double Number(const boost::json::value& v);

}  // namespace ferlavo::robustness

namespace ferlavo::robustness {

// Setting up through the API; each returns the new id, or 0 with a failure recorded by
// the caller when the answer is not 201.
int64_t CreateExercise(Client& c, const std::string& name, const std::string& muscle_group);
int64_t CreateSet(Client& c, const std::string& name, const std::vector<int64_t>& exercise_ids);
int64_t CreateSession(Client& c, int64_t set_id);

// An exercise, a set of it alone and a session of that set, to log in.
struct Training {
  int64_t exercise = 0;
  int64_t session = 0;  // 0 when a step failed
  std::string logs;     // the path the session's logs are posted to
};
Training CreateTraining(Client& c, const std::string& exercise_name,
                        const std::string& muscle_group, const std::string& set_name);

// What one request came to, and how long its answer took.
struct Timed {
  int status = 0;
  std::chrono::milliseconds took{0};
};

// `n` writers at once, each on a connection of its own, writer i logging set i + 1 of the
// training's exercise (50 kg, 5 reps). `t` must outlive the futures.
std::vector<std::future<Timed>> LogAtOnce(const Training& t, int n);

// The body of a logged set.
std::string LogBody(int64_t exercise_id, int64_t set_number, double weight, int64_t reps,
                    const std::string& note);

// An environment variable as a positive number, else `fallback`.
long EnvNumber(const char* name, long fallback);

}  // namespace ferlavo::robustness
