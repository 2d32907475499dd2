// Inputs the fuzzers found that broke a property, each kept as a test of its own once
// understood, so that the fault stays fixed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "platform/http/connection_testing.h"

// The replacement below pairs malloc with free throughout; gcc cannot see that through the
// inlined standard headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// The largest single allocation since the last reset, over the whole test binary.
std::atomic<size_t> g_largest{0};

}  // namespace

void* operator new(size_t n) {
  size_t seen = g_largest.load();
  while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace ferlavo::http {
namespace {

// fuzz_connection: a request that announces a huge body and sends two bytes makes the
// connection loop reserve the whole announced length at once (Beast's string body reserves
// Content-Length before any byte arrives). The fuzzer's input announced
// "00000000000000000000000000040118980274290655" bytes, which the address sanitizer refuses
// outright; without it such a length throws and is answered 413, but gigabytes are simply
// reserved, per request. Memory must follow the bytes received. The lengths here stay
// small enough for the sanitizer builds to report rather than abort.
TEST(FuzzFindingsTest, AnnouncedBodyLengthIsNotReservedUpFront) {
  const char* lengths[] = {"3000000000", "200000000"};
  for (const char* length : lengths) {
    SCOPED_TRACE(length);
    std::string input =
        std::string("POST /api/v1/exercises HTTP/1.1\r\nHost: h\r\nContent-Length: ") + length +
        "\r\n\r\n{}";
    // No body limit, so that the reservation itself is what is watched.
    auto limit = [](const Request&) { return std::numeric_limits<uint64_t>::max(); };
    ConnectionConfig config;
    config.handler = [](Request&, ResponseWriter& w) { w.Write("x"); };
    config.body_limit = limit;
    g_largest = 0;
    ServeBytes(input, config);
    EXPECT_LT(g_largest.load(), size_t{1} << 24) << "bytes reserved for a body of two bytes";
  }
}

}  // namespace
}  // namespace ferlavo::http
