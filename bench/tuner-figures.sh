#!/usr/bin/env bash
# Tuner figures, side by side in one run against the fake's live stream (2 s segments):
#   - CPU and resident memory per /auto/vN stream beside `ffmpeg -i HLS -c copy -f mpegts`
#     serving the same room (the way tuner emulators usually do it), STREAMS (4) of each for
#     SECONDS (60);
#   - time from the request to the first TS packet, p50 and p99, for a channel already tuned;
#   - 16 tuner streams of 4 rooms: CDN fetches per segment (target 1.0).
# Loopback only; every run is bounded in time.
# RUNS (1) repeats the CPU comparison and gives the median: this machine's noise is large.
#   make bench-tuner   (builds first)   or   bench/tuner-figures.sh BUILD_DIR
build=${1:-build-bench}
seconds=${SECONDS_PER_RUN:-60}
streams=${STREAMS:-4}
runs=${RUNS:-1}
size=${SIZE:-640x360}  # the test picture's size: 1280x720 is nearer a real room's bitrate
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
cpu_seconds() { awk '{ printf "%.2f", ($14 + $15) / 100 }' "/proc/$1/stat"; }

"$here/scripts/make-test-stream" "$work/segments" 20 "$size"
rooms=()
for i in $(seq 1 12); do rooms+=(--live-room $((500 + i))); done
for i in $(seq 1 $((2 * streams * runs))); do rooms+=(--live-room $((600 + i))); done
start_fake --live-dir "$work/segments" --live-segment-ms 2000 "${rooms[@]}"
start_relay --state-dir "$work/state" --discovery-port 0 --tuners 32 --client-rate 0
# Channels are read by room (/ts/ROOM), the same stream a lineup's /auto/vN gives.

# One comparison: STREAMS relay channels and STREAMS ffmpeg remuxes of other rooms of the same
# stream, side by side for SECONDS; prints both and appends the ratio to $work/ratios.
# Sums the CPU seconds of the given processes.
cpu_of() { for pid in "$@"; do cpu_seconds "$pid"; echo; done | awk '{ s += $1 } END { printf "%.2f", s }'; }
# One comparison: STREAMS relay channels and STREAMS ffmpeg remuxes of other rooms of the same
# stream, side by side for SECONDS. CPU is given for the whole time (start-up included) and for
# the steady state after the first WARM (6) seconds, which is what a channel watched for an
# hour costs. The ratios are appended to $work/ratios and $work/steady.
compare_cpu() {
    local base=$1 before base_rss relay_cpu relay_rss ff_cpu ff_rss=0 pid warm=${WARM:-6}
    local relay_warm ff_warm relay_steady ff_steady
    before=$(cpu_seconds "$relay_pid")
    base_rss=$(rss_mib "$relay_pid")
    local readers=() ffmpegs=()
    for i in $(seq 1 "$streams"); do
        curl -s -o /dev/null --max-time "$seconds" "http://127.0.0.1:$relay_port/ts/$((base + i))" &
        readers+=($!)
    done
    for i in $(seq 1 "$streams"); do
        ffmpeg -nostdin -v error -i "http://$fake_at/stream/$((base + streams + i))/1/index.m3u8" \
            -c copy -f mpegts -y /dev/null &
        ffmpegs+=($!)
    done
    sleep "$warm"
    relay_warm=$(cpu_seconds "$relay_pid")
    ff_warm=$(cpu_of "${ffmpegs[@]}")
    sleep $((seconds - 2 - warm))
    relay_cpu=$(awk -v a="$(cpu_seconds "$relay_pid")" -v b="$before" 'BEGIN { printf "%.2f", a - b }')
    relay_steady=$(awk -v a="$(cpu_seconds "$relay_pid")" -v b="$relay_warm" 'BEGIN { printf "%.2f", a - b }')
    ff_cpu=$(cpu_of "${ffmpegs[@]}")
    ff_steady=$(awk -v a="$ff_cpu" -v b="$ff_warm" 'BEGIN { printf "%.2f", a - b }')
    relay_rss=$(rss_mib "$relay_pid")
    for pid in "${ffmpegs[@]}"; do
        ff_rss=$(awk -v a="$ff_rss" -v b="$(rss_mib "$pid")" 'BEGIN { printf "%.1f", a + b }')
        kill "$pid"
    done
    wait "${readers[@]}" 2> /dev/null || true
    # The relay's base grows from run to run with the segment cache (--segment-cache-mb, 64 by
    # default), which keeps what it fetched until its budget is used.
    printf 'relay:  CPU %.3f s per stream (%.3f s after the first %s s), resident %.1f MiB per stream beyond its %s MiB\n' \
        "$(awk -v c="$relay_cpu" -v n="$streams" 'BEGIN { print c / n }')" \
        "$(awk -v c="$relay_steady" -v n="$streams" 'BEGIN { print c / n }')" "$warm" \
        "$(awk -v a="$relay_rss" -v b="$base_rss" -v n="$streams" 'BEGIN { print (a - b) / n }')" "$base_rss"
    printf 'ffmpeg: CPU %.3f s per stream (%.3f s after the first %s s), resident %.1f MiB per stream\n' \
        "$(awk -v c="$ff_cpu" -v n="$streams" 'BEGIN { print c / n }')" \
        "$(awk -v c="$ff_steady" -v n="$streams" 'BEGIN { print c / n }')" "$warm" \
        "$(awk -v r="$ff_rss" -v n="$streams" 'BEGIN { print r / n }')"
    awk -v r="$relay_cpu" -v f="$ff_cpu" 'BEGIN { printf "%.2f\n", r / f }' >> "$work/ratios"
    awk -v r="$relay_steady" -v f="$ff_steady" 'BEGIN { printf "%.2f\n", (f > 0 ? r / f : 0) }' >> "$work/steady"
    printf 'relay / ffmpeg CPU: %s (target <= 0.3); after the first %s s: %s\n' \
        "$(tail -n 1 "$work/ratios")" "$warm" "$(tail -n 1 "$work/steady")"
}

echo "== $streams channel streams for $seconds s: the relay beside ffmpeg remuxing HLS to TS, $runs run(s)"
for run in $(seq 1 "$runs"); do
    # Rooms not used before in this script, so every run starts the relay's followers afresh.
    compare_cpu $((600 + (run - 1) * 2 * streams))
done
# The median of a file of numbers, a line each.
median_of() {
    sort -n "$1" | awk '{ r[NR] = $1 } END {
        printf "%d runs: %.2f", NR, (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }'
}
if [ "$runs" -gt 1 ]; then
    echo "median relay / ffmpeg CPU over $(median_of "$work/ratios"); steady, over $(median_of "$work/steady")"
fi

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
