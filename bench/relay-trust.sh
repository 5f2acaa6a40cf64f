#!/usr/bin/env bash
# The figures of a relay that trusts nothing it did not check, side by side in one run:
#   - a category page read with the JSON parser beside the window's script object;
#   - resident memory at start and with 10,000 rooms cached, beside an earlier relay when
#     BASELINE_RELAY names its binary;
#   - warm 302 throughput beside nginx's `return 302`, both on two workers.
# All traffic stays on 127.0.0.1; every run is bounded in time or count.
#   make bench-trust      (builds first)   or   bench/relay-trust.sh BUILD_DIR
build=${1:-build-bench}
seconds=${SECONDS_PER_RUN:-10}
source "$(dirname "$0")/common.sh"

echo "== a 100-room category page, per parse and read"
"$build/bench/bench_script_json" --benchmark_filter='PageScriptWork|PageJsonRows|NativeJsonFloor' \
    --benchmark_min_time=1 2>/dev/null | awk '/^BM_/ { printf "%-28s %10s %s\n", $1, $2, $3 }'

start_fake
memory_of() {  # label, relay binary
    local label=$1 binary=$2 port
    port=$(free_port)
    "$binary" --listen "127.0.0.1:$port" --hls-host "$fake_at" --page-host "$fake_at" \
        --client-rate 0 --threads 2 2> /dev/null &
    local pid=$!
    pids+=("$pid")
    until curl -s -o /dev/null "http://127.0.0.1:$port/healthz"; do sleep 0.05; done
    local idle
    idle=$(rss_mib "$pid")
    run_count 10000 10000 0 "http://127.0.0.1:$port/"
    printf '%-34s resident at start %6s MiB, with 10,000 rooms %6s MiB\n' "$label" "$idle" "$(rss_mib "$pid")"
    kill "$pid"
}
echo "== resident memory"
memory_of "trovelin-relay (this build)" "$build/src/relay/trovelin-relay"
if [ -n "${BASELINE_RELAY:-}" ]; then memory_of "trovelin-relay (baseline)" "$BASELINE_RELAY"; fi

echo "== warm cache: relay against nginx's static 302 ($seconds s each, 64 connections, 2 workers each, 3 alternating rounds)"
wrk_rps() { wrk -t2 -c64 -d"${seconds}s" "$1" | awk '/Requests\/sec/ { print $2 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
start_relay --threads 2
curl -s -o /dev/null "http://127.0.0.1:$relay_port/dl/yy1.php?t=123"
start_nginx_302
# The same with keys on: the key in the path, checked on every request.
key=$("$build/src/relay/trovelin-relay" key add bench --keys "$work/keys.json" 2> /dev/null | tail -n 1)
keyed_port=$(free_port)
"$build/src/relay/trovelin-relay" --listen "127.0.0.1:$keyed_port" --hls-host "$fake_at" \
    --page-host "$fake_at" --threads 2 --keys "$work/keys.json" --state-dir "$work/state" 2> /dev/null &
pids+=("$!")
until curl -s -o /dev/null "http://127.0.0.1:$keyed_port/healthz"; do sleep 0.05; done
curl -s -o /dev/null "http://127.0.0.1:$keyed_port/k/$key/dl/yy1.php?t=123"
if [ -n "${BASELINE_RELAY:-}" ]; then
    base_port=$(free_port)
    "$BASELINE_RELAY" --listen "127.0.0.1:$base_port" --hls-host "$fake_at" --page-host "$fake_at" \
        --threads 2 2> /dev/null &
    pids+=("$!")
    until curl -s -o /dev/null "http://127.0.0.1:$base_port/dl/yy1.php?t=123"; do sleep 0.05; done
    base_keyed_port=$(free_port)
    "$BASELINE_RELAY" --listen "127.0.0.1:$base_keyed_port" --hls-host "$fake_at" \
        --page-host "$fake_at" --threads 2 --keys "$work/keys.json" --state-dir "$work/state-base" \
        2> /dev/null &
    pids+=("$!")
    until curl -s -o /dev/null "http://127.0.0.1:$base_keyed_port/healthz"; do sleep 0.05; done
fi
nginx_runs=() relay_runs=() keyed_runs=() base_runs=() base_keyed_runs=()
for round in 1 2 3; do
    nginx_runs+=("$(wrk_rps "http://127.0.0.1:$nginx_port/dl/yy1.php?t=123")")
    relay_runs+=("$(wrk_rps "http://127.0.0.1:$relay_port/dl/yy1.php?t=123")")
    keyed_runs+=("$(wrk_rps "http://127.0.0.1:$keyed_port/k/$key/dl/yy1.php?t=123")")
    if [ -n "${BASELINE_RELAY:-}" ]; then
        base_runs+=("$(wrk_rps "http://127.0.0.1:$base_port/dl/yy1.php?t=123")")
        base_keyed_runs+=("$(wrk_rps "http://127.0.0.1:$base_keyed_port/k/$key/dl/yy1.php?t=123")")
    fi
done
nginx_rps=$(median "${nginx_runs[@]}")
relay_rps=$(median "${relay_runs[@]}")
keyed_rps=$(median "${keyed_runs[@]}")
printf '%-34s %10s req/s   (runs: %s)\n' "nginx, return 302 (floor)" "$nginx_rps" "${nginx_runs[*]}"
printf '%-34s %10s req/s   (runs: %s)\n' "trovelin-relay, cache warm" "$relay_rps" "${relay_runs[*]}"
printf '%-34s %10s req/s   (runs: %s)\n' "trovelin-relay, keys on" "$keyed_rps" "${keyed_runs[*]}"
if [ -n "${BASELINE_RELAY:-}" ]; then
    printf '%-34s %10s req/s   (runs: %s)\n' "baseline relay, cache warm" "$(median "${base_runs[@]}")" "${base_runs[*]}"
    printf '%-34s %10s req/s   (runs: %s)\n' "baseline relay, keys on" "$(median "${base_keyed_runs[@]}")" "${base_keyed_runs[*]}"
fi
awk -v r="$relay_rps" -v n="$nginx_rps" 'BEGIN { printf "relay / nginx throughput: %.2f (target >= 0.9)\n", r / n }'
awk -v r="$keyed_rps" -v n="$nginx_rps" 'BEGIN { printf "relay with keys / nginx throughput: %.2f (target >= 0.9)\n", r / n }'
