#!/usr/bin/env bash
# Figures of the relay's stream proxy (/live/), side by side with nginx proxy_pass (default
# buffering) to the same origin: an nginx serving 2 MB segments from a scratch folder. All
# traffic stays on 127.0.0.1; every run is bounded in time or in count.
#   make bench-stream      (builds first)   or   bench/stream-proxy.sh BUILD_DIR
build=${1:-build-bench}
seconds=${SECONDS_PER_RUN:-10}
source "$(dirname "$0")/common.sh"
clients="$(dirname "$0")/stream-clients.py"
tick=$(getconf CLK_TCK)
segment_bytes=$((2 << 20))

media="$work/media"
mkdir -p "$media"
chmod 755 "$work"  # nginx's workers read the segments as another user
{
    echo "#EXTM3U"; echo "#EXT-X-TARGETDURATION:2"
    for i in $(seq 0 63); do
        head -c $segment_bytes /dev/urandom > "$media/seg$i.ts"
        echo "#EXTINF:2,"; echo "seg$i.ts"
    done
} > "$media/index.m3u8"
head -10 "$media/index.m3u8" > "$media/four.m3u8"  # four segments, for the viewers
head -c $((256 << 20)) /dev/zero > "$media/big.ts"
printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nbig.ts\n' > "$media/big.m3u8"

origin_port=$(free_port)
proxy_port=$(free_port)
# Two nginx: the origin, and the proxy in front of it, each with its own worker, so that the
# proxy's CPU is counted alone, as the relay's is.
mkdir -p "$work/origin" "$work/proxy"
cat > "$work/origin/nginx.conf" <<CONF
worker_processes 1;
pid $work/origin/nginx.pid;
error_log $work/origin/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    server { listen 127.0.0.1:$origin_port; location /media/ { alias $media/; } }
}
CONF
cat > "$work/proxy/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/proxy/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    server { listen 127.0.0.1:$proxy_port; location / { proxy_pass http://127.0.0.1:$origin_port; } }
}
CONF
nginx -c "$work/origin/nginx.conf" -p "$work/origin"
nginx -c "$work/proxy/nginx.conf" -p "$work/proxy"
trap 'kill "$(cat "$work/origin/nginx.pid")" 2>/dev/null || true; cleanup' EXIT
until curl -s -o /dev/null "http://127.0.0.1:$proxy_port/media/seg0.ts"; do sleep 0.05; done
origin="http://127.0.0.1:$origin_port/media"

