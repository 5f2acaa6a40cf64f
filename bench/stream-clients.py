#!/usr/bin/env python3
"""Clients of a relay's /live/ stream, for the stream proxy benchmark. Loopback only.
  viewers PORT ROOM N     N players fetch the room's playlist and every address in it at
                          once, each whole; prints the bytes they received
  hold PORT PATH N RATE   N streams of PATH read at RATE bytes/s each; prints "ready" once all
                          have their first bytes, holds them until standard input closes
  ttfb URL COUNT          COUNT sequential GETs; prints p50 and p99 of the time to first byte
"""
import re
import socket
import sys
import threading
import time
import urllib.request


def fetch(url):
    with urllib.request.urlopen(url, timeout=60) as answer:
        return answer.read()


def addresses(playlist):
    found = []
    for line in playlist.decode().splitlines():
        if line and not line.startswith("#"):
            found.append(line)
        found += re.findall(r'URI="([^"]*)"', line)
    return found


def viewer(port, room, total):
    def walk(url):
        body = fetch(url)
        total.append(len(body))
        if url.endswith(".m3u8"):
            for address in addresses(body):
                walk(address)
    walk(f"http://127.0.0.1:{port}/live/{room}.m3u8")


def viewers(port, room, count):
    total = []
    threads = [threading.Thread(target=viewer, args=(port, room, total)) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(sum(total))


def hold(port, path, count, rate):
    streams = []
    for _ in range(count):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        s.connect(("127.0.0.1", port))
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: bench\r\n\r\n".encode())
        streams.append(s)
    for s in streams:
        s.recv(4096)
    print("ready", flush=True)
    stop = threading.Event()

    def trickle():
        while not stop.is_set():
            for s in streams:
                s.recv(rate // 10)
            time.sleep(0.1)
    threading.Thread(target=trickle, daemon=True).start()
    sys.stdin.read()
    stop.set()


def ttfb(url, count):
    host, port, path = re.match(r"http://([^:/]+):(\d+)(/.*)", url).groups()
    times = []
    for _ in range(count):
        s = socket.create_connection((host, int(port)))
        started = time.perf_counter()
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n".encode())
        s.recv(1)
        times.append((time.perf_counter() - started) * 1000)
        while s.recv(1 << 20):
            pass
        s.close()
    times.sort()
    print(f"{times[len(times) // 2]:.2f} {times[int(len(times) * 0.99) - 1]:.2f}")


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "viewers":
        viewers(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
    elif mode == "hold":
        hold(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        ttfb(sys.argv[2], int(sys.argv[3]))
