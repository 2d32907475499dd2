-- What the wrk scripts share: the RESULT line the run script reads and, for the scripts that
-- log sets, one open session per wrk thread. Each script loads this file from its own folder,
-- so wrk may be started from anywhere.
-- The RESULT line: RESULT <requests/s> <p50 µs> <p99 µs> <failed answers> <requests>

local common = {}

local threads = {}

-- wrk's setup(): numbers the threads, so that each takes a session of its own in init().
function common.setup(thread)
  thread:set("index", #threads)
  table.insert(threads, thread)
end

local function split(text)
  local out = {}
  for id in string.gmatch(text, "[^,]+") do table.insert(out, tonumber(id)) end
  return out
end

-- Reads the arguments <first set number> <session ids, comma-separated> <exercise ids,
-- comma-separated> for this wrk thread: its session, its exercise and the set number
-- before its first. `script` names the caller in the error.
function common.claim(script, args)
  local sessions = split(args[2])
  local exercises = split(args[3])
  if index >= #sessions then
    error(script .. ": more wrk threads than open sessions")
  end
  return sessions[index + 1], exercises[index % #exercises + 1], tonumber(args[1]) - 1
end

local json = { ["Content-Type"] = "application/json" }

-- The request that logs one set of `exercise` at `path` (a session's logs).
function common.log_request(path, exercise, set_number)
  local body = string.format(
    '{"exercise_id":%d,"set_number":%d,"weight_kg":82.5,"reps":8,"note":""}',
    exercise, set_number)
  return wrk.format("POST", path, json, body)
end

-- Connections that failed, broke or timed out.
function common.socket_errors(summary)
  local e = summary.errors
  return e.connect + e.read + e.write + e.timeout
end

function common.result(summary, latency, failed)
  io.write(string.format("RESULT %.1f %.1f %.1f %d %d\n",
    summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), failed, summary.requests))
end

-- wrk's done() for the scripts that count unexpected answers per thread in the global
-- `counter`: those of every thread, plus the socket errors.
function common.done_counting(counter)
  return function(summary, latency, requests)
    local bad = common.socket_errors(summary)
    for _, t in ipairs(threads) do bad = bad + t:get(counter) end
    common.result(summary, latency, bad)
  end
end

return common
