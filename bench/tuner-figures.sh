#!/usr/bin/env bash
# Tuner figures, side by side in one run against the fake's live stream (2 s segments):
#   - CPU and resident memory per /auto/vN stream beside `ffmpeg -i HLS -c copy -f mpegts`
#     serving the same room (the way tuner emulators usually do it), STREAMS (4) of each for
#     SECONDS (60);
#   - time from the request to the first TS packet, p50 and p99, for a channel already tuned;
#   - 16 tuner streams of 4 rooms: CDN fetches per segment (target 1.0).
# Loopback only; every run is bounded in time.
#   make bench-tuner   (builds first)   or   bench/tuner-figures.sh BUILD_DIR
build=${1:-build-bench}
seconds=${SECONDS_PER_RUN:-60}
streams=${STREAMS:-4}
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
cpu_seconds() { awk '{ printf "%.2f", ($14 + $15) / 100 }' "/proc/$1/stat"; }

"$here/scripts/make-test-stream" "$work/segments" 20 640x360
rooms=()
for i in $(seq 1 12); do rooms+=(--live-room $((500 + i))); done
start_fake --live-dir "$work/segments" --live-segment-ms 2000 "${rooms[@]}"
start_relay --state-dir "$work/state" --discovery-port 0 --tuners 32 --client-rate 0
# Channels are read by room (/ts/ROOM), the same stream a lineup's /auto/vN gives.

echo "== $streams channel streams for $seconds s: the relay beside ffmpeg remuxing HLS to TS"
before=$(cpu_seconds "$relay_pid")
base_rss=$(rss_mib "$relay_pid")
readers=()
for i in $(seq 1 "$streams"); do
    curl -s -o /dev/null --max-time "$seconds" "http://127.0.0.1:$relay_port/ts/$((500 + i))" &
    readers+=($!)
done
ffmpegs=()
for i in $(seq 1 "$streams"); do
    ffmpeg -nostdin -v error -i "http://$fake_at/stream/$((504 + i))/1/index.m3u8" -c copy -f mpegts \
        -y /dev/null &
    ffmpegs+=($!)
done
sleep $((seconds - 2))
relay_cpu=$(awk -v a="$(cpu_seconds "$relay_pid")" -v b="$before" 'BEGIN { printf "%.2f", a - b }')
relay_rss=$(rss_mib "$relay_pid")
ff_cpu=0 ff_rss=0
for pid in "${ffmpegs[@]}"; do
    ff_cpu=$(awk -v a="$ff_cpu" -v b="$(cpu_seconds "$pid")" 'BEGIN { printf "%.2f", a + b }')
    ff_rss=$(awk -v a="$ff_rss" -v b="$(rss_mib "$pid")" 'BEGIN { printf "%.1f", a + b }')
    kill "$pid"
done
wait "${readers[@]}" 2> /dev/null || true
printf 'relay:  CPU %.3f s per stream, resident %.1f MiB per stream beyond its %s MiB\n' \
    "$(awk -v c="$relay_cpu" -v n="$streams" 'BEGIN { print c / n }')" \
    "$(awk -v a="$relay_rss" -v b="$base_rss" -v n="$streams" 'BEGIN { print (a - b) / n }')" "$base_rss"
printf 'ffmpeg: CPU %.3f s per stream, resident %.1f MiB per stream\n' \
    "$(awk -v c="$ff_cpu" -v n="$streams" 'BEGIN { print c / n }')" \
    "$(awk -v r="$ff_rss" -v n="$streams" 'BEGIN { print r / n }')"
awk -v r="$relay_cpu" -v f="$ff_cpu" 'BEGIN { printf "relay / ffmpeg CPU: %.2f (target <= 0.3)\n", r / f }'

echo "== first TS packet of a channel already tuned (one reader keeps it tuned), 50 requests"
curl -s -o /dev/null --max-time 60 "http://127.0.0.1:$relay_port/ts/501" &
keep=$!
sleep 5
for i in $(seq 1 50); do
    curl -s -o /dev/null --max-time 2 -w '%{time_starttransfer}\n' "http://127.0.0.1:$relay_port/ts/501" || true
done | sort -n | awk '{ t[NR] = $1 * 1000 } END { printf "first byte: p50 %.1f ms, p99 %.1f ms\n", t[int(NR * 0.5)], t[int(NR * 0.99)] }'
kill "$keep" 2> /dev/null || true

echo "== 16 tuner streams of 4 rooms for 30 s: CDN fetches per segment"
readers=()
for i in $(seq 1 16); do
    curl -s -o /dev/null --max-time 30 "http://127.0.0.1:$relay_port/ts/$((509 + i % 4))" &
    readers+=($!)
done
wait "${readers[@]}" 2> /dev/null || true
for r in 509 510 511 512; do curl -s "http://$fake_at/control/requests/$r"; done |
    awk '{ fetches += $2; segments++ } END { printf "%d segments, %d fetches: %.2f fetches per segment (target 1.0)\n", segments, fetches, fetches / segments }'
