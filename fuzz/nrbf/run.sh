#!/bin/sh
# Builds the stream fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N seconds
# (default 600) on a corpus seeded with the test samples and a written manifest.
# Usage: [FUZZ_OUT=DIR] fuzz/nrbf/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-nrbf}
mkdir -p "$out/corpus"
cp "$root"/tests/hearth/assets/nrbf/data/*.bin "$root"/fuzz/nrbf/seeds/*.bin "$out/corpus/"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fsanitize-ignorelist="$root/fuzz/nrbf/ignorelist.txt" -I"$root/src" \
  "$root"/fuzz/nrbf/fuzz_nrbf.cc "$root"/src/hearth/assets/nrbf/*.cc \
  -o "$out/fuzz_nrbf"
cd "$out"
parallel=""
if [ "$jobs" -gt 1 ]; then parallel="-jobs=$jobs -workers=$jobs"; fi
# shellcheck disable=SC2086
exec ./fuzz_nrbf -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  $parallel corpus
