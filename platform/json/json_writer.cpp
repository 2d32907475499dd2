// The writing half: JSON text for answers, byte for byte as clients expect it.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/json.h"
#include "platform/text/text.h"
#include "platform/time/time.h"

namespace ferlavo::json {

// Places commas for keys and values alike, since Key reaches it through String. A value right
// after a key only uses up after_key_, because the colon already separates them. Otherwise the
// innermost entry of first_ decides: writing 1 and 2 into an array clears the flag at 1 and puts a
// comma before 2. At top level nothing is added.
void Writer::Separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

void Writer::Null() {
  Separate();
  out_ += "null";
}

void Writer::Bool(bool b) {
  Separate();
  out_ += b ? "true" : "false";
}

void Writer::Int(int64_t n) {
  Separate();
  char buf[24];
  // The longest int64_t text, "-9223372036854775808", has 20 characters, so it fits the buffer.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, end);
}

void Writer::Double(double d) {
  Separate();
  if (!std::isfinite(d)) {
    // The null keeps the text well-formed, while ok_ stays false from here on and makes Render
    // return nullopt.
    ok_ = false;
    out_ += "null";
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e+20"; laid out below as
  // plain decimals for 1e-6 <= |d| < 1e21 and as exponent form outside.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over first.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
  // The sign is taken from the text, not by comparing d with 0, so negative zero comes out as
  // "-0".
  if (mantissa.starts_with('-')) {
    out_ += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  double a = std::fabs(d);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    out_ += digits[0];
    if (digits.size() > 1) {
      out_ += '.';
      out_.append(digits, 1);
    }
    // The exponent is written again without zero padding: to_chars gives "1e-07", the result is
    // "1e-7".
    out_ += exp < 0 ? "e-" : "e+";
    out_ += std::to_string(exp < 0 ? -exp : exp);
    return;
  }
  // The value is digits with a point after the first one, times 10^exp. Digits "123" with exp -3
  // give "0.00123", "12" with exp 3 gives "1200", and "125" with exp 1 gives "12.5".
  int n = static_cast<int>(digits.size());
  if (exp < 0) {
    out_ += "0.";
    out_.append(static_cast<size_t>(-exp - 1), '0');
    out_ += digits;
  } else if (exp >= n - 1) {
    out_ += digits;
    out_.append(static_cast<size_t>(exp - (n - 1)), '0');
  } else {
    out_.append(digits, 0, static_cast<size_t>(exp) + 1);
    out_ += '.';
    out_.append(digits, static_cast<size_t>(exp) + 1);
  }
}

void Writer::String(std::string_view s) {
  Separate();
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Runs of plain printable ASCII go out in one append.
    size_t run = i;
    while (run < s.size()) {
      unsigned char r = static_cast<unsigned char>(s[run]);
      if (r < 0x20 || r >= 0x80 || r == '"' || r == '\\' || r == '<' || r == '>' || r == '&') break;
      ++run;
    }
    if (run > i) {
      out_.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          // HTML escaping, so that an answer is safe to embed in a page.
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out_ += "\\u00";
            out_ += kHex[c >> 4];
            out_ += kHex[c & 0xF];
          } else {
            out_ += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t n = text::DecodeUTF8(s.substr(i)).len;
    if (n == 0) {
      // Only one byte is consumed, so decoding resumes at the very next byte and valid text after
      // a bad byte survives.
      out_ += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    // U+2028 and U+2029 end lines in JavaScript source.
    if (seq == "\xE2\x80\xA8") {
      out_ += "\\u2028";
    } else if (seq == "\xE2\x80\xA9") {
      out_ += "\\u2029";
    } else {
      out_ += seq;
    }
    i += n;
  }
  out_ += '"';
}

void Writer::Time(const ferlavo::Time& t) {
  std::string text = FormatRFC3339(t);
  if (text.empty()) {
    ok_ = false;
    // Null runs Separate itself, so nothing may be separated before this point.
    Null();
    return;
  }
  String(text);
}

void Writer::Open(char bracket) {
  // This must precede the push: the comma belongs to the enclosing container, not to the new one.
  Separate();
  out_ += bracket;
  first_.push_back(true);
}

// Needs a matching Open, as pop_back on an empty vector is undefined. The enclosing container's
// flag was cleared when this one opened, so its next member gets a comma.
void Writer::Close(char bracket) {
  out_ += bracket;
  first_.pop_back();
}

void Writer::BeginObject() { Open('{'); }
void Writer::EndObject() { Close('}'); }
void Writer::BeginArray() { Open('['); }
void Writer::EndArray() { Close(']'); }

void Writer::Key(std::string_view key) {
  String(key);
  out_ += ':';
  // Set last, because String calls Separate, which would clear it again.
  after_key_ = true;
}

}  // namespace ferlavo::json
