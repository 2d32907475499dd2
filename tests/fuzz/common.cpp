/*
 * Reports broken properties for the fuzz targets, through a replaceable hook that by default
 * prints to stderr and aborts, and lists those targets by name.
 */
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/targets.h"

namespace ferlavo::fuzz {

namespace {

void AbortHook(const char* target, const std::string& what) {
  std::fprintf(stderr, "fuzz %s: property broken: %s\n", target, what.c_str());
  std::abort();
}

FailHook g_hook = AbortHook;

}  // namespace

// A null hook restores the aborting one, so Fail has a function to call.
void SetFailHook(FailHook hook) { g_hook = hook ? hook : AbortHook; }

// Comes back if the hook does, so a target that can't go on must return by itself.
void Fail(const char* target, const std::string& what) { g_hook(target, what); }

std::string Quote(std::string_view input) {
  std::string out = "\"";
  for (unsigned char c : input) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // Octal, so that a following hex digit cannot join the escape.
      out += '\\';
      // Three digits each time, as an octal escape ends after three: byte 0x9f becomes \237.
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    }
  }
  return out + "\"";
}

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"fuzz_records", Records},   {"fuzz_router", Router},         {"fuzz_ids", Ids},
      {"fuzz_datetime", DateTime}, {"fuzz_connection", Connection},
  };
  return targets;
}

}  // namespace ferlavo::fuzz
