#!/usr/bin/env bash
# Load benchmark of droplane-server next to the fixed-response ceiling server, in one run.
# The servers run pinned to two cores, the load client on others; loopback only.
#   bench/server/run.sh [SECONDS] [PLAYER COUNTS...]      (defaults: 20 s; 100 1000 5000)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
seconds=${1:-20}
shift || true
counts=("${@:-100 1000 5000}")
read -r -a counts <<< "${counts[*]}"

ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
cores=$(nproc)
server_cpus="0,1"
client_cpus="2-$((cores > 10 ? 9 : cores - 1))"
pin_server=(); pin_client=()
if command -v taskset >/dev/null && [ "$cores" -ge 4 ]; then
  pin_server=(taskset -c "$server_cpus"); pin_client=(taskset -c "$client_cpus")
fi

export DROPLANE_ADMIN_SECRET="bench-$RANDOM$RANDOM"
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
  start "${pin_server[@]}" "$bin/droplane-server" --port 0 --data-dir "$data/n$n" --access-log off
  "${pin_client[@]}" "$bin/droplane-bench-server-load" --url "$url" --players "$n" --seconds "$seconds" --label server
  echo "         server RSS $(( $(rss_kb $pid) / 1024 )) MiB"
  kill -TERM "$pid"; wait "$pid" || true
  start "${pin_server[@]}" "$bin/droplane-bench-ceiling-server" --port 0
  "${pin_client[@]}" "$bin/droplane-bench-server-load" --url "$url" --players "$n" --seconds "$seconds" --label ceiling
  kill -TERM "$pid"; wait "$pid" || true
done
# Highest small-GET rate on 64 busy connections, both servers.
start "${pin_server[@]}" "$bin/droplane-server" --port 0 --data-dir "$data/sat" --access-log off
"${pin_client[@]}" "$bin/droplane-bench-server-load" --url "$url" --players 64 --seconds 5 --mode saturate --label server
kill -TERM "$pid"; wait "$pid" || true
start "${pin_server[@]}" "$bin/droplane-bench-ceiling-server" --port 0
"${pin_client[@]}" "$bin/droplane-bench-server-load" --url "$url" --players 64 --seconds 5 --mode saturate --label ceiling
kill -TERM "$pid"; wait "$pid" || true
# Optional endurance run: LONG=600 bench/server/run.sh ... adds 1000 players for 600 s with a
# report every 30 s (throughput, p99, server memory) to show that both stay flat.
if [ -n "${LONG:-}" ]; then
  start "${pin_server[@]}" "$bin/droplane-server" --port 0 --data-dir "$data/long" --access-log off
  "${pin_client[@]}" "$bin/droplane-bench-server-load" --url "$url" --players 1000 --seconds "$LONG" \
    --report-every 30 --server-pid "$pid" --label server
  kill -TERM "$pid"; wait "$pid" || true
fi
