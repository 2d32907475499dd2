#pragma once

// A read-only file tree compiled into the program (see cmake/embed.cmake). Names are
// relative and slash-separated; directories exist implicitly as the prefixes of file names.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace ferlavo::embed {

struct FileEntry {
  std::string_view name;  // relative path, e.g. "assets/app.js"
  std::string_view data;
};

struct DirEntry {
  std::string name;  // the base name
  bool is_dir = false;
};

struct Node {
  std::string name;  // the base name ("." for the root)
  bool is_dir = false;
  std::string_view data;  // file content; empty for a directory
};

class FS {
 public:
  // `files` must outlive the tree; they need not be sorted.
  explicit FS(std::span<const FileEntry> files);

  // Valid names: "." or slash-separated segments, none empty, "." or "..", no leading or
  // trailing slash.
  static bool ValidPath(std::string_view name);

  // Opens a file or a directory. Errors: "open NAME: invalid argument" for an invalid
  // name, "open NAME: file does not exist" for a name the tree does not hold.
  Result<Node> Open(std::string_view name) const;

  // The entries of a directory in ascending byte order of their names.
  Result<std::vector<DirEntry>> ReadDir(std::string_view name) const;

  // The content of a file.
  Result<std::string_view> ReadFile(std::string_view name) const;

  const std::vector<FileEntry>& Files() const { return files_; }

 private:
  std::vector<FileEntry> files_;  // sorted by name
};

// The compiled-in trees.
const FS& MigrationsFS();
const FS& StaticFS();

}  // namespace ferlavo::embed
