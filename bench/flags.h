#pragma once

// What the benchmark programs share: a command line read against a table of its flags (the
// same table gives the usage line, so the two cannot drift apart), and the median of a
// program's runs.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferlavo::bench {

// One flag of a command line: its name, its value as the usage line names it ("N", "FILE";
// empty for a switch, which takes none and is handed nullptr) and what it does with it.
struct Flag {
  std::string_view name;
  std::string_view value;
  std::function<void(const char* value)> set;
  // Shown without brackets in the usage line; the program itself checks that it was given.
  bool required = false;

  static Flag Text(std::string_view name, std::string_view value, std::string& to) {
    return {name, value, [&to](const char* v) { to = v; }};
  }
  static Flag Number(std::string_view name, std::string_view value, int& to) {
    return {name, value, [&to](const char* v) { to = std::atoi(v); }};
  }
  static Flag Number(std::string_view name, std::string_view value, int64_t& to) {
    return {name, value, [&to](const char* v) { to = std::atoll(v); }};
  }
  static Flag Number(std::string_view name, std::string_view value, std::optional<int64_t>& to) {
    return {name, value, [&to](const char* v) { to = std::atoll(v); }};
  }
  static Flag Number(std::string_view name, std::string_view value, double& to) {
    return {name, value, [&to](const char* v) { to = std::atof(v); }};
  }
  // A count of runs: at least one, whatever was given.
  static Flag Count(std::string_view name, int& to) {
    return {name, "N", [&to](const char* v) { to = std::max(1, std::atoi(v)); }};
  }
  static Flag Switch(std::string_view name, bool& to) {
    return {name, "", [&to](const char*) { to = true; }};
  }

  Flag Required() && {
    required = true;
    return std::move(*this);
  }
};

// Reads argv[1..] against `flags`, setting each flag as it comes. Stops at the first fault
// and returns it ("unknown argument X", "X needs a value"); where the program has a `help`
// text, -h and --help return that. nullopt when every argument fit.
inline std::optional<std::string> ReadFlags(int argc, char** argv, const std::vector<Flag>& flags,
                                            std::string_view help = {}) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!help.empty() && (arg == "-h" || arg == "--help")) return std::string(help);
    auto flag =
        std::find_if(flags.begin(), flags.end(), [arg](const Flag& f) { return f.name == arg; });
    if (flag == flags.end()) return "unknown argument " + std::string(arg);
    const char* value = nullptr;
    if (!flag->value.empty()) {
      if (i + 1 >= argc) return std::string(arg) + " needs a value";
      value = argv[++i];
    }
    flag->set(value);
  }
  return std::nullopt;
}

// "usage: PROGRAM --db FILE [--runs N] [--fresh]": the flags in the table's order, the
// optional ones in brackets.
inline std::string UsageLine(std::string_view program, const std::vector<Flag>& flags) {
  std::string line = "usage: ";
  line += program;
  for (const Flag& f : flags) {
    line += f.required ? " " : " [";
    line += f.name;
    if (!f.value.empty()) {
      line += ' ';
      line += f.value;
    }
    if (!f.required) line += ']';
  }
  return line;
}

// The middle figure of a program's runs (of an even count, the upper of the middle two).
template <class T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace ferlavo::bench
