#!/usr/bin/env bash
# Fetch benchmark: `hearth fetch` beside `curl --parallel --parallel-max 3` on the same content
# (2,000 files of 4-64 KiB and 8 files of 16 MiB with their "ver" list), both from one
# hearth-serve on loopback, in the same run. Prints both wall times, their ratio and the peak
# resident memory of hearth fetch. Not part of CTest. RUNS (default 5) sets the number of runs.
#
#   bench/fetch/fetch_bench.sh [BUILD_DIR]      (default: build/release)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
hearth=$build/apps/hearth/hearth
serve=$build/apps/hearth-serve/hearth-serve
pack=$build/apps/hearth-pack/hearth-pack
for b in "$hearth" "$serve" "$pack"; do
  [[ -x $b ]] || { echo "missing $b (build it first: cmake --build --preset release)" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 2; }

work=$(mktemp -d /tmp/hearth-fetch-bench.XXXXXX)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

echo "generating content in $work" >&2
python3 - "$work/src" <<'PY'
import os, random, sys
src = sys.argv[1]
rng = random.Random(7)
for i in range(2000):
    d = os.path.join(src, "small", "d%02d" % (i % 40))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%04d.kiln3d" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(4096, 65536)))
os.makedirs(os.path.join(src, "large"), exist_ok=True)
for i in range(8):
    with open(os.path.join(src, "large", "big%d.kiln3d" % i), "wb") as f:
        f.write(rng.randbytes(16 << 20))
PY
cat > "$work/content.json" <<'JSON'
{"platform": "Android", "source": "src", "files": [{"dir": "small"}, {"dir": "large"}]}
JSON
"$pack" build "$work/content.json" --out "$work/out" >/dev/null

"$serve" --root "$work/out/cdn" >"$work/serve.out" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do grep -q listening "$work/serve.out" 2>/dev/null && break; sleep 0.05; done
base="$(sed -n 's/^listening on //p' "$work/serve.out")/Android"

# The curl side fetches the same URLs: "ver" and every listed file from entry 1 on.
"$pack" inspect "$work/out/cdn/Android/ver" | python3 -c '
import json, sys, urllib.parse
base, out = sys.argv[1], sys.argv[2]
entries = json.load(sys.stdin)["entries"][1:]
print("url = \"%s/ver\"\noutput = \"%s/ver\"" % (base, out))
for e in entries:
    print("url = \"%s/%s\"\noutput = \"%s/%s\"" % (base, urllib.parse.quote(e["name"]), out, e["name"]))
' "$base" "$work/curl" >"$work/curl.cfg"
files=$(grep -c '^url' "$work/curl.cfg")

now() { date +%s.%N; }
runs=${RUNS:-5}

# Interleaved runs, each into an empty directory; the median and spread of each side, and of
# the per-run ratio (both sides of a run see the same machine load), are reported.
hearth_times=() curl_times=() rss=0
for run in $(seq "$runs"); do
  rm -rf "$work/data" "$work/curl"
  t0=$(now)
  /usr/bin/time -v -o "$work/time.txt" "$hearth" fetch "$base" --data "$work/data" 2>"$work/fetch.err" || {
    cat "$work/fetch.err" >&2; exit 1; }
  t1=$(now)
  curl --silent --no-progress-meter --show-error --fail --create-dirs --parallel --parallel-max 3 -K "$work/curl.cfg"
  t2=$(now)
  "$hearth" verify --data "$work/data" 2>/dev/null || { echo "hearth fetch left damage" >&2; exit 1; }
  hearth_times+=("$(echo "$t1 - $t0" | bc)") curl_times+=("$(echo "$t2 - $t1" | bc)")
  r=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  (( r > rss )) && rss=$r
done

python3 - "$rss" "$files" "${hearth_times[*]}" "${curl_times[*]}" <<'PY'
import statistics, sys
rss, files = float(sys.argv[1]), int(sys.argv[2])
h = [float(x) for x in sys.argv[3].split()]
c = [float(x) for x in sys.argv[4].split()]
runs = lambda v: " ".join("%.3f" % x for x in v)
print("files: %d (2000 of 4-64 KiB, 8 of 16 MiB, and ver), %d interleaved runs" % (files, len(h)))
print("                         median   (min-max)")
print("hearth fetch:            %.3f s  (%.3f-%.3f)   peak RSS %.1f MiB   runs: %s" % (
    statistics.median(h), min(h), max(h), rss / 1024, runs(h)))
print("curl --parallel-max 3:   %.3f s  (%.3f-%.3f)   runs: %s" % (
    statistics.median(c), min(c), max(c), runs(c)))
ratios = sorted(a / b for a, b in zip(h, c))
print("ratio hearth/curl:       median of runs %.2f (%.2f-%.2f), of medians %.2f, of bests %.2f" % (
    statistics.median(ratios), ratios[0], ratios[-1], statistics.median(h) / statistics.median(c),
    min(h) / min(c)))
PY
