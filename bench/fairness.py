#!/usr/bin/env python3
"""One client floods FLOOD fresh rooms at once; while it does, another client asks fresh rooms
one after another. Prints the other client's latencies. Clients are told apart by
X-Forwarded-For, which the relay believes from 127.0.0.1 (--trusted-proxy). Loopback only.
usage: fairness.py PORT FLOOD"""
import http.client
import statistics
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

port, flood = int(sys.argv[1]), int(sys.argv[2])


def ask(room, client):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    started = time.monotonic()
    connection.request("GET", f"/dl/yy1.php?t={room}", headers={"X-Forwarded-For": client})
    status = connection.getresponse().status
    connection.close()
    return status, (time.monotonic() - started) * 1000


flooding = ThreadPoolExecutor(flood)
flood_answers = [flooding.submit(ask, 5000000 + n, "10.0.0.1") for n in range(flood)]
time.sleep(0.5)  # the flood is queued by now
other = [ask(7000000 + n, "10.0.0.2") for n in range(10)]
statuses = [s for s, _ in other]
latencies = sorted(ms for _, ms in other)
print(f"other client while {flood} fresh rooms flood: statuses {set(statuses)}, "
      f"latency median {statistics.median(latencies):.0f} ms, max {latencies[-1]:.0f} ms")
done = [f.result() for f in flood_answers]
print("flood answers: " + ", ".join(f"{s}: {sum(1 for d, _ in done if d == s)}"
                                    for s in sorted({d for d, _ in done})))
