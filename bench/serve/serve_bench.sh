#!/usr/bin/env bash
# Content-server load benchmark: hearth-serve beside nginx on the same tree of 2,312 small
# files (0.5-8 KiB in folders of 100), in the same run. wrk walks every file in turn over
# keep-alive connections at 1, 16 and 128 connections, then holds 1,000 connections at once.
# Prints requests per second of both, the ratio, and error counts (socket errors and non-2xx
# answers) for each. nginx runs with one worker per core and sendfile on; both access logs go
# to /dev/null. Not part of CTest.
#
#   bench/serve/serve_bench.sh [BUILD_DIR]      (default: build/release)
#   RUNS=3 DURATION=5 bench/serve/serve_bench.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
serve=$build/apps/hearth-serve/hearth-serve
nginx=${NGINX:-/usr/sbin/nginx}
runs=${RUNS:-3}
duration=${DURATION:-5}
[[ -x $serve ]] || { echo "missing $serve (build it first: cmake --build --preset release)" >&2; exit 2; }
[[ -x $nginx ]] || { echo "missing $nginx (scripts/install-deps.sh installs nginx-light)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)" >&2; exit 2; }

work=$(mktemp -d /tmp/hearth-serve-bench.XXXXXX)
chmod 755 "$work"  # nginx workers may run as another user
serve_pid=
nginx_pid=
cleanup() {
  [[ -n $serve_pid ]] && kill "$serve_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

python3 - "$work/tree" "$work/paths.lua" <<'PY'
import os, random, sys
tree, lua = sys.argv[1], sys.argv[2]
rng = random.Random(11)
paths = []
for i in range(2312):
    rel = "Android/d%02d/f%04d.bytes" % (i // 100, i)
    os.makedirs(os.path.dirname(os.path.join(tree, rel)), exist_ok=True)
    with open(os.path.join(tree, rel), "wb") as f:
        f.write(rng.randbytes(rng.randint(512, 8192)))
    paths.append("/" + rel)
with open(lua, "w") as f:
    f.write("local paths = {\n")
    for p in paths:
        f.write('  "%s",\n' % p)
    f.write("}\n")
    f.write("local i = 0\n")
    f.write("function setup(thread) thread:set('start', math.random(#paths)) end\n")
    f.write("function init(args) i = tonumber(start) or 0 end\n")
    f.write("function request()\n  i = i % #paths + 1\n  return wrk.format('GET', paths[i])\nend\n")
PY

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Ours
"$serve" --root "$work/tree" >"$work/serve.out" 2>/dev/null &
serve_pid=$!
for _ in $(seq 100); do grep -q listening "$work/serve.out" 2>/dev/null && break; sleep 0.05; done
ours=$(sed -n 's/^listening on //p' "$work/serve.out")

# The peer
cores=$(nproc)
nginx_port=$(free_port)
mkdir -p "$work/nginx/temp"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $cores;
worker_rlimit_nofile 20000;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log /dev/null;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nginx_port backlog=4096;
    root $work/tree;
  }
}
CONF
"$nginx" -p "$work/nginx/" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
theirs=http://127.0.0.1:$nginx_port
for _ in $(seq 100); do curl -fs -o /dev/null "$theirs/Android/d00/f0000.bytes" && break; sleep 0.05; done
curl -fs -o /dev/null "$ours/Android/d00/f0000.bytes" || { echo "hearth-serve does not answer" >&2; exit 1; }

# One wrk run; prints "RPS ERRORS".
measure() {
  local url=$1 conns=$2 threads=$3 out
  out=$(wrk -t "$threads" -c "$conns" -d "${duration}s" --timeout 10s -s "$work/paths.lua" "$url" 2>&1)
  echo "$out" >>"$work/wrk.log"
  local rps errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors:/ {gsub(",", ""); s += $4 + $6 + $8 + $10}
                /Non-2xx or 3xx responses:/ {s += $5} END {print s + 0}' <<<"$out")
  echo "${rps:-0} $errors"
}

printf '%-6s %-4s %12s %12s %7s %10s %10s\n' conns run hearth-serve nginx ratio our-errors their-errs
for conns in 1 16 128 1000; do
  threads=$(( conns < 8 ? conns : 8 ))
  for run in $(seq "$runs"); do
    # Alternate which side goes first, so a load change on the machine hits both.
    if (( run % 2 )); then
      read -r ours_rps ours_err < <(measure "$ours" "$conns" "$threads")
      read -r their_rps their_err < <(measure "$theirs" "$conns" "$threads")
    else
      read -r their_rps their_err < <(measure "$theirs" "$conns" "$threads")
      read -r ours_rps ours_err < <(measure "$ours" "$conns" "$threads")
    fi
    ratio=$(python3 -c "print('%.2f' % ($ours_rps / $their_rps if $their_rps else 0))")
    printf '%-6s %-4s %12.0f %12.0f %6sx %10s %10s\n' "$conns" "$run" "$ours_rps" "$their_rps" \
      "$ratio" "$ours_err" "$their_err"
  done
done
