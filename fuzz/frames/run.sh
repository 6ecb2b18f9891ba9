#!/bin/sh
# Builds the frame fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N seconds
# (default 600) on a corpus seeded with streams and piece lists (fuzz/frames/seeds, written
# by make_seeds.py; the first byte of each picks the side). The server side talks to a
# reference game server on a loopback port of its own.
# Usage: [FUZZ_OUT=DIR] fuzz/frames/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-frames}
mkdir -p "$out/corpus"
cp "$root"/fuzz/frames/seeds/* "$out/corpus/"
n="$root/src/hearth/net"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I"$root/apps" $(pkg-config --cflags openssl zlib) \
  "$root"/fuzz/frames/fuzz_frames.cc "$n"/byte_array_buffer.cc "$n"/byte_code.cc \
  "$n"/wire_format.cc "$n"/des_cbc.cc "$root"/apps/hearth-serve/game/game_server.cc \
  $(pkg-config --libs openssl zlib) -pthread -o "$out/fuzz_frames"
cd "$out"
exec ./fuzz_frames -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
