#!/usr/bin/env bash
# A soak of mixed traffic against the relay: warm and fresh rooms, playlists, status, idle
# connections and slow readers, with resident memory and descriptors sampled every minute.
# Loopback only; bounded by SOAK_SECONDS (600 by default).    bench/soak.sh BUILD_DIR
build=${1:-build-bench}
total=${SOAK_SECONDS:-600}
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")/.." && pwd)


start_fake --pages 16 --rooms-per-page 100 --delay-ms 5
start_relay --client-rate 0 --cache-seconds 5 --playlist-seconds 10
port=$relay_port

cat > "$work/mixed.lua" <<'LUA'
-- Mostly warm rooms, some fresh ones, playlists and status now and then.
local n = 0
request = function()
    n = n + 1
    local pick = n % 100
    if pick < 70 then return wrk.format(nil, "/dl/yy1.php?t=" .. (n % 200)) end
    if pick < 90 then return wrk.format(nil, "/dl/yy1.php?t=" .. (1000000 + n)) end
    if pick < 97 then return wrk.format(nil, "/playlist.m3u?pages=1-16") end
    return wrk.format(nil, "/status.json")
end
LUA
wrk -t2 -c32 -d"${total}s" -s "$work/mixed.lua" "http://127.0.0.1:$port/" > "$work/wrk.out" &
wrk_pid=$!
echo "minute  resident MiB  descriptors  connections"
for minute in $(seq 0 $((total / 60))); do
    # Each minute also brings 200 idle clients and 20 slow readers, gone before the next.
    coproc HOLD { python3 "$here/bench/hold-connections.py" "$port" 200 20 "/playlist.m3u?pages=1-16" 5; }
    read -r _ <&"${HOLD[0]}"
    connections=$(curl -s "http://127.0.0.1:$port/status.json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["connections"])')
    printf '%6s  %12s  %11s  %11s\n' "$minute" "$(rss_mib $relay_pid)" "$(ls /proc/$relay_pid/fd | wc -l)" "$connections"
    [ "$minute" -lt $((total / 60)) ] && sleep 50
    exec {HOLD[1]}>&-
    wait "$HOLD_PID" 2> /dev/null || true
    [ "$minute" -lt $((total / 60)) ] && sleep 10
done
wait $wrk_pid || true
grep -E "requests in|Requests/sec|Non-2xx" "$work/wrk.out"
