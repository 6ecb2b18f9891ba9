#!/bin/sh
# Builds the Lua module fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N seconds
# (default 600) on a corpus seeded with valid inputs of every mode (fuzz/luamod/seeds, written
# by make_seeds.lua; the first byte of each picks the mode).
# Usage: [FUZZ_OUT=DIR] fuzz/luamod/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-luamod}
mkdir -p "$out/corpus"
cp "$root"/fuzz/luamod/seeds/* "$out/corpus/"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fsanitize-ignorelist="$root/fuzz/nrbf/ignorelist.txt" -Wno-ambiguous-reversed-operator \
  -DLUAMOD_DRIVER="\"$root/fuzz/luamod/driver.lua\"" -I"$root/src" \
  $(pkg-config --cflags lua5.4 protobuf RapidJSON) \
  "$root"/fuzz/luamod/fuzz_luamod.cc "$root"/src/kiln/luamod/*.cc \
  $(pkg-config --libs lua5.4 protobuf) -lprotoc \
  -o "$out/fuzz_luamod"
cd "$out"
exec ./fuzz_luamod -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
