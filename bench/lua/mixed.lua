-- A lifter's loop under load: log a set, then read that exercise's last log, its history and
-- the overview, over and over. Arguments (after "--" on the wrk command line), as
-- log_set.lua: <first set number> <session ids, comma-separated> <exercise ids, comma-separated>
-- Every wrk thread owns one session and one exercise; its connections take the four requests
-- in turn, so every write is followed by the reads it changes. The log must answer 201, the
-- reads 200; any other answer is counted.
-- Prints: RESULT <requests/s> <p50 µs> <p99 µs> <unexpected answers> <requests>

local threads = {}

function setup(thread)
  thread:set("index", #threads)
  table.insert(threads, thread)
end

local function split(text)
  local out = {}
  for id in string.gmatch(text, "[^,]+") do table.insert(out, tonumber(id)) end
  return out
end

function init(args)
  local sessions = split(args[2])
  local exercises = split(args[3])
  if index >= #sessions then
    error("mixed.lua: more wrk threads than open sessions")
  end
  session = sessions[index + 1]
  exercise = exercises[index % #exercises + 1]
  set_number = tonumber(args[1]) - 1
  step = 0
  log_path = "/api/v1/sessions/" .. session .. "/logs"
  reads = {
    "/api/v1/exercises/" .. exercise .. "/last-log",
    "/api/v1/exercises/" .. exercise .. "/history",
    "/api/v1/stats/overview",
  }
  headers = { ["Content-Type"] = "application/json" }
  unexpected = 0
end

function request()
  step = step % 4 + 1
  if step == 1 then
    set_number = set_number + 1
    local body = string.format(
      '{"exercise_id":%d,"set_number":%d,"weight_kg":82.5,"reps":8,"note":""}',
      exercise, set_number)
    return wrk.format("POST", log_path, headers, body)
  end
  return wrk.format("GET", reads[step - 1])
end

function response(status, headers, body)
  if status ~= 201 and status ~= 200 then unexpected = unexpected + 1 end
end

function done(summary, latency, requests)
  local bad = 0
  for _, t in ipairs(threads) do bad = bad + t:get("unexpected") end
  local e = summary.errors
  bad = bad + e.connect + e.read + e.write + e.timeout
  io.write(string.format("RESULT %.1f %.1f %.1f %d %d\n",
    summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), bad, summary.requests))
end
