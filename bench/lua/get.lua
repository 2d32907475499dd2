-- Plain GET load; the one line the run script reads at the end:
-- RESULT <requests/s> <p50 µs> <p99 µs> <failed answers> <requests>
-- where failed answers are those with a status of 400 or above, plus socket errors.
function done(summary, latency, requests)
  local e = summary.errors
  local failed = e.status + e.connect + e.read + e.write + e.timeout
  io.write(string.format("RESULT %.1f %.1f %.1f %d %d\n",
    summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), failed, summary.requests))
end
