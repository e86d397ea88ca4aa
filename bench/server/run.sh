#!/usr/bin/env bash
# Benchmark of gruppetto-server against nginx on loopback, side by side, with wrk at 64 connections:
# ReturningUser (a read) and localraceOverwLvl (a committed write) against nginx's fixed 45-byte reply.
#
# Usage: bench/server/run.sh   (THREADS=4 DURATION=5 ROUNDS=5 CONNECTIONS=64 USERS=200 WAL_SECONDS=60)
# The three runs are interleaved ROUNDS times; each round gives a ratio to the nginx run next to it, and the
# report shows the median ratio, the median req/s and the worst p99, so that a change in the machine's load
# hits both sides alike.
# Then the write load alone for WAL_SECONDS, with the write-ahead log's size sampled every 0.1 s.
# Goals, in one run: ReturningUser >= 0.8 x nginx req/s, localraceOverwLvl >= 0.3 x nginx, p99 < 10 ms for
# both, and the write-ahead log below 64 MB all through the write minute.
# The database lives under the build folder on the disk (never tmpfs). Not run by CI.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
THREADS="${THREADS:-4}"
DURATION="${DURATION:-5}"
ROUNDS="${ROUNDS:-5}"
CONNECTIONS="${CONNECTIONS:-64}"
USERS="${USERS:-200}"
WAL_SECONDS="${WAL_SECONDS:-60}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-server-release}"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx)
command -v curl >/dev/null || need+=(curl)
if [ ${#need[@]} -gt 0 ]; then
  echo "bench: installing ${need[*]}" >&2
  $SUDO apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"

if [ -z "${SERVER_BIN:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD_DIR" -j6 --target gruppetto-server >/dev/null
  SERVER_BIN="$BUILD_DIR/bin/gruppetto-server"
fi

mkdir -p "$BUILD_DIR"
WORK="$(mktemp -d -p "$BUILD_DIR" bench-server.XXXXXX)"
if [ "$(stat -f -c %T "$WORK")" = "tmpfs" ]; then
  echo "bench: $WORK is on tmpfs; set BUILD_DIR to a folder on a disk" >&2
  exit 1
fi
SERVER_PID=""
NGINX_PID=""
cleanup() {
  [ -n "${KEEP_LOG:-}" ] && cp "$WORK/server.log" "$KEEP_LOG"
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return
    fi
  done
  echo "bench: no free port" >&2
  exit 1
}

wait_http() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.05
  done
  echo "bench: nothing answers at $1" >&2
  exit 1
}

# --- the game server, on a port it picks itself ---
"$SERVER_BIN" --listen 127.0.0.1:0 --threads "$THREADS" --quiet ${SERVER_ARGS:-} --db "$WORK/server.db" --outbox "$WORK/outbox" \
  2>"$WORK/server.log" &
SERVER_PID=$!
for _ in $(seq 100); do
  grep -q "listening on" "$WORK/server.log" && break
  sleep 0.05
done
SERVER_PORT="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/server.log" | head -1)"
[ -n "$SERVER_PORT" ] || { cat "$WORK/server.log" >&2; exit 1; }
BASE="http://127.0.0.1:$SERVER_PORT/kzrapi/v1/JSON"
wait_http "$BASE/scode/"

# Players to spread the load over: each request picks the next key.
KEYS_LUA="$WORK/keys.lua"
echo "keys = {" >"$KEYS_LUA"
for _ in $(seq "$USERS"); do
  key="$(curl -s "$BASE/NewUser/" | sed -n 's/.*"uKey":"\([0-9a-f]*\)".*/\1/p')"
  [ ${#key} -eq 32 ] || { echo "bench: NewUser failed" >&2; exit 1; }
  echo "  \"$key\"," >>"$KEYS_LUA"
done
echo "}" >>"$KEYS_LUA"

cat >"$WORK/returning.lua" <<EOF
dofile("$KEYS_LUA")
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", "/kzrapi/v1/JSON/ReturningUser/" .. keys[n % #keys + 1])
end
EOF
# Race results with times that vary, so that records keep changing now and then.
cat >"$WORK/race.lua" <<EOF
dofile("$KEYS_LUA")
local n = 0
request = function()
  n = n + 1
  local race = n % 7 + 1
  local time = 20000 + (n * 7 % 60) * 100 + n * 13 % 100
  return wrk.format("GET", "/kzrapi/v1/JSON/localraceOverwLvl/" .. keys[n % #keys + 1] .. "/" .. race ..
    "/" .. (n % 70 + 1) .. "/70/" .. time .. "/" .. n .. "/3/" .. (n % 3))
end
EOF

# --- nginx: same number of workers, a fixed 45-byte JSON body ---
NGINX_PORT="$(free_port)"
BODY='{"api":"v1","ReturningUser":"ok","n":1234567}'
mkdir -p "$WORK/nginx"
USER_LINE=""
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat >"$WORK/nginx/nginx.conf" <<EOF
$USER_LINE
worker_processes $THREADS;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / {
      default_type application/json;
      return 200 '$BODY';
    }
  }
}
EOF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" 2>"$WORK/nginx/stderr.log" &
NGINX_PID=$!
wait_http "http://127.0.0.1:$NGINX_PORT/"
[ "$(curl -s "http://127.0.0.1:$NGINX_PORT/" | wc -c)" -eq 45 ] || { echo "bench: nginx body is not 45 bytes" >&2; exit 1; }

# --- measurements ---
WRK_THREADS="$THREADS"
[ "$WRK_THREADS" -gt "$CONNECTIONS" ] && WRK_THREADS="$CONNECTIONS"
run_wrk() {  # name url [script]
  local name="$1" url="$2" script="${3:-}"
  local args=(-t "$WRK_THREADS" -c "$CONNECTIONS" -d 2 --latency)
  [ -n "$script" ] && args+=(-s "$script")
  wrk "${args[@]}" "$url" >/dev/null  # warm-up
  args=(-t "$WRK_THREADS" -c "$CONNECTIONS" -d "$DURATION" --latency)
  [ -n "$script" ] && args+=(-s "$script")
  wrk "${args[@]}" "$url" >"$WORK/$name.txt"
  local rps p99 errors
  rps="$(awk '/^Requests\/sec:/ {print $2}' "$WORK/$name.txt")"
  p99="$(awk '$1 == "99%" {print $2}' "$WORK/$name.txt")"
  errors="$(grep -E 'Non-2xx|Socket errors' "$WORK/$name.txt" || true)"
  echo "$name $rps $p99"
  [ -n "$errors" ] && echo "  $name: $errors" >&2
  return 0
}
to_ms() {  # wrk prints 950.00us, 1.20ms or 1.50s
  awk -v v="$1" 'BEGIN { if (v ~ /us$/) { sub(/us$/, "", v); print v / 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v); print v + 0 } else { sub(/s$/, "", v); print v * 1000 } }'
}

echo "threads: $THREADS (server and nginx workers), wrk: $WRK_THREADS threads, $CONNECTIONS connections," \
  "$ROUNDS rounds of ${DURATION}s"
: >"$WORK/results.txt"
for round in $(seq "$ROUNDS"); do
  run_wrk nginx "http://127.0.0.1:$NGINX_PORT/" >>"$WORK/results.txt"
  run_wrk returning "http://127.0.0.1:$SERVER_PORT/" "$WORK/returning.lua" >>"$WORK/results.txt"
  run_wrk race "http://127.0.0.1:$SERVER_PORT/" "$WORK/race.lua" >>"$WORK/results.txt"
done
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
median_rps() { awk -v n="$1" '$1 == n {print $2}' "$WORK/results.txt" | median; }
# Each round's req/s divided by that round's nginx figure.
median_ratio() {
  awk -v n="$1" '$1 == "nginx" {ng = $2} $1 == n {printf "%.3f\n", $2 / ng}' "$WORK/results.txt" | median
}
worst_p99() {
  local worst="" worst_ms=-1 v ms
  for v in $(awk -v n="$1" '$1 == n {print $3}' "$WORK/results.txt"); do
    ms="$(to_ms "$v")"
    if awk -v a="$ms" -v b="$worst_ms" 'BEGIN { exit !(a > b) }'; then worst="$v"; worst_ms="$ms"; fi
  done
  echo "$worst"
}
NGINX_RPS="$(median_rps nginx)"; NGINX_P99="$(worst_p99 nginx)"
RU_RPS="$(median_rps returning)"; RU_P99="$(worst_p99 returning)"
RACE_RPS="$(median_rps race)"; RACE_P99="$(worst_p99 race)"
echo "rounds (name req/s p99):"
sed 's/^/  /' "$WORK/results.txt"

status=0
report() {  # name rps p99 goal-ratio round-name
  local ratio p99ms verdict="ok"
  ratio="$(median_ratio "$5")"
  p99ms="$(to_ms "$3")"
  if awk -v r="$ratio" -v g="$4" -v p="$p99ms" 'BEGIN { exit !(r < g || p >= 10) }'; then
    verdict="MISSED (goal: ratio >= $4, p99 < 10 ms)"
    status=1
  fi
  printf "%-20s %12s req/s  p99 %8s  ratio to nginx %s  %s\n" "$1" "$2" "$3" "$ratio" "$verdict"
}
printf "%-20s %12s req/s  p99 %8s\n" "nginx (45 bytes)" "$NGINX_RPS" "$NGINX_P99"
report "ReturningUser" "$RU_RPS" "$RU_P99" 0.8 returning
report "localraceOverwLvl" "$RACE_RPS" "$RACE_P99" 0.3 race

# --- the write-ahead log through a minute of writes ---
wrk -t "$WRK_THREADS" -c "$CONNECTIONS" -d "$WAL_SECONDS" -s "$WORK/race.lua" "http://127.0.0.1:$SERVER_PORT/" \
  >"$WORK/wal-load.txt" &
WRK_PID=$!
largest=0
while kill -0 "$WRK_PID" 2>/dev/null; do
  size="$(stat -c %s "$WORK/server.db-wal" 2>/dev/null || echo 0)"
  [ "$size" -gt "$largest" ] && largest="$size"
  sleep 0.1
done
wait "$WRK_PID" || true
WAL_RPS="$(awk '/^Requests\/sec:/ {print $2}' "$WORK/wal-load.txt")"
WAL_MB="$(awk -v b="$largest" 'BEGIN { printf "%.1f", b / 1048576 }')"
DB_MB="$(awk -v b="$(stat -c %s "$WORK/server.db")" 'BEGIN { printf "%.1f", b / 1048576 }')"
verdict="ok"
if [ "$largest" -ge $((64 * 1048576)) ]; then verdict="MISSED (goal: < 64 MB)"; status=1; fi
printf "%-20s largest %s MB over %ss of writes at %s req/s (database %s MB)  %s\n" "write-ahead log" \
  "$WAL_MB" "$WAL_SECONDS" "$WAL_RPS" "$DB_MB" "$verdict"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if grep -qE "error" "$WORK/server.log"; then
  echo "server log:" >&2
  grep -E "error" "$WORK/server.log" | head -5 >&2
fi
exit $status
