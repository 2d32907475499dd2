// Fuzz entry for the Range header parser: whatever the header, the parser must not crash,
// and every range it accepts must lie inside the content and be non-empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/fileserver/range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the content size, so sizes around the ranges get hit.
  uint64_t content_size = static_cast<uint64_t>(data[0]) << 8 | data[1];
  std::string_view header(reinterpret_cast<const char*>(data + 2), size - 2);
  ferlavo::fileserver::RangeSpec spec = ferlavo::fileserver::ParseRange(header, content_size);
  if (spec.outcome != ferlavo::fileserver::RangeSpec::kOk && !spec.ranges.empty()) std::abort();
  for (const auto& r : spec.ranges) {
    if (r.length == 0 || r.start >= content_size || r.length > content_size - r.start) {
      std::abort();
    }
  }
  return 0;
}

#ifdef FERLAVO_FUZZ_REPLAY
// Without libFuzzer: run each file named on the command line through the entry once.
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  return 0;
}
#endif
