#!/usr/bin/env python3
"""Opens IDLE connections that send nothing and SLOW connections that send REQUESTS pipelined
requests for PATH and never read; prints "ready" and holds them until its standard input
closes. Loopback only.   usage: hold-connections.py PORT IDLE SLOW PATH REQUESTS"""
import socket
import sys

port, idle, slow, path, requests = (int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]),
                                    sys.argv[4], int(sys.argv[5]))
held = []
for _ in range(idle):
    held.append(socket.create_connection(("127.0.0.1", port)))
burst = f"GET {path} HTTP/1.1\r\nHost: bench\r\n\r\n".encode() * requests
for _ in range(slow):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    try:
        s.send(burst)
    except BlockingIOError:
        pass
    held.append(s)
print("ready", flush=True)
sys.stdin.read()
for s in held:
    s.close()
