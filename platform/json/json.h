#pragma once

// Strict JSON reading into request records and exact JSON writing of answer records.
//
// A record lists its members once, in field order, in a static template `Fields`:
//
//   struct Exercise {
//     int64_t ID = 0;
//     std::optional<Time> DeletedAt;
//     template <class V, class Self>
//     static void Fields(V& v, Self& r) {
//       v("id", r.ID);
//       v("deleted_at", r.DeletedAt, json::kOmitEmpty);
//     }
//   };
//
// Field types: int64_t, double, bool, std::string, ferlavo::Time, std::optional<X>,
// std::vector<X>, nested records, and json::Ignored (below). kOmitEmpty leaves an absent
// optional, or an empty vector, out of the rendered object; other fields are always written.
// For rendering only, std::map<std::string, X> writes an object with its names sorted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"
#include "platform/time/time.h"

namespace ferlavo::json {

enum FieldFlags : unsigned { kNone = 0, kOmitEmpty = 1 };

// A member whose value, whatever it is, is read past: a document may carry a part that
// another reader of it uses (the browser's settings in an export). Written as null.
struct Ignored {};

// Appends JSON text to a string: HTML escaping on, shortest round-trip numbers, RFC 3339
// times. ok() turns false when a value cannot be rendered (NaN, infinity, a year outside
// 0..9999); the text is then not to be used.
class Writer {
 public:
  void Null();
  void Bool(bool b);
  void Int(int64_t n);
  void Double(double d);
  void String(std::string_view s);
  void Time(const ferlavo::Time& t);
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);

  bool ok() const { return ok_; }
  std::string& str() { return out_; }

 private:
  void Separate();
  void Open(char bracket);  // a container begins: no member written yet
  void Close(char bracket);
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool after_key_ = false;
  bool ok_ = true;
};

// Renders a value (a record, a list, a scalar) as JSON text without a trailing newline,
// or nullopt when it cannot be rendered.
template <class T>
std::optional<std::string> Render(const T& value);

// Reads exactly one JSON value from `body` into the record `dst`, strictly: unknown
// members fail, wrong types fail, integers refuse fractions, exponents and out-of-range
// numbers. Member names match exactly first, else without regard to ASCII case; the later
// of two equal members counts; null leaves a plain field as it is and resets an optional
// (or a list) to absent (empty); a body that is null succeeds. Text after the first value
// is ignored; invalid UTF-8 in strings becomes U+FFFD per bad byte, and so does an escaped
// UTF-16 surrogate without its partner. A time reads from RFC 3339 text. Never recurses
// deeper than a fixed limit, whatever the input.
template <class T>
Status Decode(std::string_view body, T& dst);

// The events of one JSON value in document order, for a reader that builds its own compact
// records instead of a tree: memory then follows the records, not the text. Strings and member
// names arrive whole, with invalid UTF-8 and escaped lone surrogates as U+FFFD exactly as
// Decode reads them; numbers as their literal text, grammar-checked. An error returned by an
// event ends the reading with that error.
class Events {
 public:
  virtual ~Events() = default;
  virtual Status ObjectBegin() = 0;
  virtual Status ObjectEnd() = 0;
  virtual Status ArrayBegin() = 0;
  virtual Status ArrayEnd() = 0;
  virtual Status Key(std::string&& name) = 0;
  virtual Status String(std::string&& text) = 0;
  virtual Status Number(std::string_view literal) = 0;
  virtual Status Bool(bool b) = 0;
  virtual Status Null() = 0;
};

// Reads the first JSON value of `body` into `out` as events, with Decode's grammar and depth
// limit; the text after the value is not examined. A body that is not well-formed fails with
// the parser's error after the events before the fault.
Status Read(std::string_view body, Events& out);

// The text of member "note" when `body` starts with a well-formed JSON object in which it
// is a string; names match as in Decode, other members are ignored, and a later "note"
// that is not a string leaves an earlier one standing. "" in every other case (empty or
// malformed body, not an object, note missing, null or not a string). Never fails.
std::string DecodeNoteLenient(std::string_view body);

}  // namespace ferlavo::json

#include "platform/json/json_impl.h"  // IWYU pragma: export
