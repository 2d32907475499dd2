#pragma once

// Content types for served files: a built-in table of common extensions, the host's
// /etc/mime.types behind it, and content sniffing for everything else.

#include <string>
#include <string_view>
#include <unordered_map>

namespace ferlavo::fileserver {

// The extension of the last segment of `name`, dot included ("app.js" -> ".js", "a.b/c" ->
// ""); "" when the segment has no dot.
std::string_view Ext(std::string_view name);

// The type for an extension such as ".css", compared case-insensitively: the built-in table
// first, then the host's /etc/mime.types (read on first use). "" when neither knows it.
std::string TypeByExtension(std::string_view ext);

// Reads a mime.types file: "type ext ext ..." per line, "#" starts a comment. Keys are
// lower-case extensions with the dot; a later line wins. Text types without a charset get
// "; charset=utf-8", like the built-in ones.
std::unordered_map<std::string, std::string> ParseMimeTypes(std::string_view text);

// The type of `data` by the WHATWG MIME Sniffing rules, looking at the first 512 bytes:
// HTML, XML, PDF, PostScript, byte order marks, images, audio and video, fonts, archives and
// WebAssembly by signature; then "text/plain; charset=utf-8" when no binary byte occurs
// (empty data included), else "application/octet-stream".
std::string_view DetectContentType(std::string_view data);

}  // namespace ferlavo::fileserver
