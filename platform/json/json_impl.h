#pragma once

// Templates behind json.h: they walk a record's `Fields` to write it, and map a parsed
// value tree onto its fields. The parser itself lives in json.cpp.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/errors/error.h"
#include "platform/text/text.h"
#include "platform/time/time.h"

namespace ferlavo::json {

class Writer;

namespace detail {

// One parsed JSON value. Strings and member names hold valid UTF-8; numbers keep their
// literal text so that each field type converts it exactly. Nesting is bounded by the
// parser, so the recursive members stay shallow.
struct Value {
  enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;                // number literal or string content
  std::vector<Value> elements;     // array elements, or object member values
  std::vector<std::string> names;  // object member names, parallel to `elements`
};

// Parses the first JSON value of `body`; whatever follows it is not examined.
Result<Value> Parse(std::string_view body);

// Literal conversions that the templates share.
Status ParseDouble(std::string_view literal, double& out);
Status ParseTime(std::string_view text, ferlavo::Time& out);
Error TypeMismatch(const Value& v, std::string_view expected);

// Lets the record concept ask whether T::Fields accepts a visitor, without running it.
struct FieldProbe {
  template <class X>
  void operator()(std::string_view, X&, unsigned = kNone) {}
};

template <class T>
concept Record = requires(FieldProbe& v, std::remove_cv_t<T>& r) {
  std::remove_cv_t<T>::Fields(v, r);
};

template <class T>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class X, class A>
struct IsVector<std::vector<X, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class X, class C, class A>
struct IsStringMap<std::map<std::string, X, C, A>> : std::true_type {};

template <class T>
bool IsEmptyField(const T& x) {
  if constexpr (IsOptional<T>::value) {
    return !x.has_value();
  } else if constexpr (IsVector<T>::value) {
    return x.empty();
  } else {
    return false;  // only optionals and lists count as empty
  }
}

// ---- Writing ----

template <class T>
void WriteValue(Writer& w, const T& v);

struct FieldWriter {
  Writer& w;
  template <class X>
  void operator()(std::string_view name, const X& x, unsigned flags = kNone) {
    if ((flags & kOmitEmpty) && IsEmptyField(x)) return;
    w.Key(name);
    WriteValue(w, x);
  }
};

template <class T>
void WriteValue(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(static_cast<int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(sizeof(T) < sizeof(int64_t), "unsigned 64-bit values are not written");
    w.Int(static_cast<int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.String(std::string_view(v));
  } else if constexpr (std::is_same_v<T, ferlavo::Time>) {
    w.Time(v);
  } else if constexpr (std::is_same_v<T, Ignored>) {
    w.Null();
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) {
      WriteValue(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& e : v) WriteValue(w, e);
    w.EndArray();
  } else if constexpr (IsStringMap<T>::value) {
    // std::map keeps its keys sorted, which is the order maps are written in.
    w.BeginObject();
    for (const auto& [key, value] : v) {
      w.Key(key);
      WriteValue(w, value);
    }
    w.EndObject();
  } else if constexpr (Record<T>) {
    w.BeginObject();
    FieldWriter fw{w};
    T::Fields(fw, v);
    w.EndObject();
  } else {
    static_assert(sizeof(T) == 0, "type cannot be rendered as JSON");
  }
}

// ---- Reading ----

template <class T>
Status DecodeValue(const Value& v, T& dst);

// First walk over a record's fields: which field does member `key` set? An exact name
// wins over the first name that differs only in ASCII case.
struct FieldMatcher {
  std::string_view key;
  int index = 0;
  int exact = -1;
  int folded = -1;
  template <class X>
  void operator()(std::string_view name, X&, unsigned = kNone) {
    if (exact < 0 && name == key) {
      exact = index;
    } else if (folded < 0 && text::EqualFoldASCII(name, key)) {
      folded = index;
    }
    ++index;
  }
  int match() const { return exact >= 0 ? exact : folded; }
};

// Second walk: decode the member into the field found by the first.
struct FieldSetter {
  int target;
  const Value& value;
  int index = 0;
  Status status;
  template <class X>
  void operator()(std::string_view name, X& x, unsigned = kNone) {
    if (index++ != target) return;
    status = DecodeValue(value, x);
    if (!status) status = Error::Wrap("Feld \"" + std::string(name) + "\"", status.error());
  }
};

template <class T>
Status DecodeInteger(const Value& v, T& dst) {
  if (v.kind != Value::Kind::kNumber) return TypeMismatch(v, "ganze Zahl");
  // The JSON grammar has been checked already; from_chars refuses fractions and
  // exponents by stopping early, and out-of-range values by its error code.
  const char* first = v.text.data();
  const char* last = first + v.text.size();
  T n{};
  auto [ptr, ec] = std::from_chars(first, last, n);
  if (ec == std::errc::result_out_of_range) {
    return Error("JSON: Zahl " + v.text + " außerhalb des Wertebereichs");
  }
  if (ec != std::errc() || ptr != last) {
    return Error("JSON: " + v.text + " ist keine ganze Zahl");
  }
  dst = n;
  return Ok();
}

template <class T>
Status DecodeValue(const Value& v, T& dst) {
  using Kind = Value::Kind;
  if constexpr (IsOptional<T>::value) {
    if (v.kind == Kind::kNull) {
      dst.reset();
      return Ok();
    }
    if (!dst.has_value()) dst.emplace();
    return DecodeValue(v, *dst);
  } else if constexpr (IsVector<T>::value) {
    if (v.kind == Kind::kNull) {
      dst.clear();
      return Ok();
    }
    if (v.kind != Kind::kArray) return TypeMismatch(v, "Liste");
    T items;
    items.reserve(v.elements.size());
    for (const Value& e : v.elements) {
      typename T::value_type item{};
      if (Status s = DecodeValue(e, item); !s) return s;
      items.push_back(std::move(item));
    }
    dst = std::move(items);
    return Ok();
  } else if constexpr (std::is_same_v<T, Ignored>) {
    return Ok();
  } else {
    // Null leaves every other kind of field as it is.
    if (v.kind == Kind::kNull) return Ok();
    if constexpr (std::is_same_v<T, bool>) {
      if (v.kind != Kind::kBool) return TypeMismatch(v, "Wahrheitswert");
      dst = v.boolean;
      return Ok();
    } else if constexpr (std::is_integral_v<T>) {
      return DecodeInteger(v, dst);
    } else if constexpr (std::is_same_v<T, double>) {
      if (v.kind != Kind::kNumber) return TypeMismatch(v, "Zahl");
      return ParseDouble(v.text, dst);
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (v.kind != Kind::kString) return TypeMismatch(v, "Text");
      dst = v.text;
      return Ok();
    } else if constexpr (std::is_same_v<T, ferlavo::Time>) {
      if (v.kind != Kind::kString) return TypeMismatch(v, "Zeit");
      return ParseTime(v.text, dst);
    } else if constexpr (Record<T>) {
      if (v.kind != Kind::kObject) return TypeMismatch(v, "Objekt");
      for (size_t i = 0; i < v.elements.size(); ++i) {
        FieldMatcher m{v.names[i]};
        T::Fields(m, dst);
        if (m.match() < 0) return Error("JSON: unbekanntes Feld \"" + v.names[i] + "\"");
        FieldSetter s{m.match(), v.elements[i], 0, Ok()};
        T::Fields(s, dst);
        if (!s.status) return s.status;
      }
      return Ok();
    } else {
      static_assert(sizeof(T) == 0, "type cannot be read from JSON");
    }
  }
}

}  // namespace detail

template <class T>
std::optional<std::string> Render(const T& value) {
  Writer w;
  detail::WriteValue(w, value);
  if (!w.ok()) return std::nullopt;
  return std::move(w.str());
}

template <class T>
Status Decode(std::string_view body, T& dst) {
  Result<detail::Value> root = detail::Parse(body);
  if (!root) return root.error();
  return detail::DecodeValue(*root, dst);
}

}  // namespace ferlavo::json
