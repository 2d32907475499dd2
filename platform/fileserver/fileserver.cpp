#include "platform/fileserver/fileserver.h"

#include <random>
#include <string>
#include <vector>

#include "platform/fileserver/content_type.h"
#include "platform/fileserver/range.h"

namespace ferlavo::fileserver {

namespace {

constexpr std::string_view kIndexPage = "/index.html";

// More ranges than this in one request are answered with the whole file; real clients
// (media players resuming, PDF viewers) ask for a few.
constexpr size_t kMaxRanges = 16;

// The rooted path with "." and ".." resolved and empty segments and a trailing slash
// dropped; ".." at the top stays at the top.
std::string ResolveTreePath(std::string_view path) {
  std::vector<std::string_view> segs;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(i, slash - i);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    i = slash + 1;
  }
  std::string out;
  for (std::string_view seg : segs) out.append("/").append(seg);
  return out.empty() ? "/" : out;
}

// The last element of a slash-separated path, trailing slashes ignored; "/" for a path of
// slashes only.
std::string_view Base(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A redirect relative to the request's own URL, so it holds under any mount point.
// `location` is already escaped.
void LocalRedirect(const http::Request& r, http::ResponseWriter& w, std::string location) {
  if (!r.raw_query.empty()) location.append("?").append(r.raw_query);
  w.Header().Set("Location", location);
  w.WriteHeader(301);
}

// A relative reference to `name`. A colon in the first segment would read as a scheme
// ("x:y.txt"), so such a name gets a leading "./".
std::string RelativeHref(std::string_view name) {
  std::string href = http::EscapePath(name);
  if (name.substr(0, name.find('/')).find(':') != std::string_view::npos) href.insert(0, "./");
  return href;
}

bool ListHasWildcard(std::string_view list) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    if (item.starts_with('*')) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The tree carries no entity tags and no dates, so of the conditional headers only the
// wildcard forms can match, and a date never does. Returns false once it has answered.
bool CheckPreconditions(const http::Request& r, http::ResponseWriter& w) {
  std::string_view if_match = r.headers.Get("If-Match");
  if (!if_match.empty() && !ListHasWildcard(if_match)) {
    w.WriteHeader(412);
    return false;
  }
  std::string_view if_none_match = r.headers.Get("If-None-Match");
  if (!if_none_match.empty() && ListHasWildcard(if_none_match)) {
    if (r.method == "GET" || r.method == "HEAD") {
      w.Header().Del("Content-Type");
      w.Header().Del("Content-Length");
      w.Header().Del("Content-Encoding");
      w.WriteHeader(304);
    } else {
      w.WriteHeader(412);
    }
    return false;
  }
  return true;
}

// An If-Range validator (tag or date) never matches, so it turns ranges off.
bool RangeAllowed(const http::Request& r) {
  if (r.method != "GET" && r.method != "HEAD") return true;
  return r.headers.Get("If-Range").empty();
}

std::string RandomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(60, '0');
  for (size_t i = 0; i < out.size(); i += 16) {
    uint64_t bits = rng();
    for (size_t j = i; j < out.size() && j < i + 16; ++j, bits >>= 4) out[j] = kHex[bits & 15];
  }
  return out;
}

std::string MultipartBody(std::string_view data, const std::vector<ByteRange>& ranges,
                          std::string_view ctype, std::string_view boundary) {
  std::string body;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const ByteRange& ra = ranges[i];
    if (i > 0) body += "\r\n";
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Range: ").append(ra.ContentRange(data.size())).append("\r\n");
    body.append("Content-Type: ").append(ctype).append("\r\n\r\n");
    body.append(data.substr(ra.start, ra.length));
  }
  body.append("\r\n--").append(boundary).append("--\r\n");
  return body;
}

