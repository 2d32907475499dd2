/*
 * Checks the steps to a content type: cutting the extension, looking it up, and sniffing the
 * bytes. Three of the tests loop over a table of inputs and expected answers, with a trace that
 * names the failing row. One test depends on the machine: it reads /etc/mime.types and skips
 * itself where that file can't be opened.
 */
#include "platform/fileserver/content_type.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace ferlavo::fileserver {
namespace {

using namespace std::string_view_literals;

TEST(ContentTypeTest, ExtOfLastSegment) {
  struct Case {
    std::string_view name, want;
  };
  // A dot in a directory name doesn't count; a name that begins with its only dot is all
  // extension.
  const Case cases[] = {
      {"app.js", ".js"},          {"assets/app.min.js", ".js"},
      {".gitkeep", ".gitkeep"},   {"README", ""},
      {"v1.2/README", ""},        {"a.", "."},
      {"CMakeLists.txt", ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ext(c.name), c.want);
  }
}

TEST(ContentTypeTest, BuiltinTableComesFirstAndIgnoresCase) {
  struct Case {
    std::string_view ext, want;
  };
  // The last three rows have no type. The empty extension returns at once, while "." and the
  // made-up one miss the built-in table and go on to the host's.
  const Case cases[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/vnd.microsoft.icon"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".pdf", "application/pdf"},
      {".webmanifest", "application/manifest+json"},
      {".woff2", "font/woff2"},
      {".mp4", "video/mp4"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".CSS", "text/css; charset=utf-8"},
      {".WebP", "image/webp"},
      {"", ""},
      {".", ""},
      {".no-such-extension", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(TypeByExtension(c.ext), c.want);
  }
}

TEST(ContentTypeTest, ParseMimeTypes) {
  auto types = ParseMimeTypes(
      "# a comment line\n"
      "application/x-one\tone ONE2\n"
      "text/x-two  two # trailing comment three\n"
      "text/x-four;charset=latin1 four\n"
      "application/no-extensions\n"
      "\n"
      "application/x-later one\n");
  // The keys are .one, .one2, .two and .four. The count comes first because operator[] below would
  // insert a key it didn't find.
  EXPECT_EQ(types.size(), 4u);
  EXPECT_EQ(types[".one"], "application/x-later");
  EXPECT_EQ(types[".one2"], "application/x-one");
  EXPECT_EQ(types[".two"], "text/x-two; charset=utf-8");
  EXPECT_EQ(types[".four"], "text/x-four;charset=latin1");
  EXPECT_EQ(types.count(".three"), 0u) << "a comment ends the list";
}

// The host's table stands behind the built-in one; this reads the same file the server
// does.
TEST(ContentTypeTest, HostTableBehindTheBuiltinOne) {
  std::ifstream in("/etc/mime.types");
  if (!in) GTEST_SKIP() << "no /etc/mime.types on this host";
  std::ostringstream text;
  text << in.rdbuf();
  auto host = ParseMimeTypes(text.str());
  size_t from_host = 0;
  for (const auto& [ext, type] : host) {
    // A host type may differ from the built-in one, so matches are counted. Each built-in
    // extension can cost at most one match, since map keys are unique; if the table grows, the 64
    // below has to grow with it.
    if (TypeByExtension(ext) == type) ++from_host;
  }
  // Only the 64 extensions of the built-in table may answer otherwise.
  EXPECT_GE(from_host + 64, host.size());
  EXPECT_GT(from_host, 0u);
  if (auto deb = host.find(".deb"); deb != host.end()) {
    // Asked in capitals to show that the key is lowered before the host lookup; .deb is not in the
    // built-in table.
    EXPECT_EQ(TypeByExtension(".DEB"), deb->second);
  }
  // Where both tables agree on .xml the answer wouldn't show which one gave it, so the check runs
  // only when they differ.
  if (auto xml = host.find(".xml"); xml != host.end() && xml->second != "text/xml; charset=utf-8") {
    EXPECT_EQ(TypeByExtension(".xml"), "text/xml; charset=utf-8") << "the built-in entry wins";
  }
}

TEST(ContentTypeTest, DetectContentType) {
  struct Case {
    const char* what;
    // Several samples hold zero bytes: with the sv suffix a literal keeps its full length, without
    // it the view ends at the first zero.
    std::string_view data;
    std::string_view want;
  };
  const std::string long_text = std::string(600, 'a') + '\x01';  // binary byte past 512
  // The mp4 sample is a 24-byte box (octal 030) with the brand mp41 at offset 16. In the version
  // field row, mp42 stands at offset 12 of a 16-byte box, where it must not count. The HTML rows
  // show that a tag name needs a blank or ">" behind it: "<htmlx>" and a cut-off "<html" stay
  // plain text.
  const Case cases[] = {
      {"empty", "", "text/plain; charset=utf-8"},
      {"plain text", "Kniebeuge 5x5\n", "text/plain; charset=utf-8"},
      {"utf-8 text", "Übung: Bankdrücken\n", "text/plain; charset=utf-8"},
      {"binary", "\x00\x01\x02"sv, "application/octet-stream"},
      {"only first 512 bytes", long_text, "text/plain; charset=utf-8"},
      {"doctype", "<!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"tag after whitespace, any case", " \r\n\t<hTmL>", "text/html; charset=utf-8"},
      {"tag then blank", "<p class=x>", "text/html; charset=utf-8"},
      {"comment", "<!-- x -->", "text/html; charset=utf-8"},
      {"tag not terminated", "<htmlx>", "text/plain; charset=utf-8"},
      {"tag at end of data", "<html", "text/plain; charset=utf-8"},
      {"xml", "  <?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7\n", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-8 bom", "\xEF\xBB\xBFhallo", "text/plain; charset=utf-8"},
      {"utf-16be bom", "\xFE\xFF\x00h"sv, "text/plain; charset=utf-16be"},
      {"utf-16le bom", "\xFF\xFEh\x00"sv, "text/plain; charset=utf-16le"},
      {"png", "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR"sv, "image/png"},
      {"gif", "GIF89a\x01\x00", "image/gif"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"bmp", "BM\x1E\x00", "image/bmp"},
      {"ico", "\x00\x00\x01\x00\x01\x00"sv, "image/x-icon"},
      {"webp", "RIFF\x24\x00\x00\x00WEBPVP8 "sv, "image/webp"},
      {"wave", "RIFF\x24\x00\x00\x00WAVEfmt "sv, "audio/wave"},
      {"avi", "RIFF\x24\0\0\0AVI LIST"sv, "video/avi"},
      {"mp3", "ID3\x03\x00", "audio/mpeg"},
      {"ogg", "OggS\x00\x02"sv, "application/ogg"},
      {"mp4", "\0\0\0\030ftypisom\0\0\2\0mp41isom"sv, "video/mp4"},
      {"ftyp without mp4 brand", "\0\0\0\020ftypqt  \0\0\2\0"sv, "application/octet-stream"},
      {"mp4 in the version field is no brand", "\0\0\0\020ftypisommp42"sv,
       "application/octet-stream"},
      {"webm", "\x1A\x45\xDF\xA3\x9F"sv, "video/webm"},
      {"woff2", "wOF2\x00\x01"sv, "font/woff2"},
      {"ttf", "\x00\x01\x00\x00\x00\x0F"sv, "font/ttf"},
      {"gzip", "\x1F\x8B\x08\x00"sv, "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\x00"sv, "application/zip"},
      {"rar", "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
      {"wasm", "\0asm\1\0\0\0"sv, "application/wasm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DetectContentType(c.data), c.want);
  }
}

}  // namespace
}  // namespace ferlavo::fileserver
