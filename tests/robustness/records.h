#pragma once

// What the tests remember of the writes the server acknowledged, and reading the same back.

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "tests/robustness/client.h"

namespace ferlavo::robustness {

// One logged set as the client sent it.
struct LoggedSet {
  int64_t exercise_id = 0;
  int64_t set_number = 0;
  double weight_kg = 0;
  int64_t reps = 0;
  std::string note;

  bool operator==(const LoggedSet&) const = default;
  std::string Body() const { return LogBody(exercise_id, set_number, weight_kg, reps, note); }
};

inline std::string Describe(const LoggedSet& s) {
  return "exercise " + std::to_string(s.exercise_id) + " set " + std::to_string(s.set_number) +
         " " + std::to_string(s.weight_kg) + " kg x " + std::to_string(s.reps) + " \"" + s.note +
         "\"";
}

// The logs of a session answer (GET /api/v1/sessions/{id}) by id; a missing "logs" key
// means none. Returns false when the answer is not a session.
inline bool ReadLogs(const boost::json::value& session, std::map<int64_t, LoggedSet>& out) {
  out.clear();
  if (!session.is_object()) return false;
  const boost::json::object& o = session.as_object();
  if (!o.contains("id")) return false;
  if (!o.contains("logs")) return true;
  if (!o.at("logs").is_array()) return false;
  for (const boost::json::value& l : o.at("logs").as_array()) {
    const boost::json::object& lo = l.as_object();
    LoggedSet s;
    s.exercise_id = lo.at("exercise_id").to_number<int64_t>();
    s.set_number = lo.at("set_number").to_number<int64_t>();
    s.weight_kg = Number(lo.at("weight_kg"));
    s.reps = lo.at("reps").to_number<int64_t>();
    s.note = std::string(lo.at("note").as_string());
    out[lo.at("id").to_number<int64_t>()] = s;
  }
  return true;
}

// The id of a 201/200 answer's record, 0 when there is none.
inline int64_t IdOf(const Response& r) {
  boost::json::value v = r.Json();
  if (!v.is_object() || !v.as_object().contains("id")) return 0;
  return v.as_object().at("id").to_number<int64_t>();
}

// The exercise ids of each training set in GET /api/v1/sets, by set id.
inline std::map<int64_t, std::vector<int64_t>> ReadSets(const boost::json::value& list) {
  std::map<int64_t, std::vector<int64_t>> out;
  if (!list.is_array()) return out;
  for (const boost::json::value& s : list.as_array()) {
    std::vector<int64_t> ids;
    for (const boost::json::value& e : s.at("exercises").as_array()) {
      ids.push_back(e.at("id").to_number<int64_t>());
    }
    out[s.at("id").to_number<int64_t>()] = ids;
  }
  return out;
}

}  // namespace ferlavo::robustness
