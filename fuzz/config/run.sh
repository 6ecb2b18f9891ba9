#!/bin/sh
# Builds the configuration fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N seconds
# (default 600) on a corpus seeded with one input of each kind (fuzz/config/seeds, written by
# make_seeds.py; the first byte of each picks the source).
# Usage: [FUZZ_OUT=DIR] fuzz/config/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-config}
mkdir -p "$out/corpus"
cp "$root"/fuzz/config/seeds/* "$out/corpus/"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fsanitize-ignorelist="$root/fuzz/nrbf/ignorelist.txt" -I"$root/src" \
  $(pkg-config --cflags RapidJSON openssl) \
  "$root"/fuzz/config/fuzz_config.cc "$root"/src/hearth/config/sdk_config.cc \
  "$root"/src/hearth/config/client_config.cc "$root"/src/hearth/config/lenient_parse.cc \
  "$root"/src/hearth/util/common_hash.cc "$root"/src/kiln/core/json_parse.cc \
  "$root"/src/kiln/core/log.cc "$root"/src/kiln/core/stack_trace.cc \
  $(pkg-config --libs openssl) -o "$out/fuzz_config"
cd "$out"
exec ./fuzz_config -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
