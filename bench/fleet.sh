#!/usr/bin/env bash
# Three relays behind nginx with data/nginx/trovelin-fleet.conf: upstream resolutions with the
# room hash against round-robin, and every request answered while one relay is killed.
# Loopback only; bounded by request counts.    bench/fleet.sh BUILD_DIR
build=${1:-build-bench}
source "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")/.." && pwd)

rooms=50 per_room=30 concurrency=150

start_fake --delay-ms 200  # slow enough that concurrent asks for a room overlap
relay_ports=() relay_pids=()
start_relays() {
    relay_ports=() relay_pids=()
    for _ in 1 2 3; do
        start_relay --trusted-proxy 127.0.0.1 --client-rate 0 --client-upstream 16
        relay_pids+=("$relay_pid") relay_ports+=("$relay_port")
    done
}
stop_relays() { kill "${relay_pids[@]}" 2> /dev/null || true; wait "${relay_pids[@]}" 2> /dev/null || true; }
upstream_total() {
    local total=0 n
    for port in "${relay_ports[@]}"; do
        n=$(curl -s "http://127.0.0.1:$port/status.json" | python3 -c 'import json,sys; print(json.load(sys.stdin)["upstream"]["requests"])' 2> /dev/null || echo 0)
        total=$((total + n))
    done
    echo "$total"
}
nginx_port=
start_nginx() {  # balancing: hash or round-robin
    [ -f "$work/nginx.pid" ] && { kill "$(cat "$work/nginx.pid")"; while [ -f "$work/nginx.pid" ]; do sleep 0.05; done; }
    nginx_port=$(free_port)
    sed -e "s/127.0.0.1:8871/127.0.0.1:${relay_ports[0]}/; s/127.0.0.1:8872/127.0.0.1:${relay_ports[1]}/; s/127.0.0.1:8873/127.0.0.1:${relay_ports[2]}/" \
        -e "s/listen 8866;/listen 127.0.0.1:$nginx_port;/" "$here/data/nginx/trovelin-fleet.conf" > "$work/fleet.conf"
    [ "$1" = round-robin ] && sed -i 's/^    hash \$trovelin_room consistent;//' "$work/fleet.conf"
    cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http { access_log off; include $work/fleet.conf; }
CONF
    nginx -c "$work/nginx.conf" -p "$work"
    until curl -s -o /dev/null "http://127.0.0.1:$nginx_port/healthz"; do sleep 0.05; done
}

echo "== $rooms rooms x $per_room requests each, $concurrency at once, through nginx to 3 relays"
for balancing in hash round-robin; do
    start_relays
    start_nginx "$balancing"
    answers=$(python3 "$here/bench/fleet-load.py" "http://127.0.0.1:$nginx_port" $rooms $per_room $concurrency)
    printf '%-12s answers %-24s upstream resolutions %s\n' "$balancing" "$answers" "$(upstream_total)"
    stop_relays
done
start_relays
start_nginx hash
answers=$(python3 "$here/bench/fleet-load.py" "http://127.0.0.1:$nginx_port" $rooms $per_room $concurrency "${relay_pids[1]}")
printf '%-12s answers %-24s (relay 2 killed halfway)\n' "hash, kill" "$answers"
stop_relays
