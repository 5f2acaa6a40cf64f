#!/usr/bin/env bash
# Figures of the web player and the guide: time from opening /watch/ROOM to the first frame
# in headless Chromium (p50 of 10) beside the same page pointed straight at the fake's stream;
# /epg.xml of 64 pages (6,400 rooms) from a warm cache; the weight of / and /watch/ROOM.
#   make bench-web      (builds first)   or   bench/web-figures.sh BUILD_DIR
build=${1:-build-bench}
source "$(dirname "$0")/common.sh"
check="$(dirname "$0")/../tests/web/browser-check.cjs"
web="$build/web"

media="$work/media"
mkdir -p "$media"
chmod 755 "$work"
"$(dirname "$0")/../scripts/make-test-stream" "$media" 20 1280x720

echo "== first frame, headless Chromium, 10 opens each (ms)"
start_fake --media-dir "$media" --stream index.m3u8 --media-cors --pages 64 --rooms-per-page 100
start_relay --client-rate 0 --max-page 64
# The same page, served by a plain file server, its video pointed at the fake's own address.
site="$work/site"
mkdir -p "$site/web"
cp "$web"/*.js "$web"/*.css "$site/web/"
sed -e "s|{{stream}}|http://$fake_at/media/index.m3u8|g" -e 's|{{[a-zA-Z]*}}|direct|g' \
    "$web/watch.html" > "$site/watch.html"
site_port=$(free_port)
python3 -m http.server "$site_port" --bind 127.0.0.1 --directory "$site" > /dev/null 2>&1 &
pids+=($!)
until curl -s -o /dev/null "http://127.0.0.1:$site_port/watch.html"; do sleep 0.05; done
p50() { python3 -c 'import json,sys; ms=sorted(json.loads(sys.stdin.read())["ms"]); print(f"p50 {ms[len(ms)//2]} ms  (min {ms[0]}, max {ms[-1]})")'; }
for player in native hlsjs; do
    query=$([ $player = hlsjs ] && echo "?player=hlsjs" || true)
    echo "$player, through the relay:   $(node "$check" firstframe "http://127.0.0.1:$relay_port/watch/1000$query" 10 | p50)"
    echo "$player, straight from fake:  $(node "$check" firstframe "http://127.0.0.1:$site_port/watch.html$query" 10 | p50)"
done

echo "== /epg.xml of 64 pages (6,400 rooms), warm cache"
curl -s -o /dev/null "http://127.0.0.1:$relay_port/epg.xml?pages=1-64"
for i in $(seq 20); do
    curl -s -o /dev/null -w '%{time_total} %{size_download}\n' "http://127.0.0.1:$relay_port/epg.xml?pages=1-64"
done | sort -n | awk '{ t[NR] = $1; b = $2 } END { printf "median %.1f ms, p90 %.1f ms, %d bytes (%.0f KiB)\n", t[int(NR/2)+1] * 1000, t[int(NR*0.9)] * 1000, b, b / 1024 }'
curl -s "http://127.0.0.1:$relay_port/epg.xml?pages=1-64" > "$work/epg.xml"
if command -v tv_validate_file > /dev/null; then
    XMLTV_SUPPLEMENT=/usr/share/xmltv tv_validate_file "$work/epg.xml" && echo "tv_validate_file: the 64-page guide is valid"
fi
gzip -9c "$work/epg.xml" | wc -c | awk '{ printf "gzip -9 of it: %.0f KiB\n", $1 / 1024 }'

echo "== page weight, without hls.js (bytes)"
weigh() { curl -s -o /dev/null -w '%{size_download}' "http://127.0.0.1:$relay_port$1"; }
home=$(weigh /); watch=$(weigh /watch/1000); css=$(weigh /web/trovelin.css)
browse=$(weigh /web/browse.js); player=$(weigh /web/watch.js); hls=$(weigh /web/hls.min.js)
echo "/ (page 1, 100 rooms): html $home + css $css + browse.js $browse = $((home + css + browse))"
echo "/watch/ROOM: html $watch + css $css + watch.js $player = $((watch + css + player)) (hls.min.js, when used: $hls)"
