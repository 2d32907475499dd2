-- Plain GET load; the one line the run script reads at the end:
-- RESULT <requests/s> <p50 µs> <p99 µs> <failed answers> <requests>
-- where failed answers are those with a status of 400 or above, plus socket errors.
local common = dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "common.lua")

function done(summary, latency, requests)
  common.result(summary, latency, summary.errors.status + common.socket_errors(summary))
end
