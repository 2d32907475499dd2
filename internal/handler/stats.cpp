#include <string>

#include "internal/handler/handler.h"

namespace ferlavo::handler {

using store::CachedAnswer;
using store::ReadTag;
using Answer = std::shared_ptr<const CachedAnswer>;

namespace {

// YYYY-MM-DD, digits where they belong.
bool IsDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

void Handler::handleGetLastLog(http::Request& r, http::ResponseWriter& w) {
  auto exerciseID = requireID(r, w, "id", "Ungültige ID");
  if (!exerciseID) return;
  serveCached(w, ReadTag::Exercise(*exerciseID), "last", [&](http::ResponseWriter& w) -> Answer {
    return readAnswer(w, store_.GetLastLog(*exerciseID), "Fehler beim Laden des letzten Logs",
                      "Noch kein Log für diese Übung");
  });
}

void Handler::handleGetExerciseHistory(http::Request& r, http::ResponseWriter& w) {
  auto exerciseID = requireID(r, w, "id", "Ungültige ID");
  if (!exerciseID) return;
  int64_t limit = queryInt(r, "limit", 30);
  serveCached(w, ReadTag::Exercise(*exerciseID), "history/" + std::to_string(limit),
              [&](http::ResponseWriter& w) -> Answer {
                return readAnswer(w, store_.GetExerciseHistory(*exerciseID, limit),
                                  "Fehler beim Laden der Übungshistorie");
              });
}

void Handler::handleGetStatsOverview(http::Request&, http::ResponseWriter& w) {
  serveCached(w, ReadTag::Overview(), "", [&](http::ResponseWriter& w) -> Answer {
    return readAnswer(w, store_.GetStatsOverview(), "Fehler beim Laden der Statistiken");
  });
}

// Leaves warm-ups out of everything but the count of sets; answers for an exercise that was
// deleted (its logs stay) and, like the history, for an id without logs.
// `from` (YYYY-MM-DD) keeps the points to the sessions since that UTC day, so that the page
// gets what its chart shows first; anything else gives all points.
void Handler::handleGetExerciseProgress(http::Request& r, http::ResponseWriter& w) {
  auto exerciseID = requireID(r, w, "id", "Ungültige ID");
  if (!exerciseID) return;
  std::string from = queryString(r, "from");
  if (!IsDay(from)) from.clear();
  serveCached(w, ReadTag::Exercise(*exerciseID), "progress/" + from,
              [&](http::ResponseWriter& w) -> Answer {
                return readAnswer(w, store_.GetExerciseProgress(*exerciseID, from),
                                  "Fehler beim Laden des Fortschritts");
              });
}

}  // namespace ferlavo::handler
