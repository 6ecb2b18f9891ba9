#!/bin/sh
# Builds the language-file fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N seconds
# (default 600) on a corpus seeded with small language files (fuzz/lang/seeds).
# Usage: [FUZZ_OUT=DIR] fuzz/lang/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-lang}
mkdir -p "$out/corpus"
cp "$root"/fuzz/lang/seeds/* "$out/corpus/"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$root"/fuzz/lang/fuzz_lang.cc "$root"/src/hearth/ui/byte_reader.cc \
  -o "$out/fuzz_lang"
cd "$out"
exec ./fuzz_lang -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
