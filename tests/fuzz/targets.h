#pragma once

// The fuzz targets of the system's input surfaces. Each takes one input of any bytes and
// checks properties that must hold for every input; a broken property calls Fail. The same
// functions run under libFuzzer (one executable per target, see entry.cpp) and, with the
// committed corpus, in the regular test suite.

#include <string>
#include <string_view>
#include <vector>

namespace ferlavo::fuzz {

// decodeJSON into every request record, Validate, and the render/read-back round trip.
void Records(std::string_view input);
// Router matching, path cleaning and the 301 answers, against a plain segment matcher.
void Router(std::string_view input);
// parseInt64, pathID and queryInt against std::from_chars and a form-encoded query.
void Ids(std::string_view input);
// ParseDateTime on raw text and on generated date-times checked against timegm.
void DateTime(std::string_view input);
// The connection loop over an in-memory stream with the server's limits, in front of the
// real router, API and a store on an emptied temporary database.
void Connection(std::string_view input);

struct Target {
  const char* name;  // the executable and corpus directory name
  void (*run)(std::string_view);
};
const std::vector<Target>& Targets();

// What a broken property does. The default prints the target and the property and aborts,
// which libFuzzer reports as a crash with the input saved.
using FailHook = void (*)(const char* target, const std::string& what);
void SetFailHook(FailHook hook);
void Fail(const char* target, const std::string& what);

// The input as a C string literal, for failure messages and regression tests.
std::string Quote(std::string_view input);

}  // namespace ferlavo::fuzz
