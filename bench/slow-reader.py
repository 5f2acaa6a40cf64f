#!/usr/bin/env python3
"""Reads standard input at RATE bytes per second for at most SECONDS: a log reader that cannot
keep up.   usage: slow-reader.py RATE SECONDS"""
import sys
import time

rate, seconds = int(sys.argv[1]), float(sys.argv[2])
end = time.monotonic() + seconds
while time.monotonic() < end:
    if not sys.stdin.buffer.read1(rate):
        break
    time.sleep(1)
