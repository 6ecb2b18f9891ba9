#!/bin/sh
# Builds the version-store fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N seconds
# (default 600) on a corpus seeded with one file of each kind (fuzz/update/seeds; the first
# byte of each picks the reader).
# Usage: [FUZZ_OUT=DIR] fuzz/update/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-update}
mkdir -p "$out/corpus"
cp "$root"/fuzz/update/seeds/* "$out/corpus/"
u="$root/src/hearth/update"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$root"/fuzz/update/fuzz_update.cc \
  "$u"/binary_io.cc "$u"/vfile.cc "$u"/version_list.cc "$u"/version_info.cc "$u"/extra_list.cc \
  "$u"/packed_index.cc "$u"/text_lines.cc "$u"/file_io.cc "$u"/safe_name.cc \
  "$root"/src/hearth/util/safe_path.cc -o "$out/fuzz_update"
cd "$out"
exec ./fuzz_update -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
