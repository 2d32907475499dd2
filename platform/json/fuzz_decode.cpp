// libFuzzer entry for the JSON reader: arbitrary bytes must never crash, hang or recurse
// without bound, and whatever decodes must render and read back to the same text.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

namespace {

using ferlavo::Time;
namespace json = ferlavo::json;

struct Leaf {
  int64_t ID = 0;
  std::optional<Time> At;
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("id", r.ID);
    v("at", r.At, json::kOmitEmpty);
  }
};

struct Everything {
  int64_t Int = 0;
  double Double = 0;
  bool Bool = false;
  std::string Text;
  Time At;
  std::optional<double> MaybeDouble;
  std::optional<int64_t> MaybeInt;
  std::optional<std::string> MaybeText;
  std::vector<int64_t> Ints;
  std::vector<std::string> Texts;
  Leaf One;
  std::optional<Leaf> MaybeOne;
  std::vector<Leaf> Many;
  template <class V, class Self>
  static void Fields(V& v, Self& r) {
    v("int", r.Int);
    v("double", r.Double);
    v("bool", r.Bool);
    v("text", r.Text);
    v("at", r.At);
    v("maybe_double", r.MaybeDouble);
    v("maybe_int", r.MaybeInt, json::kOmitEmpty);
    v("maybe_text", r.MaybeText);
    v("ints", r.Ints);
    v("texts", r.Texts, json::kOmitEmpty);
    v("one", r.One);
    v("maybe_one", r.MaybeOne);
    v("many", r.Many);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)json::DecodeNoteLenient(body);

  Everything e;
  if (!json::Decode(body, e)) return 0;
  std::optional<std::string> text = json::Render(e);
  if (!text) return 0;  // e.g. a time beyond year 9999 that read back from the body
  Everything again;
  if (!json::Decode(*text, again)) __builtin_trap();
  if (json::Render(again) != text) __builtin_trap();
  return 0;
}
