/*
 * Maps a file name's extension to a content type. Ext cuts the extension from the name;
 * TypeByExtension lower-cases it, searches the built-in table and then asks the host's table.
 * ParseMimeTypes fills that second table on the first lookup the built-in one can't answer, and it
 * stays in memory from then on. Both tables use lower-case keys with the dot, so one key serves
 * both.
 */
#include "platform/fileserver/content_type.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace ferlavo::fileserver {

namespace {

struct ExtType {
  std::string_view ext;
  std::string_view type;
};

// The registered types of common extensions, sorted by extension for the binary search.
constexpr ExtType kBuiltinTypes[] = {
    {".7z", "application/x-7z-compressed"},
    {".aac", "audio/aac"},
    {".avi", "video/x-msvideo"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".bz2", "application/x-bzip2"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".eot", "application/vnd.ms-fontobject"},
    {".epub", "application/epub+zip"},
    {".flac", "audio/flac"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".ics", "text/calendar; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".jsonld", "application/ld+json"},
    {".m4a", "audio/mp4"},
    {".md", "text/markdown; charset=utf-8"},
    {".mid", "audio/midi"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".mpeg", "video/mpeg"},
    {".odp", "application/vnd.oasis.opendocument.presentation"},
    {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {".odt", "application/vnd.oasis.opendocument.text"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".opus", "audio/ogg"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".rar", "application/vnd.rar"},
    {".rtf", "application/rtf"},
    {".svg", "image/svg+xml"},
    {".tar", "application/x-tar"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".weba", "audio/webm"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xhtml", "application/xhtml+xml"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "text/xml; charset=utf-8"},
    {".zip", "application/zip"},
};

// Runs at compile time through the static_assert below. The strict comparison also refuses a
// repeated extension. The order is by byte, so ".7z" comes before ".aac" and ".jpeg" before
// ".jpg".
constexpr bool SortedByExt() {
  for (size_t i = 1; i < std::size(kBuiltinTypes); ++i) {
    if (!(kBuiltinTypes[i - 1].ext < kBuiltinTypes[i].ext)) return false;
  }
  return true;
}
static_assert(SortedByExt(), "kBuiltinTypes must stay sorted for the binary search");

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale; bytes of UTF-8 sequences pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A carriage return counts as space so that a line ending in \r\n leaves none on its last
// extension. \n is absent because ParseMimeTypes splits at it first.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The host's table, read once on first use; a missing file leaves it empty.
const std::unordered_map<std::string, std::string>& HostTypes() {
  // The language runs this initializer once even when several threads arrive together. Later
  // changes to the host's file are not seen until the program restarts.
  static const std::unordered_map<std::string, std::string> types = [] {
    std::ifstream in("/etc/mime.types");
    if (!in) return std::unordered_map<std::string, std::string>{};
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMimeTypes(text.str());
  }();
  return types;
}

}  // namespace

std::string_view Ext(std::string_view name) {
  // i stands one past the character looked at, so the unsigned count reaches 0 without wrapping.
  // The first dot from the right wins: "assets/app.min.js" gives ".js", while "v1.2/README" stops
  // at the slash.
  for (size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '/') break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

std::string TypeByExtension(std::string_view ext) {
  if (ext.empty()) return {};
  std::string key = Lower(ext);
  const auto* end = std::end(kBuiltinTypes);
  const auto* it =
      std::lower_bound(std::begin(kBuiltinTypes), end, key,
                       [](const ExtType& e, const std::string& k) { return e.ext < k; });
  // lower_bound gives the first entry not below the key, which may be another extension: ".no"
  // lands on ".odp".
  if (it != end && it->ext == key) return std::string(it->type);
  const auto& host = HostTypes();
  if (auto h = host.find(key); h != host.end()) return h->second;
  return {};
}

std::unordered_map<std::string, std::string> ParseMimeTypes(std::string_view text) {
  std::unordered_map<std::string, std::string> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack a newline; emptying text then ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);

    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && IsSpace(line[i])) ++i;
      size_t start = i;
      while (i < line.size() && !IsSpace(line[i])) ++i;
      if (i > start) fields.push_back(line.substr(start, i - start));
    }
    // The size test comes first, so a blank line never reaches fields[0]. A type without
    // extensions is dropped as well.
    if (fields.size() < 2 || fields[0].front() == '#') continue;

    std::string type(fields[0]);
    if (type.starts_with("text/") && type.find("charset=") == std::string::npos) {
      type += "; charset=utf-8";
    }
    for (size_t f = 1; f < fields.size(); ++f) {
      if (fields[f].front() == '#') break;
      // Assignment, unlike emplace, lets a later line replace an earlier one for the same
      // extension.
      out["." + Lower(fields[f])] = type;
    }
  }
  return out;
}

}  // namespace ferlavo::fileserver
