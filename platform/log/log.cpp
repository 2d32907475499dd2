/*
 * Builds a line stamped with local time and writes it straight to standard error, bypassing stdio
 * buffers; the fatal path logs the same way before ending the process.
 */
#include "platform/log/log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace ferlavo::log {

std::string Format(long long unix_seconds, std::string_view message) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char prefix[32];
  int n = std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line(prefix, n);
  line.append(message);
  // A message that already ends its line gets no second newline.
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

void Print(std::string_view message) {
  std::string line = Format(static_cast<long long>(std::time(nullptr)), message);
  // One write per line keeps lines of concurrent requests apart.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // A write may take only part of the line, so the rest is retried; an error drops it.
    ssize_t w = ::write(STDERR_FILENO, p, left);
    if (w <= 0) return;
    p += w;
    left -= static_cast<size_t>(w);
  }
}

void Fatal(std::string_view message) {
  Print(message);
  std::_Exit(1);
}

}  // namespace ferlavo::log
