#pragma once

// The request and answer types every handler sees. They know nothing of the wire: the
// server fills a Request from what it parsed and writes out what a ResponseWriter buffered.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace ferlavo::http {

// Header fields with case-insensitive names, in the order they were added.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // Replaces every field of that name by one with `value`.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // The first value of `name`, or "" when absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<Field>& All() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

using text::EqualFoldASCII;

struct Request {
  std::string method;     // as sent, case kept
  std::string target;     // the request-target as received
  std::string path;       // percent-decoded path; handlers may rewrite it
  std::string raw_path;   // the path as received, escapes kept
  std::string raw_query;  // the text after "?", without it
  unsigned version = 11;  // 10 or 11
  Headers headers;
  std::string body;

  // Wildcard values of the matched route, set by the router.
  std::vector<std::pair<std::string, std::string>> path_values;

  // The percent-decoded value of wildcard `name`, or "" when the route has none.
  std::string_view PathValue(std::string_view name) const;
};

// A body read from an open file of known length and sent after the head in pieces, so that
// an answer of any size costs one piece of memory. The descriptor is closed, and what `keep`
// holds is let go, when the body is dropped: sent, its client gone, or never sent at all.
class FileBody {
 public:
  // The size of one piece on the wire.
  static constexpr size_t kPiece = 64 * 1024;

  FileBody(int fd, uint64_t size, std::shared_ptr<void> keep = nullptr)
      : fd_(fd), size_(size), keep_(std::move(keep)) {}
  FileBody(FileBody&& other) noexcept;
  FileBody& operator=(FileBody&& other) noexcept;
  ~FileBody();

  uint64_t size() const { return size_; }

  // The piece at `offset`: up to kPiece bytes into `out`, replacing what it held. False when
  // the file cannot be read or ends before `size`.
  bool ReadPiece(uint64_t offset, std::string& out) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::shared_ptr<void> keep_;
};

// Collects one answer in memory. The first WriteHeader wins; Write without one implies 200.
class ResponseWriter {
 public:
  Headers& Header() { return headers_; }
  const Headers& Header() const { return headers_; }
  void WriteHeader(int status);
  void Write(std::string_view data);
  // The body is `file` instead of what was written (without a status, 200).
  void SendFile(FileBody file);

  int status() const { return status_; }
  bool wrote_header() const { return wrote_header_; }
  const std::string& body() const { return body_; }
  std::string& mutable_body() { return body_; }
  // The file body, or nullptr for a body in memory.
  const FileBody* file() const { return file_ ? &*file_ : nullptr; }
  // The length of the body, in memory or in the file.
  uint64_t body_size() const { return file_ ? file_->size() : body_.size(); }

 private:
  Headers headers_;
  int status_ = 200;
  bool wrote_header_ = false;
  std::string body_;
  std::optional<FileBody> file_;
};

using HandlerFunc = std::function<void(Request&, ResponseWriter&)>;

// The largest body a request may carry, asked once its head is read (method, target and
// headers are set; the body is not).
using BodyLimitFunc = std::function<uint64_t(const Request&)>;

// Whether the handler of a request may run on the event loop itself (see Router::RunOnLoop).
using OnLoopFunc = std::function<bool(const Request&)>;

// Looks at a request whose head is read and whose body is not (`body` is empty): an answer
// written to the writer here (returns true) is sent at once, the connection then closed
// and the body never read. Returns false to let the request go on.
using HeadCheckFunc = std::function<bool(Request&, ResponseWriter&)>;

// Writes the answer to a request the server refuses by itself, before any handler: 400
// (malformed), 413 (body over `limit` bytes), 431 (head over `limit` bytes), 501 (a
// transfer coding it does not know), 503 (out of memory for the request). The status and
// any "Retry-After" are set already; the connection closes after it.
using RefusalFunc = std::function<void(int status, uint64_t limit, ResponseWriter&)>;

// The body limit of every route that declares none.
inline constexpr uint64_t kDefaultBodyLimit = uint64_t{1} << 20;

// Decodes %XX escapes; with `plus_is_space` a "+" reads as a blank (query form-decoding).
// Returns false on a malformed escape.
bool PercentDecode(std::string_view in, std::string& out, bool plus_is_space = false);

// Escapes a path for a URL (RFC 3986 path characters stay as they are).
std::string EscapePath(std::string_view path);

// Escapes & < > " ' for HTML text and attribute values.
std::string EscapeHTML(std::string_view s);

// The standard reason phrase, "" for an unknown code.
std::string_view StatusText(int status);

}  // namespace ferlavo::http
