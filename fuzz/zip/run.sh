#!/bin/sh
# Builds the zip-extraction fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N
# seconds (default 600) on a corpus seeded with small archives and entry lists
# (fuzz/zip/seeds, written by make_seeds.py; the first byte of each picks the form).
# Every input is extracted into a directory under /dev/shm that is removed at exit.
# Usage: [FUZZ_OUT=DIR] fuzz/zip/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-zip}
mkdir -p "$out/corpus"
cp "$root"/fuzz/zip/seeds/* "$out/corpus/"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" $(pkg-config --cflags libzip) "$root"/fuzz/zip/fuzz_zip.cc \
  "$root"/src/hearth/boot/zip_extract.cc "$root"/src/hearth/util/safe_path.cc \
  "$root"/src/kiln/core/log.cc "$root"/src/kiln/core/stack_trace.cc \
  $(pkg-config --libs libzip) -o "$out/fuzz_zip"
cd "$out"
exec ./fuzz_zip -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
