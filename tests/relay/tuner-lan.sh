#!/bin/sh
# A LAN of two network namespaces for the tuner's discovery: this one holds the relay on
# 192.0.2.1/24 (veth0), a second the client on $CLIENT_ADDR (veth1). The client runs
# SiliconDust's hdhomerun_config (broadcast discovery), then sends 20 unicast discover
# requests at once and counts the replies. Run as: unshare --net sh tuner-lan.sh
# Environment: RELAY (the program), RELAY_ARGS, CLIENT_ADDR, LAN_DIR (a scratch folder).
set -e
ip link set lo up
ip link add veth0 type veth peer name veth1
ip addr add 192.0.2.1/24 dev veth0
ip link set veth0 up
ip route add 198.51.100.0/24 dev veth0
"$RELAY" --listen 192.0.2.1:18866 --open --state-dir "$LAN_DIR/state" --discovery-port 65001 \
    $RELAY_ARGS 2> "$LAN_DIR/relay.log" &
relay=$!
unshare --net sh -c "echo \$\$ > '$LAN_DIR/client.pid'; exec sleep 60" &
while [ ! -s "$LAN_DIR/client.pid" ]; do sleep 0.02; done
client=$(cat "$LAN_DIR/client.pid")
ip link set veth1 netns "$client"
while ! grep -q "listening on" "$LAN_DIR/relay.log"; do sleep 0.02; done
nsenter -t "$client" -n sh -s <<SCRIPT || true
ip link set lo up
ip addr add $CLIENT_ADDR dev veth1
ip link set veth1 up
ip route add default dev veth1
for i in 1 2 3 4 5 6 7 8 9 10; do
    hdhomerun_config discover 2>&1 | grep -q "found at" && break
    sleep 0.2
done
hdhomerun_config discover 2>&1
python3 - <<'PY'
import socket, struct, time, zlib
payload = bytes([1, 4, 0, 0, 0, 1, 2, 4, 0xff, 0xff, 0xff, 0xff])
packet = struct.pack(">HH", 2, len(payload)) + payload
packet += struct.pack("<I", zlib.crc32(packet) & 0xffffffff)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.5)
for _ in range(20):
    s.sendto(packet, ("192.0.2.1", 65001))
replies = 0
try:
    while True:
        s.recv(1500)
        replies += 1
except OSError:
    pass
print("replies", replies)
PY
SCRIPT
kill "$relay" "$client" 2> /dev/null || true
wait "$relay" 2> /dev/null || true
