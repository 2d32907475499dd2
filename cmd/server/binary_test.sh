#!/usr/bin/env bash
# Tests of the ferlavo binary itself: start lines, a taken port, an unusable database path and
# a dirty version table. Port 8080 is fixed, so these run alone.
set -uo pipefail

bin=${FERLAVO_BIN:?FERLAVO_BIN must name the binary}
passed=0
failed=0
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name" >&2
  fi
}

wait_port() {
  for _ in $(seq 1 200); do
    if curl -s -o /dev/null "http://127.0.0.1:8080/api/v1/stats/overview"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# Strips the "YYYY/MM/DD HH:MM:SS " prefix, failing lines without it.
messages() {
  sed -E -n 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (.*)$#\1#p' "$1"
}

if curl -s -o /dev/null http://127.0.0.1:8080/; then
  echo "port 8080 is taken by another process" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# 0. --version prints the version and ends, touching neither the directory nor the port.
mkdir -p "$work/version"
version_out=$(cd "$work/version" && "$bin" --version)
status=$?
check "--version exits 0" test "$status" -eq 0
check "--version prints one line" bash -c '[[ "$1" =~ ^ferlavo\ [A-Za-z0-9._+~-]+$ ]]' _ "$version_out"
check "--version makes no database" test -z "$(ls -A "$work/version")"
version=${version_out#ferlavo }

# 1. First start in an empty directory.
mkdir -p "$work/first"
(cd "$work/first" && exec "$bin" 2>"$work/first.log") &
pids+=($!)
first=$!
check "server answers on 8080" wait_port
check "two start lines" test "$(messages "$work/first.log" | head -2)" = $'Migrationen erfolgreich\nServer startet auf :8080'
check "the version after the start lines" test "$(messages "$work/first.log" | sed -n 3p)" = "Version $version"
check "the version route" test "$(curl -s http://127.0.0.1:8080/api/v1/version)" = "{\"version\":\"$version\",\"schema\":3}"
check "every line has the prefix" test "$(messages "$work/first.log" | wc -l)" -eq "$(wc -l <"$work/first.log")"
check "database created" test -f "$work/first/ferlavo.db"
check "write-ahead log companions" test -f "$work/first/ferlavo.db-wal" -a -f "$work/first/ferlavo.db-shm"
check "empty list" test "$(curl -s http://127.0.0.1:8080/api/v1/exercises)" = "[]"
check "IPv6 loopback" test "$(curl -s -g 'http://[::1]:8080/api/v1/sets')" = "[]"
code=$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' 'http://127.0.0.1:8080/api/v1//exercises')
check "unclean path redirected" test "$code" = "301 http://127.0.0.1:8080/api/v1/exercises"
check "request logged" grep -qE ' GET /api/v1/exercises [0-9.]+(ns|µs|ms|s)$' "$work/first.log"

# 2. A second instance while the first holds the port.
mkdir -p "$work/second"
cp "$work/first/ferlavo.db" "$work/second/" 2>/dev/null
(cd "$work/second" && "$bin" 2>"$work/second.log")
status=$?
check "second instance exits 1" test "$status" -eq 1
check "second instance lines" test "$(messages "$work/second.log")" = $'Migrationen erfolgreich\nServer startet auf :8080\nServer: listen tcp :8080: bind: address already in use'

# 3. An interrupt ends the first at once, without a further line.
lines_before=$(wc -l <"$work/first.log")
kill -INT "$first"
wait "$first" 2>/dev/null
check "no line after interrupt" test "$(wc -l <"$work/first.log")" -eq "$lines_before"
check "interrupt ends the process" bash -c "! kill -0 $first 2>/dev/null"

# 4. A database path that cannot be opened.
mkdir -p "$work/unusable/ferlavo.db"
(cd "$work/unusable" && "$bin" 2>"$work/unusable.log")
status=$?
check "unusable path exits 1" test "$status" -eq 1
check "one fatal Datenbank line" test "$(wc -l <"$work/unusable.log")" -eq 1
check "Datenbank text" grep -qE '^[0-9/]+ [0-9:]+ Datenbank: Datenbank-Verbindung prüfen: unable to open database file' "$work/unusable.log"

# 5. A dirty version table.
mkdir -p "$work/dirty"
python3 - "$work/dirty/ferlavo.db" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.executescript("CREATE TABLE schema_migrations (version uint64,dirty bool); INSERT INTO schema_migrations VALUES (3, 1);")
c.commit()
PY
(cd "$work/dirty" && "$bin" 2>"$work/dirty.log")
status=$?
check "dirty exits 1" test "$status" -eq 1
check "dirty line" test "$(messages "$work/dirty.log")" = "Migrationen: Migrationen ausführen: Dirty database version 3. Fix and force version."

# 6. FERLAVO_LISTEN: one address only, named in the start line; a bad value is fatal.
listen_on() {  # listen_on ADDRESS URL-THAT-ANSWERS URL-THAT-DOES-NOT
  local dir="$work/listen-$1"
  mkdir -p "$dir"
  (cd "$dir" && FERLAVO_LISTEN=$1 exec "$bin" 2>"$dir.log") &
  local pid=$!
  for _ in $(seq 1 200); do curl -s -g -o /dev/null "$2" && break; sleep 0.05; done
  check "$1: start line" test "$(messages "$dir.log" | sed -n 2p)" = "Server startet auf $4"
  check "$1: answers" test "$(curl -s -g "$2")" = "[]"
  check "$1: nothing elsewhere" bash -c "! curl -s -g -o /dev/null '$3'"
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null
}
listen_on 127.0.0.1 http://127.0.0.1:8080/api/v1/sets 'http://[::1]:8080/api/v1/sets' 127.0.0.1:8080
listen_on ::1 'http://[::1]:8080/api/v1/sets' http://127.0.0.1:8080/api/v1/sets '[::1]:8080'
for setting in "FERLAVO_LISTEN=nas.local" "FERLAVO_MEMORY_BUDGET=viel"; do
  mkdir -p "$work/bad"
  (cd "$work/bad" && env "$setting" "$bin" 2>"$work/bad.log")
  status=$?
  check "$setting exits 1" test "$status" -eq 1
  check "$setting fatal line" test "$(messages "$work/bad.log" | tail -1 | cut -c1-8)" = "Server: "
  check "$setting named" grep -q "${setting%%=*}" "$work/bad.log"
done

echo "binary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
