#!/usr/bin/env bash
# The relay's bounds under load, each beside its floor in the same run: the access log on a
# pipe that cannot keep up, memory under huge upstream answers, and a full house of idle and
# slow clients. Loopback only; every run is bounded in time or count.
#   bench/relay-limits.sh BUILD_DIR
build=${1:-build-bench}
seconds=${SECONDS_PER_RUN:-10}
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")/.." && pwd)

peak_mib() { awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
fds() { ls "/proc/$1/fd" | wc -l; }
wrk_rps() { wrk -t2 -c64 -d"${seconds}s" "$@" | awk '/Requests\/sec/ { print $2 }'; }

start_fake
echo "== access log: stderr to a file, then to a pipe read at 4 KiB/s ($seconds s, 64 connections)"
relay_stderr=$work/log start_relay
port=$relay_port
curl -s -o /dev/null "http://127.0.0.1:$port/dl/yy1.php?t=123"
printf '%-40s %10s req/s\n' "log to a file (floor)" "$(wrk_rps "http://127.0.0.1:$port/dl/yy1.php?t=123")"
mkfifo "$work/slow-log"
python3 "$here/bench/slow-reader.py" 4096 $((seconds + 30)) < "$work/slow-log" &
pids+=($!)
relay_stderr=$work/slow-log start_relay
port2=$relay_port slow_pid=$relay_pid
curl -s -o /dev/null "http://127.0.0.1:$port2/dl/yy1.php?t=123"
before=$(rss_mib $slow_pid)
printf '%-40s %10s req/s\n' "log to a pipe nobody keeps up with" "$(wrk_rps "http://127.0.0.1:$port2/dl/yy1.php?t=123")"
dropped=$(curl -s "http://127.0.0.1:$port2/status.json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["logDropped"])')
echo "resident before $before MiB, after $(rss_mib $slow_pid) MiB; log lines dropped: $dropped"

echo "== 16 concurrent answers of 60 MB from the HLS interface"
start_fake --huge-rooms 16 --huge-bytes $((60 << 20))
start_relay --client-rate 0 --client-upstream 16
port3=$relay_port huge_pid=$relay_pid
idle=$(rss_mib $huge_pid)
seq 1 16 | xargs -P16 -I{} curl -s -o /dev/null -w '%{http_code}\n' "http://127.0.0.1:$port3/dl/yy1.php?t={}" \
    | sort | uniq -c | awk '{ printf "answers: %s x %s\n", $1, $2 }'
echo "resident idle $idle MiB, peak $(peak_mib $huge_pid) MiB (target <= 100 MiB)"

echo "== 10,000 idle connections, then 400 slow readers (cap 10,400)"
start_fake --pages 1 --rooms-per-page 2000
start_relay --max-connections 10400
port4=$relay_port full_pid=$relay_pid
curl -s -o /dev/null "http://127.0.0.1:$port4/playlist.m3u?pages=1"
curl -s -o /dev/null "http://127.0.0.1:$port4/dl/yy1.php?t=123"
echo "relay idle: $(fds $full_pid) fds, $(rss_mib $full_pid) MiB"
coproc HOLD { python3 "$here/bench/hold-connections.py" "$port4" 10000 400 "/playlist.m3u?pages=1" 50; }
read -r ready <&"${HOLD[0]}"
# The slow readers' answers fill the socket buffers (megabytes each) while the relay builds
# them; then nothing moves. One-second windows show the relay drain and then idle, before the
# idle clients go at the 30 s read timeout.
for window in $(seq 1 20); do
    t0=$(cpu_ticks $full_pid)
    sleep 1
    t1=$(cpu_ticks $full_pid)
    cpu+=("$(( (t1 - t0) * 100 / $(getconf CLK_TCK) ))%")
done
echo "while full: $(fds $full_pid) fds, $(rss_mib $full_pid) MiB, CPU per second: ${cpu[*]}"
full_code=$(curl -s -o /dev/null -m 1 -w '%{http_code}' "http://127.0.0.1:$port4/healthz" || true)
echo "a fresh client while full: ${full_code:-000} within 1 s (000: waits in the kernel's queue)"
exec {HOLD[1]}>&-
wait "$HOLD_PID" 2> /dev/null || true
for _ in 1 2 3 4 5; do
    curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port4/dl/yy1.php?t=123"
done | sort -n | awk '{ t[NR] = $1 } END { printf "fresh client after they went: median %.1f ms\n", t[3] * 1000 }'
sleep 2  # the slow readers' connections end as their next writes fail
echo "after: $(fds $full_pid) fds, $(rss_mib $full_pid) MiB"

echo "== fairness: one client floods 400 fresh rooms, the service answers after 100 ms"
start_fake --delay-ms 100
start_relay --client-rate 0 --trusted-proxy 127.0.0.1
python3 "$here/bench/fairness.py" "$relay_port" 400
echo "(target: one upstream exchange, 100 ms, + 100 ms)"
