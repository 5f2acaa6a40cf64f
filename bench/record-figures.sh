#!/usr/bin/env bash
# Recording figures, side by side in one run against the fake's live stream (2 s segments):
#   - one room recorded by trovelin-cli beside `ffmpeg -i URL -c copy` and `streamlink -o`,
#     each on a room of its own with the same stream, for RECORD_SECONDS (600): CPU seconds
#     and peak resident memory;
#   - the same three while each playlist stalls for 20 s: the segments each one missed;
#   - RELAY_ROOMS (50) rooms recorded at once by one relay for RELAY_SECONDS (120): CPU,
#     resident memory, gaps.
# Loopback only; every run is bounded in time.
#   make bench-record   (builds first)   or   bench/record-figures.sh BUILD_DIR
build=${1:-build-bench}
seconds=${RECORD_SECONDS:-600}
relay_seconds=${RELAY_SECONDS:-120}
relay_rooms=${RELAY_ROOMS:-50}
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
cpu_seconds() { awk '{ printf "%.2f", ($14 + $15) / 100 }' "/proc/$1/stat"; }
peak_mib() { awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

"$here/scripts/make-test-stream" "$work/segments" 20 640x360
rooms=()
for i in $(seq 1 "$relay_rooms"); do rooms+=(--live-room $((2000 + i))); done
start_fake --live-dir "$work/segments" --live-segment-ms 2000 --live-room 1001 --live-room 1002 \
    --live-room 1003 --live-room 1011 --live-room 1012 --live-room 1013 "${rooms[@]}"
live_url() { echo "http://$fake_at/stream/$1/1/index.m3u8"; }

# Records with all three tools for $2 seconds, on rooms $1+1, $1+2, $1+3; after $3 seconds
# (when given) every playlist stalls for 20 s. Prints a line per tool.
three_tools() {
    local base=$1 duration=$2 stall_after=${3:-}
    mkdir -p "$work/out$base"
    "$build/src/cli/trovelin-cli" record $((base + 1)) --out "$work/out$base" --for "$duration" \
        --hls-host "$fake_at" --page-host "$fake_at" 2> /dev/null &
    local cli=$!
    ffmpeg -nostdin -v error -y -i "$(live_url $((base + 2)))" -c copy -f mpegts "$work/out$base/ffmpeg.ts" &
    local ff=$!
    local sl=
    if command -v streamlink > /dev/null; then
        streamlink --quiet -f -o "$work/out$base/streamlink.ts" "hls://$(live_url $((base + 3)))" best &
        sl=$!
    fi
    if [ -n "$stall_after" ]; then
        sleep "$stall_after"
        for r in 1 2 3; do curl -s -o /dev/null "http://$fake_at/control/stall/$((base + r))?ms=20000"; done
        sleep $((duration - stall_after))
    else
        sleep "$duration"
    fi
    local label pid line
    for pair in "trovelin-cli:$cli:1" "ffmpeg -c copy:$ff:2" "streamlink -o:$sl:3"; do
        IFS=: read -r label pid r <<< "$pair"
        [ -n "$pid" ] || { printf '%-16s not installed\n' "$label"; continue; }
        line=$(printf '%-16s CPU %6s s  peak RSS %6s MiB' "$label" "$(cpu_seconds "$pid")" "$(peak_mib "$pid")")
        # Missed: sequence numbers between the first and last fetched that were never fetched.
        missed=$(curl -s "http://$fake_at/control/requests/$((base + r))" |
            awk 'NR == 1 { first = $1 } { seen[$1] = 1; last = $1 } END { m = 0; for (s = first; s <= last; s++) if (!(s in seen)) m++; print m }')
        echo "$line  missed segments $missed"
        kill -INT "$pid" 2> /dev/null || true
    done
    wait "$cli" "$ff" ${sl:+"$sl"} 2> /dev/null || true
}

echo "== one room for $seconds s, each tool on a room of its own"
three_tools 1000 "$seconds"
echo "== the same, the playlist stalling for 20 s after 20 s (60 s in all)"
three_tools 1010 60 20

echo "== $relay_rooms rooms recorded at once by one relay for $relay_seconds s"
mkdir -p "$work/relay-out"
start_relay --record-dir "$work/relay-out" --state-dir "$work/state" --client-rate 0 --min-free-mb 0
before=$(cpu_seconds "$relay_pid")
for i in $(seq 1 "$relay_rooms"); do
    curl -s -o /dev/null -X POST "http://127.0.0.1:$relay_port/record/$((2000 + i))"
done
sleep "$relay_seconds"
cpu=$(awk -v a="$(cpu_seconds "$relay_pid")" -v b="$before" 'BEGIN { printf "%.2f", a - b }')
rss=$(rss_mib "$relay_pid")
for i in $(seq 1 "$relay_rooms"); do
    curl -s -o /dev/null -X DELETE "http://127.0.0.1:$relay_port/record/$((2000 + i))"
done
gaps=$(cat "$work"/relay-out/*.json | python3 -c '
import json, sys
text = sys.stdin.read().replace("}\n{", "}\n\x00{")
print(sum(len(json.loads(part)["gaps"]) for part in text.split("\x00") if part.strip()))')
files=$(ls "$work"/relay-out/*.ts | wc -l)
printf 'relay: CPU %s s for %s s (%.1f%% of one core), resident %s MiB (peak %s MiB), %s files, gaps %s (target 0)\n' \
    "$cpu" "$relay_seconds" "$(awk -v c="$cpu" -v s="$relay_seconds" 'BEGIN { print 100 * c / s }')" "$rss" "$(peak_mib "$relay_pid")" "$files" "$gaps"
