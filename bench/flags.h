#pragma once

// What the benchmark programs share: a command line read against a table of its flags, and
// the median of a program's runs.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferlavo::bench {

// One flag of a command line: its name and what it does with its value. A switch takes no
// value and is handed nullptr.
struct Flag {
  std::string_view name;
  bool takes_value = true;
  std::function<void(const char* value)> set;

  static Flag Text(std::string_view name, std::string& to) {
    return {name, true, [&to](const char* v) { to = v; }};
  }
  static Flag Number(std::string_view name, int& to) {
    return {name, true, [&to](const char* v) { to = std::atoi(v); }};
  }
  static Flag Number(std::string_view name, int64_t& to) {
    return {name, true, [&to](const char* v) { to = std::atoll(v); }};
  }
  static Flag Number(std::string_view name, std::optional<int64_t>& to) {
    return {name, true, [&to](const char* v) { to = std::atoll(v); }};
  }
  static Flag Number(std::string_view name, double& to) {
    return {name, true, [&to](const char* v) { to = std::atof(v); }};
  }
  // A count of runs: at least one, whatever was given.
  static Flag Count(std::string_view name, int& to) {
    return {name, true, [&to](const char* v) { to = std::max(1, std::atoi(v)); }};
  }
  static Flag Switch(std::string_view name, bool& to) {
    return {name, false, [&to](const char*) { to = true; }};
  }
};

// Reads argv[1..] against `flags`, setting each flag as it comes. Stops at the first fault
// and returns it ("unknown argument X", "X needs a value"); nullopt when every argument fit.
inline std::optional<std::string> ReadFlags(int argc, char** argv, const std::vector<Flag>& flags) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto flag =
        std::find_if(flags.begin(), flags.end(), [arg](const Flag& f) { return f.name == arg; });
    if (flag == flags.end()) return "unknown argument " + std::string(arg);
    const char* value = nullptr;
    if (flag->takes_value) {
      if (i + 1 >= argc) return std::string(arg) + " needs a value";
      value = argv[++i];
    }
    flag->set(value);
  }
  return std::nullopt;
}

// The middle figure of a program's runs (of an even count, the upper of the middle two).
template <class T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace ferlavo::bench