// A file's answer: its type, then the whole content or the requested ranges.
void ServeContent(const http::Request& r, http::ResponseWriter& w, std::string_view name,
                  std::string_view data) {
  if (!CheckPreconditions(r, w)) return;

  std::string ctype(w.Header().Get("Content-Type"));
  if (!w.Header().Has("Content-Type")) {
    ctype = TypeByExtension(Ext(name));
    if (ctype.empty()) ctype = DetectContentType(data);
    w.Header().Set("Content-Type", ctype);
  }

  const uint64_t size = data.size();
  RangeSpec spec = ParseRange(RangeAllowed(r) ? r.headers.Get("Range") : "", size);
  switch (spec.outcome) {
    case RangeSpec::kOk:
      break;
    case RangeSpec::kNoOverlap:
      // Some clients send a Range with every request; an empty file simply has no bytes.
      if (size == 0) break;
      w.Header().Set("Content-Range", "bytes */" + std::to_string(size));
      return WriteTextError(w, "invalid range: failed to overlap", 416);
    case RangeSpec::kInvalid:
      return WriteTextError(w, "invalid range", 416);
  }
  // More bytes than the file holds means overlapping ranges, and many small ranges cost
  // more in part headers than they save: a broken client or an attempt to make us
  // amplify. Either way the whole file is the cheaper answer.
  uint64_t total = 0;
  for (const ByteRange& ra : spec.ranges) total += ra.length;
  if (total > size || spec.ranges.size() > kMaxRanges) spec.ranges.clear();

  int status = 200;
  std::string multipart;
  std::string_view body = data;
  if (spec.ranges.size() == 1) {
    const ByteRange& ra = spec.ranges.front();
    status = 206;
    body = data.substr(ra.start, ra.length);
    w.Header().Set("Content-Range", ra.ContentRange(size));
  } else if (spec.ranges.size() > 1) {
    status = 206;
    std::string boundary = RandomBoundary();
    multipart = MultipartBody(data, spec.ranges, ctype, boundary);
    body = multipart;
    w.Header().Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  }
  w.Header().Set("Accept-Ranges", "bytes");
  w.Header().Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(status);
  w.Write(body);
}

// The listing of a directory: one link per entry, in the order given.
std::string DirListing(const std::vector<embed::DirEntry>& entries) {
  std::string body =
      "<!doctype html>\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<pre>\n";
  for (const embed::DirEntry& e : entries) {
    std::string name = e.is_dir ? e.name + "/" : e.name;
    body.append("<a href=\"").append(RelativeHref(name)).append("\">");
    body.append(http::EscapeHTML(name)).append("</a>\n");
  }
  body += "</pre>\n";
  return body;
}

}  // namespace

void WriteTextError(http::ResponseWriter& w, std::string_view message, int status) {
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(message);
  w.Write("\n");
}

void FileServer::ServeHTTP(http::Request& r, http::ResponseWriter& w) const {
  if (!r.path.starts_with('/')) r.path.insert(0, "/");
  ServeFile(r, w, ResolveTreePath(r.path));
}

void FileServer::ServeFile(http::Request& r, http::ResponseWriter& w,
                           const std::string& name) const {
  const std::string& url = r.path;
  if (url.ends_with(kIndexPage)) return LocalRedirect(r, w, "./");

  // A cleaned rooted path always maps to a valid tree name.
  std::string fs_name = name == "/" ? "." : name.substr(1);
  if (!embed::FS::ValidPath(fs_name)) return WriteTextError(w, "500 Internal Server Error", 500);
  auto node = fs_->Open(fs_name);
  if (!node) return WriteTextError(w, "404 page not found", 404);

  if (node->is_dir) {
    if (!url.ends_with('/')) return LocalRedirect(r, w, RelativeHref(std::string(Base(url)) + "/"));
    std::string index = fs_name == "." ? "index.html" : fs_name + "/index.html";
    if (auto page = fs_->Open(index); page && !page->is_dir) {
      return ServeContent(r, w, page->name, page->data);
    }
    return ServeDir(w, fs_name);
  }
  if (url.ends_with('/')) return LocalRedirect(r, w, "../" + http::EscapePath(Base(url)));
  ServeContent(r, w, node->name, node->data);
}

void FileServer::ServeDir(http::ResponseWriter& w, const std::string& dir) const {
  auto entries = fs_->ReadDir(dir);
  if (!entries) return WriteTextError(w, "500 Internal Server Error", 500);
  w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.Write(DirListing(*entries));
}

}  // namespace ferlavo::fileserver
