#!/usr/bin/env bash
# Benchmark of the game server as a cluster: 1, 2 and 4 gruppetto-server processes on PostgreSQL behind
# nginx (scripts/serve-cluster), against the single process on SQLite, with wrk at 64 connections on the
# same two requests as run.sh: ReturningUser (a read) and localraceOverwLvl (a committed write).
#
# Usage: bench/server/cluster.sh   (THREADS=4 WRITERS=4 DURATION=5 CONNECTIONS=64 USERS=200 COUNTS="1 2 4")
# Every configuration starts on an empty database with USERS players. PostgreSQL runs with its durable
# defaults (fsync and synchronous_commit on), under the build folder on the disk (never tmpfs).
# Goal: the write at 4 instances >= 2.5 x the single PostgreSQL instance's req/s, p99 < 20 ms (on a machine
# of 8 cores or more). Not run by CI.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
THREADS="${THREADS:-4}"
WRITERS="${WRITERS:-4}"
DURATION="${DURATION:-5}"
CONNECTIONS="${CONNECTIONS:-64}"
USERS="${USERS:-200}"
COUNTS="${COUNTS:-1 2 4}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-server-release}"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx)
command -v curl >/dev/null || need+=(curl)
command -v psql >/dev/null || need+=(postgresql)
if [ ${#need[@]} -gt 0 ]; then
  echo "bench: installing ${need[*]}" >&2
  $SUDO apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [ -z "${SERVER_BIN:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j6 --target gruppetto-server >/dev/null
  SERVER_BIN="$BUILD_DIR/bin/gruppetto-server"
fi
export SERVER_BIN

mkdir -p "$BUILD_DIR"
WORK="$(mktemp -d -p "$BUILD_DIR" bench-cluster.XXXXXX)"
chmod 711 "$WORK"
if [ "$(stat -f -c %T "$WORK")" = "tmpfs" ]; then
  echo "bench: $WORK is on tmpfs; set BUILD_DIR to a folder on a disk" >&2
  exit 1
fi
RUN_PID=""
PG=""
cleanup() {
  [ -n "$RUN_PID" ] && kill "$RUN_PID" 2>/dev/null && wait "$RUN_PID" 2>/dev/null
  [ -n "$PG" ] && "$ROOT/scripts/pg-local" stop "$WORK/pg"
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {  # a port with the next 9 free too, below the kernel's range for outgoing connections
  local p ok i
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 12000))
    ok=1
    for i in $(seq 0 9); do (exec 3<>"/dev/tcp/127.0.0.1/$((p + i))") 2>/dev/null && ok=""; done
    [ -n "$ok" ] && { echo "$p"; return; }
  done
  echo "bench: no free port" >&2
  exit 1
}

DATABASE="$("$ROOT/scripts/pg-local" start "$WORK/pg")"
PG=1
export PGOPTIONS="-c client_min_messages=warning"
psql_run() { psql -q -X -v ON_ERROR_STOP=1 "$DATABASE" -c "$1" >/dev/null; }
[ "$(id -u)" -eq 0 ] && psql_run() { runuser -u postgres -- env PGOPTIONS="$PGOPTIONS" psql -q -X -v ON_ERROR_STOP=1 "$DATABASE" -c "$1" >/dev/null; }

make_scripts() {  # base-url
  local keys="$WORK/keys.lua" key
  echo "keys = {" >"$keys"
  for _ in $(seq "$USERS"); do
    key="$(curl -s "$1/kzrapi/v1/JSON/NewUser/" | sed -n 's/.*"uKey":"\([0-9a-f]*\)".*/\1/p')"
    [ ${#key} -eq 32 ] || { echo "bench: NewUser failed" >&2; exit 1; }
    echo "  \"$key\"," >>"$keys"
  done
  echo "}" >>"$keys"
  cat >"$WORK/returning.lua" <<LUA
dofile("$keys")
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", "/kzrapi/v1/JSON/ReturningUser/" .. keys[n % #keys + 1])
end
LUA
  cat >"$WORK/race.lua" <<LUA
dofile("$keys")
local n = 0
request = function()
  n = n + 1
  local race = n % 7 + 1
  local time = 20000 + (n * 7 % 60) * 100 + n * 13 % 100
  return wrk.format("GET", "/kzrapi/v1/JSON/localraceOverwLvl/" .. keys[n % #keys + 1] .. "/" .. race ..
    "/" .. (n % 70 + 1) .. "/70/" .. time .. "/" .. n .. "/3/" .. (n % 3))
end
LUA
}

WRK_THREADS="$THREADS"
[ "$WRK_THREADS" -gt "$CONNECTIONS" ] && WRK_THREADS="$CONNECTIONS"
measure() {  # name url script
  wrk -t "$WRK_THREADS" -c "$CONNECTIONS" -d 2 --latency -s "$3" "$2" >/dev/null  # warm-up
  wrk -t "$WRK_THREADS" -c "$CONNECTIONS" -d "$DURATION" --latency -s "$3" "$2" >"$WORK/$1.txt"
  local rps p99 errors
  rps="$(awk '/^Requests\/sec:/ {print $2}' "$WORK/$1.txt")"
  p99="$(awk '$1 == "99%" {print $2}' "$WORK/$1.txt")"
  errors="$(grep -E 'Non-2xx|Socket errors' "$WORK/$1.txt" | tr '\n' ' ' || true)"
  echo "$1 $rps $p99 $errors" >>"$WORK/results.txt"
}
to_ms() {
  awk -v v="$1" 'BEGIN { if (v ~ /us$/) { sub(/us$/, "", v); print v / 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v); print v + 0 } else { sub(/s$/, "", v); print v * 1000 } }'
}
wait_ready() {  # log
  for _ in $(seq 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$RUN_PID" 2>/dev/null || { cat "$1" >&2; exit 1; }
    sleep 0.05
  done
  cat "$1" >&2
  exit 1
}
stop_run() {
  kill "$RUN_PID" 2>/dev/null || true
  wait "$RUN_PID" 2>/dev/null || true
  RUN_PID=""
}

: >"$WORK/results.txt"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "server: $THREADS HTTP threads per process ($WRITERS PostgreSQL writers); wrk: $WRK_THREADS threads," \
  "$CONNECTIONS connections, ${DURATION}s per run"

# --- the single process on SQLite, no proxy ---
PORT="$(free_port)"
"$SERVER_BIN" --listen "127.0.0.1:$PORT" --threads "$THREADS" --quiet --db "$WORK/sqlite/server.db" \
  --outbox "$WORK/sqlite/outbox" 2>"$WORK/sqlite.log" &
RUN_PID=$!
wait_ready "$WORK/sqlite.log" "listening on"
make_scripts "http://127.0.0.1:$PORT"
measure sqlite-returning "http://127.0.0.1:$PORT/" "$WORK/returning.lua"
measure sqlite-race "http://127.0.0.1:$PORT/" "$WORK/race.lua"
stop_run

# --- N processes on PostgreSQL behind nginx ---
for n in $COUNTS; do
  psql_run "DROP SCHEMA public CASCADE; CREATE SCHEMA public;"
  PORT="$(free_port)"
  NGINX_WORKERS="$THREADS" "$ROOT/scripts/serve-cluster" --servers "$n" --port "$PORT" --database "$DATABASE" \
    --dir "$WORK/cluster-$n" -- --threads "$THREADS" --writers "$WRITERS" >"$WORK/cluster-$n.log" 2>&1 &
  RUN_PID=$!
  wait_ready "$WORK/cluster-$n.log" "cluster: ready"
  make_scripts "http://127.0.0.1:$PORT"
  measure "pg$n-returning" "http://127.0.0.1:$PORT/" "$WORK/returning.lua"
  measure "pg$n-race" "http://127.0.0.1:$PORT/" "$WORK/race.lua"
  stop_run
done

echo "runs (name req/s p99 errors):"
sed 's/^/  /' "$WORK/results.txt"
rps_of() { awk -v n="$1" '$1 == n {print $2}' "$WORK/results.txt"; }
p99_of() { awk -v n="$1" '$1 == n {print $3}' "$WORK/results.txt"; }
printf "%-28s %14s %14s %14s %12s\n" "configuration" "ReturningUser" "p99" "race result" "p99"
printf "%-28s %14s %14s %14s %12s\n" "SQLite, 1 process" "$(rps_of sqlite-returning)" "$(p99_of sqlite-returning)" \
  "$(rps_of sqlite-race)" "$(p99_of sqlite-race)"
for n in $COUNTS; do
  printf "%-28s %14s %14s %14s %12s\n" "PostgreSQL, $n behind nginx" "$(rps_of "pg$n-returning")" \
    "$(p99_of "pg$n-returning")" "$(rps_of "pg$n-race")" "$(p99_of "pg$n-race")"
done
status=0
first="$(set -- $COUNTS; echo "$1")"
last="$(set -- $COUNTS; eval echo "\${$#}")"
if [ "$first" != "$last" ]; then
  scale="$(awk -v a="$(rps_of "pg$first-race")" -v b="$(rps_of "pg$last-race")" 'BEGIN { printf "%.2f", b / a }')"
  p99ms="$(to_ms "$(p99_of "pg$last-race")")"
  verdict="ok"
  if awk -v s="$scale" -v p="$p99ms" 'BEGIN { exit !(s < 2.5 || p >= 20) }'; then
    verdict="MISSED (goal: >= 2.5 x, p99 < 20 ms, on 8 cores or more)"
    status=1
  fi
  echo "race result at $last instances: $scale x the rate at $first, p99 $(p99_of "pg$last-race")  $verdict"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
