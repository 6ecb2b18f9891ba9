#!/bin/sh
# Builds the bundle fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N seconds
# (default 600) on a corpus seeded with small bundles of every entry kind (fuzz/bundle/seeds,
# written by make_seeds.sh).
# Usage: [FUZZ_OUT=DIR] fuzz/bundle/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-bundle}
mkdir -p "$out/corpus"
cp "$root"/fuzz/bundle/seeds/*.kiln3d "$out/corpus/"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fsanitize-ignorelist="$root/fuzz/nrbf/ignorelist.txt" -Wno-ambiguous-reversed-operator \
  -I"$root/src" \
  $(pkg-config --cflags libpng libjpeg vorbisfile freetype2 RapidJSON) \
  "$root"/fuzz/bundle/fuzz_bundle.cc "$root"/src/kiln/bundle/*.cc \
  $(pkg-config --libs libpng libjpeg vorbisfile freetype2) \
  -o "$out/fuzz_bundle"
cd "$out"
exec ./fuzz_bundle -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