cpu_ticks() { local sum=0; for pid in "$@"; do sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$pid/stat"))); done; echo $sum; }
nginx_pids() { pgrep -P "$(cat "$work/nginx.pid")" | tr '\n' ' '; }

# The 64 segment paths of a playlist, for wrk to take in turn.
cat > "$work/paths.lua" <<'LUA'
local paths = {}
for line in io.lines(os.getenv("PATHS")) do paths[#paths + 1] = line end
local n = 0
setup = function(thread) thread:set("n", math.random(#paths)) end
request = function()
    n = n + 1
    return wrk.format(nil, paths[n % #paths + 1])
end
LUA

run_wrk() {  # label, port, paths file, pids for CPU
    local label=$1 port=$2 paths=$3; shift 3
    local before after out requests gb
    before=$(cpu_ticks "$@")
    out=$(PATHS=$paths wrk -t2 -c64 -d"${seconds}s" -s "$work/paths.lua" "http://127.0.0.1:$port/")
    after=$(cpu_ticks "$@")
    requests=$(awk '/requests in/ { print $1 }' <<< "$out")
    if grep -q "Non-2xx" <<< "$out"; then echo "$label: some answers failed" >&2; echo "$out" >&2; exit 1; fi
    gb=$(awk -v r="$requests" -v b=$segment_bytes 'BEGIN { printf "%.3f", r * b / 1e9 }')
    awk -v l="$label" -v r="$requests" -v s="$seconds" -v g="$gb" -v c="$((after - before))" -v t="$tick" \
        'BEGIN { printf "%-46s %8.0f MB/s  %6.1f req/s  %6.2f CPU s/GB\n", l, g * 1000 / s, r / s, c / t / g }'
    last_mbps=$(awk -v g="$gb" -v s="$seconds" 'BEGIN { print g * 1000 / s }')
}

echo "== throughput: 2 MB segments, 64 connections, $seconds s each"
sed -n 's/^seg/\/media\/seg/p' "$media/index.m3u8" > "$work/nginx-paths"
run_wrk "nginx proxy_pass (floor)" "$proxy_port" "$work/nginx-paths" $(nginx_pids)
nginx_mbps=$last_mbps
for cache in 0 64; do
    start_fake --room-address "$origin/index.m3u8"
    start_relay --segment-cache-mb $cache --client-rate 0
    curl -s "http://127.0.0.1:$relay_port/live/1.m3u8" | grep '^http' | sed 's|^http://[^/]*||' > "$work/relay-paths"
    [ "$(wc -l < "$work/relay-paths")" = 64 ] || { echo "the relay's playlist is not whole" >&2; exit 1; }
    run_wrk "trovelin-relay, --segment-cache-mb $cache" "$relay_port" "$work/relay-paths" "$relay_pid"
    awk -v r="$last_mbps" -v n="$nginx_mbps" 'BEGIN { printf "   relay / nginx throughput: %.2f (target >= 0.8)\n", r / n }'
    kill "$relay_pid" "$fake_pid"; wait "$relay_pid" "$fake_pid" 2>/dev/null || true
done

echo "== memory: 64 streams of one 256 MB file read at 256 KiB/s each"
for cache in 0 64; do
    start_fake --room-address "$origin/big.m3u8"
    start_relay --segment-cache-mb $cache --client-rate 0
    path=$(curl -s "http://127.0.0.1:$relay_port/live/1.m3u8" | grep '^http' | sed 's|^http://[^/]*||')
    idle=$(rss_mib "$relay_pid")
    exec {hold_in}> >(python3 "$clients" hold "$relay_port" "$path" 64 262144 > "$work/held")
    until grep -q ready "$work/held" 2>/dev/null; do sleep 0.1; done
    sleep 3
    held=$(rss_mib "$relay_pid")
    awk -v c="$cache" -v i="$idle" -v h="$held" 'BEGIN { printf "--segment-cache-mb %-3s idle %6.1f MiB, 64 streams %6.1f MiB: %.2f MiB per stream (target <= 1)\n", c, i, h, (h - i) / 64 }'
    exec {hold_in}>&-
    kill "$relay_pid" "$fake_pid"; wait "$relay_pid" "$fake_pid" 2>/dev/null || true
done

echo "== upstream bytes: 8 viewers of one room beside one (four 2 MB segments)"
for count in 1 8; do
    start_fake --room-address "$origin/four.m3u8"
    start_relay --client-rate 0
    got=$(python3 "$clients" viewers "$relay_port" 1 $count)
    upstream=$(curl -s "http://127.0.0.1:$relay_port/status.json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["stream"]["upstreamBytes"])')
    echo "$count viewer(s): $got bytes to viewers, $upstream media bytes from upstream"
    eval "upstream_$count=$upstream"
    kill "$relay_pid" "$fake_pid"; wait "$relay_pid" "$fake_pid" 2>/dev/null || true
done
awk -v a="$upstream_8" -v b="$upstream_1" 'BEGIN { printf "8 viewers / 1 viewer upstream: %.2f (target <= 1.1)\n", a / b }'

echo "== first byte of a 2 MB segment, 300 requests one after another (ms, p50 p99)"
start_fake --room-address "$origin/index.m3u8"
start_relay --segment-cache-mb 0 --client-rate 0
playlist=$(curl -s "http://127.0.0.1:$relay_port/live/1.m3u8")
path=$(awk '/^http/ { sub("^http://[^/]*", ""); print; exit }' <<< "$playlist")
echo "origin, straight:       $(python3 "$clients" ttfb "$origin/seg0.ts" 300)"
echo "nginx proxy_pass:       $(python3 "$clients" ttfb "http://127.0.0.1:$proxy_port/media/seg0.ts" 300)"
echo "trovelin-relay, uncached: $(python3 "$clients" ttfb "http://127.0.0.1:$relay_port$path" 300)"
