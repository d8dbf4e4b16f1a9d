#!/usr/bin/env bash
# Load benchmark of droplane-server next to the fixed-response ceiling server, in one run.
# The servers run pinned to two cores, the load client on others; loopback only.
#   bench/server/run.sh [SECONDS] [PLAYER COUNTS...]      (defaults: 20 s; 100 1000 5000)
# Every player signs up anonymously and uses its own ID token under the shipped rules, so the
# server runs with the sign-up and write limits per client address lifted (all players come
# from 127.0.0.1); the per-account write limit stays at its default. SERVER_BIN=DIR takes
# droplane-server from another build (to compare two versions with the same client).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
server_bin=${SERVER_BIN:-$bin}
seconds=${1:-20}
shift || true
counts=("${@:-100 1000 5000}")
read -r -a counts <<< "${counts[*]}"

# One descriptor per player on each side, a few hundred more for the setup and the database.
ulimit -n "$(ulimit -Hn)"
for n in "${counts[@]}"; do
  if [ "$n" -gt $(( $(ulimit -n) - 400 )) ]; then
    echo "$n players need more descriptors than the limit here ($(ulimit -n)) allows" >&2; exit 2
  fi
done
cores=$(nproc)
server_cpus="0,1"
client_cpus="2-$((cores > 10 ? 9 : cores - 1))"
pin_server=(); pin_client=()
if command -v taskset >/dev/null && [ "$cores" -ge 4 ]; then
  pin_server=(taskset -c "$server_cpus"); pin_client=(taskset -c "$client_cpus")
fi

server_flags=(--port 0 --access-log off --signup-rate 1000000 --address-write-rate 0)
client_flags=(--threads 8)
data=$(mktemp -d)
out=$(mktemp)
trap 'rm -rf "$data" "$out"' EXIT

# Starts "$@" in the background with stdout to $out; sets pid and url.
start() {
  : > "$out"
  "$@" > "$out" &
  pid=$!
  for _ in $(seq 100); do
    url=$(head -1 "$out" | sed -n 's/^listening on //p')
    [ -n "$url" ] && return 0
    sleep 0.05
  done
  echo "server did not start: $*" >&2; exit 1
}
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

echo "server on cpus ${pin_server[*]:-any}, client on ${pin_client[*]:-any}; ${seconds}s per run"
for n in "${counts[@]}"; do
  start "${pin_server[@]}" "$server_bin/droplane-server" "${server_flags[@]}" --data-dir "$data/n$n"
  "${pin_client[@]}" "$bin/droplane-bench-server-load" "${client_flags[@]}" --url "$url" --players "$n" \
    --seconds "$seconds" --label server
  echo "         server RSS $(( $(rss_kb $pid) / 1024 )) MiB"
  kill -TERM "$pid"; wait "$pid" || true
  start "${pin_server[@]}" "$bin/droplane-bench-ceiling-server" --port 0
  "${pin_client[@]}" "$bin/droplane-bench-server-load" "${client_flags[@]}" --url "$url" --players "$n" \
    --seconds "$seconds" --tokens placeholder --label ceiling
  kill -TERM "$pid"; wait "$pid" || true
done
# Highest small-GET rate on 64 busy connections, both servers, and their ratio, with the cores
# each server used meanwhile: a server below its cores is held back by the client, not by itself.
# SATURATE_CPUS=0 runs this part on one core, where both servers are the limit.
sat_pin=("${pin_server[@]}")
if [ -n "${SATURATE_CPUS:-}" ] && [ "${#pin_server[@]}" -gt 0 ]; then sat_pin=(taskset -c "$SATURATE_CPUS"); fi
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
saturate() {  # label, extra client flags...; prints the result line with the server's cores used
  local label=$1 before after line
  shift
  before=$(cpu_ticks "$pid")
  line=$("${pin_client[@]}" "$bin/droplane-bench-server-load" "${client_flags[@]}" --url "$url" --players 64 \
    --seconds 5 --mode saturate --label "$label" "$@")
  after=$(cpu_ticks "$pid")
  echo "$line | cores used $(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz / 5 }')"
}
start "${sat_pin[@]}" "$server_bin/droplane-server" "${server_flags[@]}" --data-dir "$data/sat"
line=$(saturate server)
echo "$line"
server_rate=$(sed -n 's/.*GET *\([0-9]*\)\/s.*/\1/p' <<< "$line")
kill -TERM "$pid"; wait "$pid" || true
start "${sat_pin[@]}" "$bin/droplane-bench-ceiling-server" --port 0
line=$(saturate ceiling --tokens placeholder)
echo "$line"
ceiling_rate=$(sed -n 's/.*GET *\([0-9]*\)\/s.*/\1/p' <<< "$line")
kill -TERM "$pid"; wait "$pid" || true
if [ -n "$server_rate" ] && [ -n "$ceiling_rate" ] && [ "$ceiling_rate" -gt 0 ]; then
  awk -v s="$server_rate" -v c="$ceiling_rate" 'BEGIN { printf "saturate: server/ceiling = %.2f\n", s / c }'
fi
# Optional endurance run: LONG=600 bench/server/run.sh ... adds 1000 players for 600 s with a
# report every 30 s (throughput, p99, server memory) to show that both stay flat.
if [ -n "${LONG:-}" ]; then
  start "${pin_server[@]}" "$server_bin/droplane-server" "${server_flags[@]}" --data-dir "$data/long"
  "${pin_client[@]}" "$bin/droplane-bench-server-load" "${client_flags[@]}" --url "$url" --players 1000 --seconds "$LONG" \
    --report-every 30 --server-pid "$pid" --label server
  kill -TERM "$pid"; wait "$pid" || true
fi
