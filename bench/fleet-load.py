#!/usr/bin/env python3
"""Asks ROOMS rooms PER_ROOM times each through one address, CONCURRENCY at once, in a shuffled
order; prints how the answers went. Optionally kills a process when half the requests are out.
Loopback only; bounded by the request count.
usage: fleet-load.py URL_BASE ROOMS PER_ROOM CONCURRENCY [PID_TO_KILL]"""
import http.client
import os
import random
import signal
import sys
import threading
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from urllib.parse import urlparse

base, rooms, per_room, concurrency = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
victim = int(sys.argv[5]) if len(sys.argv) > 5 else 0
parsed = urlparse(base)
work = [room for room in range(1, rooms + 1) for _ in range(per_room)]
random.seed(7)
random.shuffle(work)
statuses = Counter()
lock = threading.Lock()
done = 0


def ask(room):
    global done
    try:
        connection = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=30)
        connection.request("GET", f"/dl/yy1.php?t={900000 + room}")
        status = connection.getresponse().status
        connection.close()
    except Exception as error:  # noqa: BLE001 - any failure is a figure here
        status = type(error).__name__
    with lock:
        statuses[status] += 1
        done += 1
        if victim and done == len(work) // 2:
            os.kill(victim, signal.SIGKILL)


with ThreadPoolExecutor(concurrency) as pool:
    list(pool.map(ask, work))
print(" ".join(f"{k}:{v}" for k, v in sorted(statuses.items(), key=str)))
