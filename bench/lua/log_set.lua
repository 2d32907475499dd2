-- Logs sets into open sessions. Arguments (after "--" on the wrk command line):
--   <first set number> <session ids, comma-separated> <exercise ids, comma-separated>
-- Every wrk thread owns one session and counts set numbers up from the first one, so no
-- two requests of a run share (session, exercise, set number); a run gives a base of its
-- own, so runs never collide either. Every answer should be a 201; any other is counted.
-- Prints: RESULT <requests/s> <p50 µs> <p99 µs> <answers other than 201> <requests>
local common = dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "common.lua")

setup = common.setup

function init(args)
  local session
  session, exercise, set_number = common.claim("log_set.lua", args)
  path = "/api/v1/sessions/" .. session .. "/logs"
  not201 = 0
end

function request()
  set_number = set_number + 1
  return common.log_request(path, exercise, set_number)
end

function response(status, headers, body)
  if status ~= 201 then not201 = not201 + 1 end
end

done = common.done_counting("not201")
