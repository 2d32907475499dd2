#include <cstdint>
#include <string_view>

#include "platform/fileserver/content_type.h"

namespace ferlavo::fileserver {

namespace {

constexpr size_t kSniffLen = 512;

// Whitespace bytes that the sniffer skips before HTML and XML signatures.
bool IsWS(unsigned char b) { return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' '; }

// A tag ends after its name with a blank or ">".
bool IsTagTerminating(unsigned char b) { return b == ' ' || b == '>'; }

// An HTML signature: `tag` compared ASCII case-insensitively after leading whitespace, then
// a tag-terminating byte.
bool MatchesHTML(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    unsigned char want = static_cast<unsigned char>(tag[i]);
    unsigned char got = static_cast<unsigned char>(data[i]);
    if (want >= 'A' && want <= 'Z') got &= 0xDF;
    if (got != want) return false;
  }
  return IsTagTerminating(static_cast<unsigned char>(data[tag.size()]));
}

// `pattern` against the start of `data` with `mask` applied to the data bytes.
bool MatchesMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

// An ISO base media file with an "mp4" brand in its ftyp box.
bool MatchesMP4(std::string_view data) {
  if (data.size() < 12) return false;
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(data[i])); };
  uint32_t box_size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (size_t at = 8; at < box_size; at += 4) {
    if (at == 12) continue;  // the major brand's version
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

// Bytes that do not occur in text: controls other than tab, line feed, form feed, carriage
// return and escape.
bool HasBinaryByte(std::string_view data) {
  for (unsigned char b : data) {
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return true;
    }
  }
  return false;
}

using namespace std::string_view_literals;

constexpr std::string_view kHTMLTags[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
};

struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: every byte must equal the pattern
  std::string_view type;
};

// In the order the standard checks them: byte order marks, images, audio and video, fonts,
// archives.
constexpr Signature kSignatures[] = {
    {"\xFE\xFF"sv, {}, "text/plain; charset=utf-16be"},
    {"\xFF\xFE"sv, {}, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF"sv, {}, "text/plain; charset=utf-8"},
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {"BM"sv, {}, "image/bmp"},
    {"GIF87a"sv, {}, "image/gif"},
    {"GIF89a"sv, {}, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    {".snd"sv, {}, "audio/basic"},
    {"FORM\0\0\0\0AIFF"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3"sv, {}, "audio/mpeg"},
    {"OggS\x00"sv, {}, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {"RIFF\0\0\0\0AVI "sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "audio/wave"},
};

// Checked after the MP4 rule.
constexpr Signature kLateSignatures[] = {
    {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
    // 34 bytes of anything, then "LP".
    {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0LP"sv,
     "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xFF\xFF"sv,
     "application/vnd.ms-fontobject"},
    {"\x00\x01\x00\x00"sv, {}, "font/ttf"},
    {"OTTO"sv, {}, "font/otf"},
    {"ttcf"sv, {}, "font/collection"},
    {"wOFF"sv, {}, "font/woff"},
    {"wOF2"sv, {}, "font/woff2"},
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    {"PK\x03\x04"sv, {}, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    {"\0asm"sv, {}, "application/wasm"},
};

bool Matches(std::string_view data, const Signature& s) {
  if (s.mask.empty()) return data.starts_with(s.pattern);
  return MatchesMasked(data, s.pattern, s.mask);
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  data = data.substr(0, kSniffLen);
  size_t first_non_ws = 0;
  while (first_non_ws < data.size() && IsWS(static_cast<unsigned char>(data[first_non_ws]))) {
    ++first_non_ws;
  }
  std::string_view trimmed = data.substr(first_non_ws);

  for (std::string_view tag : kHTMLTags) {
    if (MatchesHTML(trimmed, tag)) return "text/html; charset=utf-8";
  }
  if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";
  if (data.starts_with("%PDF-")) return "application/pdf";
  if (data.starts_with("%!PS-Adobe-")) return "application/postscript";
  for (const Signature& s : kSignatures) {
    if (Matches(data, s)) return s.type;
  }
  if (MatchesMP4(data)) return "video/mp4";
  for (const Signature& s : kLateSignatures) {
    if (Matches(data, s)) return s.type;
  }
  if (!HasBinaryByte(trimmed)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace ferlavo::fileserver
