-- A lifter's loop under load: log a set, then read that exercise's last log, its history and
-- the overview, over and over. Arguments (after "--" on the wrk command line), as
-- log_set.lua: <first set number> <session ids, comma-separated> <exercise ids, comma-separated>
-- Every wrk thread owns one session and one exercise; its connections take the four requests
-- in turn, so every write is followed by the reads it changes. The log must answer 201, the
-- reads 200; any other answer is counted.
-- Prints: RESULT <requests/s> <p50 µs> <p99 µs> <unexpected answers> <requests>
local common = dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "common.lua")

setup = common.setup

function init(args)
  local session
  session, exercise, set_number = common.claim("mixed.lua", args)
  step = 0
  log_path = "/api/v1/sessions/" .. session .. "/logs"
  reads = {
    "/api/v1/exercises/" .. exercise .. "/last-log",
    "/api/v1/exercises/" .. exercise .. "/history",
    "/api/v1/stats/overview",
  }
  unexpected = 0
end

function request()
  step = step % 4 + 1
  if step == 1 then
    set_number = set_number + 1
    return common.log_request(log_path, exercise, set_number)
  end
  return wrk.format("GET", reads[step - 1])
end

function response(status, headers, body)
  if status ~= 201 and status ~= 200 then unexpected = unexpected + 1 end
end

done = common.done_counting("unexpected")
