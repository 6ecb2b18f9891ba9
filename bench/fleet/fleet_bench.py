#!/usr/bin/env python3
"""A fleet of headless clients on one machine: one hearth-serve (content and central
configuration), one game server, and N `hearth run --no-render` clients started at once, each
with its own data directory, playing the demo's first start (update to content version 2, then
the game: login, on-demand bundle, later update, sound script). Prints how many finished the
demo (their result file says ok), the wall time of the whole fleet, the peak resident memory
per client (min, median, max of ru_maxrss, which counts the shared libraries' pages in every
client) and what the machine paid per client (the fall of MemAvailable from before the start to
its lowest point while the fleet runs, divided by N: private memory, the shared pages once).
Not part of CTest.

    bench/fleet/fleet_bench.py [--clients N] [--build DIR] [--keep]

(default: 500 clients, build/release)."""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def start(cmd, out, err):
    return subprocess.Popen(cmd, stdout=out, stderr=err, start_new_session=True)


def first_line(path, pattern, proc, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path):
            with open(path) as f:
                m = re.search(pattern, f.read())
            if m:
                return m
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    sys.exit("no line matching %r in %s" % (pattern, path))


def mem_available_mib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser()
    ap.add_argument("--clients", type=int, default=500)
    ap.add_argument("--build", default=os.path.join(root, "build", "release"))
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    args = ap.parse_args()
    hearth = os.path.join(args.build, "apps", "hearth", "hearth")
    serve = os.path.join(args.build, "apps", "hearth-serve", "hearth-serve")
    for b in (hearth, serve):
        if not os.access(b, os.X_OK):
            sys.exit("missing %s (build it first: cmake --build --preset release)" % b)

    work = tempfile.mkdtemp(prefix="hearth-fleet-")
    servers = []
    try:
        prep = os.path.join(work, "prep")
        subprocess.run([hearth, "demo", "--prepare", prep], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        game = start([serve, "--game", "0"], subprocess.PIPE, open(os.path.join(work, "game.log"), "w"))
        servers.append(game)
        game_port = int(re.search(rb":(\d+)", game.stdout.readline()).group(1))

        # The central reply names the content server, so it learns its port first.
        reply_path = os.path.join(prep, "central-reply.json")
        out_path = os.path.join(work, "serve.out")
        content = start([serve, "--root", os.path.join(prep, "cdn"), "--central", reply_path],
                        open(out_path, "w"), subprocess.DEVNULL)
        servers.append(content)
        url = first_line(out_path, r"listening on (http://\S+)", content).group(1)
        content.send_signal(signal.SIGTERM)
        content.wait()
        servers.remove(content)
        port = url.rsplit(":", 1)[1]
        with open(reply_path) as f:
            reply = f.read()
        reply = re.sub(r'"cdn_url"\s*:\s*"[^"]*"', '"cdn_url":"%s/"' % url, reply)
        with open(reply_path, "w") as f:
            f.write(reply)
        content = start([serve, "--root", os.path.join(prep, "cdn"), "--central", reply_path,
                         "--port", port], open(out_path, "w"), subprocess.DEVNULL)
        servers.append(content)
        first_line(out_path, r"listening on", content)

        print("%d clients against %s (content, central) and game port %d" %
              (args.clients, url, game_port), file=sys.stderr)
        clients = {}
        available_before = lowest = mem_available_mib()
        t0 = time.time()
        for i in range(args.clients):
            data = os.path.join(work, "c%04d" % i)
            os.makedirs(data)
            log = open(os.path.join(data, "run.log"), "w")
            p = subprocess.Popen(
                [hearth, "run", "--package", os.path.join(prep, "package"), "--data", data,
                 "--platform", "Android", "--dialogs", "ok", "--no-render",
                 "--set", "centerServerUrl=" + url, "--set", "otherParam=game=127.0.0.1:%d" % game_port],
                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            log.close()
            clients[p.pid] = (p, data)
        rss, codes = [], {}
        while clients:
            pid, status, usage = os.wait4(-1, os.WNOHANG)
            if pid == 0:
                lowest = min(lowest, mem_available_mib())
                time.sleep(0.05)
                continue
            if pid not in clients:
                continue
            _, data = clients.pop(pid)
            rss.append(usage.ru_maxrss / 1024.0)  # KiB -> MiB
            code = os.waitstatus_to_exitcode(status)
            codes[code] = codes.get(code, 0) + 1
        wall = time.time() - t0

        finished = 0
        for i in range(args.clients):
            data = os.path.join(work, "c%04d" % i)
            for dirpath, _, files in os.walk(data):
                if "demo-result.json" in files:
                    with open(os.path.join(dirpath, "demo-result.json")) as f:
                        if json.load(f).get("ok"):
                            finished += 1
                    break
        rss.sort()
        print("clients %d  finished %d  exit codes %s" % (args.clients, finished,
              " ".join("%d:%d" % kv for kv in sorted(codes.items()))))
        print("wall time %.1f s" % wall)
        print("peak memory per client (ru_maxrss) MiB: min %.1f  median %.1f  max %.1f" %
              (rss[0], rss[len(rss) // 2], rss[-1]))
        print("machine memory per client (MemAvailable fall / N) MiB: %.1f" %
              ((available_before - lowest) / args.clients))
    finally:
        for s in servers:
            s.send_signal(signal.SIGTERM)
            try:
                s.wait(10)
            except subprocess.TimeoutExpired:
                s.kill()
        if args.keep:
            print("kept " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
