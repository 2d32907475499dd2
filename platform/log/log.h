#pragma once

// The process log: standard error, one line per message, prefixed with the local date and
// time ("2025/04/07 18:30:05 "). Each line is written whole, from any thread.

#include <string>
#include <string_view>

namespace ferlavo::log {

void Print(std::string_view message);

// Writes the line, then ends the process at once with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

// The line as Print would write it, for the given Unix time (tests).
std::string Format(long long unix_seconds, std::string_view message);

}  // namespace ferlavo::log
