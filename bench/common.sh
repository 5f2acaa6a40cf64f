# Sourced by the whole-program benchmarks: a scratch folder, processes ended on exit, and the
# fake service on loopback.   build=... must be set first.
set -euo pipefail
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the fake service with these options; sets $fake_at to its host:port, $fake_pid.
start_fake() {
    "$build/tests/support/trovelin-fake-service" "$@" > "$work/fake" 2> /dev/null &
    fake_pid=$!
    pids+=("$fake_pid")
    until [ -s "$work/fake" ]; do sleep 0.05; done
    fake_at=$(head -1 "$work/fake")
    rm -f "$work/fake"
}

# A free port on 127.0.0.1.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# A process's resident memory in MiB.
rss_mib() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
# Starts the relay on a free port against the fake ($fake_at) with these options, standard
# error to $relay_stderr (/dev/null unless set); sets $relay_port and $relay_pid once it
# answers.
start_relay() {
    relay_port=$(free_port)
    "$build/src/relay/trovelin-relay" --listen "127.0.0.1:$relay_port" --hls-host "$fake_at" \
        --page-host "$fake_at" "$@" 2> "${relay_stderr:-/dev/null}" &
    relay_pid=$!
    pids+=("$relay_pid")
    until curl -s -o /dev/null "http://127.0.0.1:$relay_port/healthz"; do sleep 0.05; done
}

# Starts nginx answering /dl/yy1.php with a static 302 on two workers, the floor of a redirect
# server on this machine; sets $nginx_port once it answers.
start_nginx_302() {
    nginx_port=$(free_port)
    cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    server {
        listen 127.0.0.1:$nginx_port;
        location = /dl/yy1.php { return 302 http://cdn.example.test/live/123.m3u8; }
    }
}
CONF
    nginx -c "$work/nginx.conf" -p "$work"
    until curl -s -o /dev/null "http://127.0.0.1:$nginx_port/dl/yy1.php?t=123"; do sleep 0.05; done
}

# Asks for ROOMS distinct rooms in turn from $1 (http://HOST:PORT/) on one wrk thread, stopping
# after TOTAL answers (wrk still waits out its -d): run_count ROOMS TOTAL [OFFSET] BASE
run_count() {
    [ -f "$work/count.lua" ] || cat > "$work/count.lua" <<'LUA'
local n, done = 0, 0
local rooms, total = tonumber(os.getenv("ROOMS")), tonumber(os.getenv("TOTAL"))
local offset = tonumber(os.getenv("OFFSET") or "0")
request = function()
    n = n + 1
    return wrk.format(nil, "/dl/yy1.php?t=" .. (offset + n % rooms))
end
response = function()
    done = done + 1
    if done >= total then wrk.thread:stop() end
end
LUA
    ROOMS=$1 TOTAL=$2 OFFSET=${3:-0} wrk -t1 -c16 -d30s -s "$work/count.lua" "$4" > /dev/null
}
