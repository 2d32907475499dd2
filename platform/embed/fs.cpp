/*
 * Looks up files and listings in a flat list of paths that holds no directory records: a directory
 * exists while some path begins with its name and a slash. The constructor sorts the list, and
 * Open's binary searches rest on that order. ReadDir and ReadFile both go through Open first, so
 * name checks and not-found errors come from one place.
 */
#include "platform/embed/fs.h"

#include <algorithm>

namespace ferlavo::embed {

namespace {

Error PathError(std::string_view op, std::string_view name, std::string_view what) {
  std::string text(op);
  text.append(" ").append(name).append(": ").append(what);
  return Error(std::move(text));
}

}  // namespace

// The entries are copied but the bytes they view are not, so those bytes must stay alive as long
// as the tree.
FS::FS(std::span<const FileEntry> files) : files_(files.begin(), files.end()) {
  std::sort(files_.begin(), files_.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
}

bool FS::ValidPath(std::string_view name) {
  if (name == ".") return true;
  if (name.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    std::string_view seg = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A leading, trailing or doubled slash shows up as an empty segment: "sub/" gives "sub", then
    // "" at start 4, and is refused.
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<Node> FS::Open(std::string_view name) const {
  if (!ValidPath(name)) return PathError("open", name, "invalid argument");
  if (name == ".") return Node{".", true, {}};
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the base is the whole name.
  std::string_view base = name.substr(name.rfind('/') + 1);
  auto it = std::lower_bound(files_.begin(), files_.end(), name,
                             [](const FileEntry& e, std::string_view n) { return e.name < n; });
  if (it != files_.end() && it->name == name) return Node{std::string(base), false, it->data};
  // A directory is the prefix "name/" of some file; such names sort right after `name`.
  std::string prefix(name);
  prefix += '/';
  // This takes a second search because '.' sorts before '/': "sub.txt" stands between "sub" and
  // "sub/b.bin".
  auto dir = std::lower_bound(files_.begin(), files_.end(), prefix,
                              [](const FileEntry& e, const std::string& n) { return e.name < n; });
  if (dir != files_.end() && dir->name.starts_with(prefix)) {
    return Node{std::string(base), true, {}};
  }
  return PathError("open", name, "file does not exist");
}

Result<std::vector<DirEntry>> FS::ReadDir(std::string_view name) const {
  auto node = Open(name);
  // Open's errors start with "open", and those four characters are swapped: "open x: ..." becomes
  // "readdir x: ...".
  if (!node) return Error(std::string(node.error().Text()).replace(0, 4, "readdir"));
  if (!node->is_dir) return PathError("readdir", name, "not a directory");
  std::string prefix = name == "." ? "" : std::string(name) + "/";
  std::vector<DirEntry> out;
  for (const FileEntry& f : files_) {
    if (!f.name.starts_with(prefix)) continue;
    std::string_view rest = f.name.substr(prefix.size());
    size_t slash = rest.find('/');
    DirEntry e{std::string(rest.substr(0, slash)), slash != std::string_view::npos};
    // Paths below one subdirectory are neighbours in files_, so comparing with the last entry is
    // enough here.
    if (!out.empty() && out.back().name == e.name) continue;
    out.push_back(std::move(e));
  }
  // Files sort by full name, so "a.txt" may come before a directory "a" ("a/" > "a.txt");
  // the listing wants base names in byte order.
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const DirEntry& a, const DirEntry& b) { return a.name == b.name; }),
            out.end());
  return out;
}

Result<std::string_view> FS::ReadFile(std::string_view name) const {
  auto node = Open(name);
  if (!node) return node.error();
  if (node->is_dir) return PathError("read", name, "is a directory");
  return node->data;
}

}  // namespace ferlavo::embed
