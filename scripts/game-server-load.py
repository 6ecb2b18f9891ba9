#!/usr/bin/env python3
"""Puts the reference game server (`hearth-serve --game`) under two hostile loads and prints
what it costs: CPU while accept has no descriptors left, and memory while connections hold
large partial frames.

    scripts/game-server-load.py build/debug/apps/hearth-serve/hearth-serve
"""
import os
import socket
import struct
import subprocess
import sys
import time


def start(binary, limit=None):
    command = f"exec {binary} --game 0"
    if limit:
        command = f"ulimit -n {limit}; " + command
    p = subprocess.Popen(["sh", "-c", command], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    return p, int(p.stdout.readline().decode().strip().rsplit(":", 1)[1])


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().split()
    return (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")


def out_of_descriptors(binary, connections=250, limit=200):
    p, port = start(binary, limit)
    socks = []
    for _ in range(connections):
        s = socket.socket()
        s.settimeout(3)
        s.connect(("127.0.0.1", port))
        socks.append(s)
    time.sleep(0.5)
    before = cpu_seconds(p.pid)
    time.sleep(3)
    used = cpu_seconds(p.pid) - before
    print(f"{connections} connections under ulimit -n {limit}: {used:.2f} s of CPU in 3 s")
    p.terminate()
    p.wait()


def partial_frames(binary, connections=100):
    p, port = start(binary)
    length = 16 << 20
    chunk = bytes(1 << 20)
    socks, refused = [], 0
    for _ in range(connections):
        s = socket.socket()
        s.settimeout(5)
        s.connect(("127.0.0.1", port))
        try:
            s.sendall(struct.pack("<I", length))
            left = length - 1
            while left > 0:
                s.sendall(chunk[:min(left, len(chunk))])
                left -= min(left, len(chunk))
        except OSError:
            refused += 1
        socks.append(s)
    time.sleep(1)
    rss = next(l for l in open(f"/proc/{p.pid}/status") if l.startswith("VmRSS")).split()[1]
    print(f"{connections} connections each holding a 16 MiB frame minus one byte: "
          f"RSS {int(rss) // 1024} MiB, {refused} refused")
    p.terminate()
    p.wait()


if __name__ == "__main__":
    out_of_descriptors(sys.argv[1])
    partial_frames(sys.argv[1])
