#!/usr/bin/env bash
# Load figures of trovelin-relay, side by side with nginx answering the same path with a
# static redirect (the floor for a redirect server on this machine). All traffic stays on
# 127.0.0.1; every run is bounded in time (wrk -d) or in count (the Lua scripts stop).
#   make bench-load      (builds first)   or   bench/relay-load.sh BUILD_DIR
build=${1:-build-bench}
seconds=${SECONDS_PER_RUN:-10}
source "$(dirname "$0")/common.sh"

wrk_line() {  # label, url, extra wrk args
    local label=$1 url=$2; shift 2
    local out
    out=$(wrk -t2 -c64 -d"${seconds}s" --latency "$@" "$url")
    local rps p99
    rps=$(awk '/Requests\/sec/ { print $2 }' <<< "$out")
    p99=$(awk '$1 == "99%" { print $2 }' <<< "$out")
    printf '%-44s %12s req/s   p99 %8s\n' "$label" "$rps" "$p99"
    last_rps=$rps
}

echo "== warm cache: relay against nginx's static 302 ($seconds s, 64 connections each)"
start_fake
start_relay
port=$relay_port
curl -s -o /dev/null "http://127.0.0.1:$port/dl/yy1.php?t=123"
start_nginx_302
wrk_line "nginx, return 302 (floor)" "http://127.0.0.1:$nginx_port/dl/yy1.php?t=123"
nginx_rps=$last_rps
wrk_line "trovelin-relay, cache warm" "http://127.0.0.1:$port/dl/yy1.php?t=123"
relay_rps=$last_rps
awk -v r="$relay_rps" -v n="$nginx_rps" 'BEGIN { printf "relay / nginx throughput: %.2f (target >= 0.5)\n", r / n }'

echo "== cache off, service answering after 10 ms, --max-upstream 16"
start_fake --delay-ms 10
start_relay --cache-seconds 0 --max-upstream 16 --client-upstream 16 --client-rate 0
slow_port=$relay_port
cat > "$work/rooms.lua" <<'LUA'
-- A new room for every request, none shared between wrk's threads.
local threads = 0
setup = function(thread)
    threads = threads + 1
    thread:set("base", threads * 100000000)
end
local n = 0
request = function()
    n = n + 1
    return wrk.format(nil, "/dl/yy1.php?t=" .. (base + n))
end
LUA
wrk_line "trovelin-relay, cache off, 10 ms upstream" "http://127.0.0.1:$slow_port/" -s "$work/rooms.lua"
awk -v r="$last_rps" 'BEGIN { printf "bound by --max-upstream: 16 / 10 ms = 1600 req/s at most; measured %.0f, %.0f%% of it\n", r, r / 16 }' 

echo "== memory: requests for distinct rooms, cache on (LRU of 10,000 rooms)"
start_fake
start_relay --client-rate 0
mem_port=$relay_port
idle=$(rss_mib "$relay_pid")
run_count 10000 10000 0 "http://127.0.0.1:$mem_port/"
first=$(rss_mib "$relay_pid")
run_count 10000 90000 0 "http://127.0.0.1:$mem_port/"
hundred=$(rss_mib "$relay_pid")
run_count 100000 100000 1000000 "http://127.0.0.1:$mem_port/"
distinct=$(rss_mib "$relay_pid")
printf 'resident: idle %s MiB; after 10,000 requests (10,000 rooms) %s MiB; after 100,000 (same 10,000 rooms) %s MiB; after 100,000 more for 100,000 new rooms %s MiB\n' \
    "$idle" "$first" "$hundred" "$distinct"
awk -v a="$first" -v b="$hundred" -v c="$distinct" 'BEGIN { printf "ratio to the first 10,000: %.2f and %.2f (target <= 1.5)\n", b / a, c / a }'
curl -s "http://127.0.0.1:$mem_port/status.json"
