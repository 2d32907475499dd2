-- Logs sets into open sessions. Arguments (after "--" on the wrk command line):
--   <first set number> <session ids, comma-separated> <exercise ids, comma-separated>
-- Every wrk thread owns one session and counts set numbers up from the first one, so no
-- two requests of a run share (session, exercise, set number); a run gives a base of its
-- own, so runs never collide either. Every answer should be a 201; any other is counted.
-- Prints: RESULT <requests/s> <p50 µs> <p99 µs> <answers other than 201> <requests>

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
    error("log_set.lua: more wrk threads than open sessions")
  end
  session = sessions[index + 1]
  exercise = exercises[index % #exercises + 1]
  set_number = tonumber(args[1]) - 1
  path = "/api/v1/sessions/" .. session .. "/logs"
  headers = { ["Content-Type"] = "application/json" }
  not201 = 0
end

function request()
  set_number = set_number + 1
  local body = string.format(
    '{"exercise_id":%d,"set_number":%d,"weight_kg":82.5,"reps":8,"note":""}',
    exercise, set_number)
  return wrk.format("POST", path, headers, body)
end

function response(status, headers, body)
  if status ~= 201 then not201 = not201 + 1 end
end

function done(summary, latency, requests)
  local bad = 0
  for _, t in ipairs(threads) do bad = bad + t:get("not201") end
  local e = summary.errors
  bad = bad + e.connect + e.read + e.write + e.timeout
  io.write(string.format("RESULT %.1f %.1f %.1f %d %d\n",
    summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), bad, summary.requests))
end
