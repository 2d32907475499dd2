// decodeJSON into each request record. Whatever decodes must render and read back to the
// same text, must be valid UTF-8, and whatever then passes Validate must satisfy the
// database's CHECK constraints, so that a validated request never turns into a 500.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/handler/handler.h"
#include "internal/model/exchange.h"
#include "internal/model/exercise.h"
#include "internal/model/import.h"
#include "internal/model/session_log.h"
#include "internal/model/training_set.h"
#include "internal/model/validation.h"
#include "platform/json/json.h"
#include "tests/fuzz/targets.h"

namespace ferlavo::fuzz {

namespace {

constexpr const char* kTarget = "fuzz_records";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUTF8(std::string_view s, std::vector<uint32_t>* cps = nullptr) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c, n = 1;
    } else if ((c & 0xe0) == 0xc0) {
      cp = c & 0x1f, n = 2;
    } else if ((c & 0xf0) == 0xe0) {
      cp = c & 0x0f, n = 3;
    } else if ((c & 0xf8) == 0xf0) {
      cp = c & 0x07, n = 4;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xc0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    if (cps) cps->push_back(cp);
    i += n;
  }
  return true;
}

// The Unicode White_Space property, listed out.
bool WhiteSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
         cp == 0x205f || cp == 0x3000;
}

// A name as the name CHECK of the tables sees it (1..100 characters), and trimmed.
void CheckName(const char* record, const std::string& name) {
  std::vector<uint32_t> cps;
  if (!ValidUTF8(name, &cps)) return Fail(kTarget, std::string(record) + ": name not UTF-8");
  if (cps.empty() || cps.size() > 100) {
    return Fail(kTarget, std::string(record) + ": validated name of " + std::to_string(cps.size()) +
                             " characters");
  }
  if (WhiteSpace(cps.front()) || WhiteSpace(cps.back())) {
    Fail(kTarget, std::string(record) + ": validated name not trimmed: " + Quote(name));
  }
  // SQLite's length() stops at a NUL: the CHECK would fail and the request end in a 500.
  for (uint32_t cp : cps) {
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) {
      return Fail(kTarget, std::string(record) + ": validated name with a control character");
    }
  }
}

bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Decodes `body` into T as a handler does; on success renders it, reads the text back and
// renders again, which must give the same text. Returns the decoded record.
template <class T>
std::optional<T> DecodeRoundTrip(const char* record, std::string_view body) {
  http::Request r;
  r.body = std::string(body);
  T req;
  if (!handler::decodeJSON(r, req)) return std::nullopt;
  std::optional<std::string> text = json::Render(req);
  if (!text) {
    Fail(kTarget, std::string(record) + ": decoded record cannot be rendered");
    return std::nullopt;
  }
  if (!ValidUTF8(*text)) Fail(kTarget, std::string(record) + ": rendering not UTF-8");
  T again;
  if (!json::Decode(*text, again)) {
    Fail(kTarget, std::string(record) + ": own rendering does not decode: " + *text);
    return std::nullopt;
  }
  if (json::Render(again) != text) {
    Fail(kTarget, std::string(record) + ": read-back renders differently: " + *text);
  }
  return req;
}

void Exercise(std::string_view body) {
  auto req = DecodeRoundTrip<model::CreateExerciseRequest>("CreateExerciseRequest", body);
  if (!req || !req->Validate()) return;
  CheckName("CreateExerciseRequest", req->Name);
  if (!model::ValidMuscleGroup(req->MuscleGroup)) {
    Fail(kTarget, "CreateExerciseRequest: muscle group passed: " + Quote(req->MuscleGroup));
  }
  // The table wants > 0, and the answer must render, so it must be finite too.
  if (!req->WeightStepKg || !(*req->WeightStepKg > 0) || !std::isfinite(*req->WeightStepKg)) {
    Fail(kTarget, "CreateExerciseRequest: weight step passed validation: " +
                      (req->WeightStepKg ? std::to_string(*req->WeightStepKg) : "absent"));
  }
  if (!json::Render(*req)) Fail(kTarget, "CreateExerciseRequest: validated, not renderable");
}

template <class T>
void Set(const char* record, std::string_view body) {
  auto req = DecodeRoundTrip<T>(record, body);
  if (!req || !req->Validate()) return;
  CheckName(record, req->Name);
  if (req->ExerciseIDs.empty()) Fail(kTarget, std::string(record) + ": no exercises passed");
}

void Session(std::string_view body) {
  (void)DecodeRoundTrip<model::CreateSessionRequest>("CreateSessionRequest", body);
}

void CreateLog(std::string_view body) {
  auto req = DecodeRoundTrip<model::CreateLogRequest>("CreateLogRequest", body);
  if (!req || !req->Validate()) return;
  if (req->SetNumber < 1 || !InRange(req->WeightKg, 0, 999) || req->Reps < 0 || req->Reps > 999) {
    Fail(kTarget, "CreateLogRequest: out of the table's range yet valid");
  }
  if (!ValidUTF8(req->Note)) Fail(kTarget, "CreateLogRequest: note not UTF-8");
}

void UpdateLog(std::string_view body) {
  auto req = DecodeRoundTrip<model::UpdateLogRequest>("UpdateLogRequest", body);
  if (!req || !req->Validate()) return;
  if ((req->WeightKg && !InRange(*req->WeightKg, 0, 999)) ||
      (req->Reps && (*req->Reps < 0 || *req->Reps > 999))) {
    Fail(kTarget, "UpdateLogRequest: out of the table's range yet valid");
  }
}

// The end request reads its note leniently; where the strict reading of the same object
// succeeds, both must give the same note.
void EndSession(std::string_view body) {
  std::string lenient = json::DecodeNoteLenient(body);
  if (!ValidUTF8(lenient)) Fail(kTarget, "DecodeNoteLenient: note not UTF-8");
  model::EndSessionRequest strict;
  if (!json::Decode(body, strict)) return;
  size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{') return;
  if (strict.Note != lenient) {
    Fail(kTarget, "end note: strict " + Quote(strict.Note) + " but lenient " + Quote(lenient));
  }
}

}  // namespace

// The import's own reader gives the record decoder's verdict; what it reads and validates has
// names the tables take.
void Import(std::string_view body) {
  model::ExchangeDocument strict;
  const bool decoded = bool(json::Decode(body, strict));
  auto doc = model::ImportDocument::Read(body);
  if (bool(doc) != decoded) Fail(kTarget, "ImportDocument::Read disagrees with json::Decode");
  if (!doc) return;
  auto valid = std::move(*doc).Validate();
  if (!valid) return;
  for (const auto& e : valid->Exercises) CheckName("ImportDocument exercise", e.Name);
  for (const auto& s : valid->Sets) CheckName("ImportDocument set", s.Name);
}

void Records(std::string_view input) {
  Exercise(input);
  Import(input);
  Set<model::CreateSetRequest>("CreateSetRequest", input);
  Set<model::UpdateSetRequest>("UpdateSetRequest", input);
  Session(input);
  CreateLog(input);
  UpdateLog(input);
  EndSession(input);
}

}  // namespace ferlavo::fuzz
