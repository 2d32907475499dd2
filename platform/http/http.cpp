/*
 * Stores header fields in a list searched from the front, buffers an answer until it is sent,
 * reads file bodies by offset, and converts text for URLs and HTML. Write and SendFile go through
 * WriteHeader with 200 when no status was set, so the first of the three calls fixes the status.
 * SendFile moves the FileBody into the writer, and each move hands the descriptor on, so one
 * object at a time is responsible for closing it. The conversions at the end keep no state and
 * work byte by byte.
 */
#include "platform/http/http.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ferlavo::http {

// The new field goes to the end of the list, not to the place of the one it replaces.
void Headers::Set(std::string_view name, std::string_view value) {
  Del(name);
  fields_.push_back({std::string(name), std::string(value)});
}

// Fields of the same name stay, so a repeated header is kept as several fields, of which Get sees
// only the first.
void Headers::Add(std::string_view name, std::string_view value) {
  fields_.push_back({std::string(name), std::string(value)});
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFoldASCII(f.name, name); });
}

// The view points into the stored field and holds only until the list changes. A field with an
// empty value looks the same as a missing one; Has tells them apart.
std::string_view Headers::Get(std::string_view name) const {
  for (const Field& f : fields_) {
    if (EqualFoldASCII(f.name, name)) return f.value;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& f) { return EqualFoldASCII(f.name, name); });
}

std::string_view Request::PathValue(std::string_view name) const {
  for (const auto& [k, v] : path_values) {
    if (k == name) return v;
  }
  return {};
}

void ResponseWriter::WriteHeader(int status) {
  if (wrote_header_) return;  // a later status cannot replace one already sent
  wrote_header_ = true;
  status_ = status;
}

void ResponseWriter::Write(std::string_view data) {
  if (!wrote_header_) WriteHeader(200);
  body_.append(data);
}

void ResponseWriter::SendFile(FileBody file) {
  if (!wrote_header_) WriteHeader(200);
  // Text written earlier is dropped, while the headers and a status already set stay.
  body_.clear();
  file_.emplace(std::move(file));
}

// Leaving -1 behind keeps the destructor of the moved-from object from closing the descriptor now
// owned here.
FileBody::FileBody(FileBody&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), keep_(std::move(other.keep_)) {}

FileBody& FileBody::operator=(FileBody&& other) noexcept {
  // Moving onto itself would otherwise close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    keep_ = std::move(other.keep_);
  }
  return *this;
}

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileBody::ReadPiece(uint64_t offset, std::string& out) const {
  // The inner min keeps the subtraction from wrapping when the offset lies past the end. With size
  // 197842, offset 196608 gives a last piece of 1234 bytes, and offset 197842 gives an empty piece
  // and true.
  out.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, size_ - std::min(offset, size_))));
  size_t got = 0;
  while (got < out.size()) {
    // pread takes its own offset, so the descriptor's file position neither matters nor moves. It
    // may return less than asked, hence the loop.
    ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before size_. `out` keeps its full length then, with a tail that
    // is not file content, so a caller must not send it.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

namespace {

bool ShouldEscapePathChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return false;
    default:
      return true;
  }
}

}  // namespace

// On false `out` holds what was decoded up to the bad escape. Decoding is done once: "%2541"
// becomes "%41", not "A".
bool PercentDecode(std::string_view in, std::string& out, bool plus_is_space) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must exist: "%41" passes with 2 < 3, "%4" fails with 2 >= 2.
      if (i + 2 >= in.size()) return false;
      int hi = text::HexValue(in[i + 1]), lo = text::HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// A "%" is escaped too, so a path must come in decoded: "%20" would turn into "%2520".
std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 below; 0xC3 becomes "%C3".
  for (unsigned char c : path) {
    if (ShouldEscapePathChar(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 408:
      return "Request Timeout";
    case 413:
      return "Request Entity Too Large";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

}  // namespace ferlavo::http
