#!/bin/sh
# Builds the release-manifest fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N
# seconds (default 600) on a corpus seeded with a signed release of each case
# (fuzz/release/seeds, written by make_seeds.py; the first byte of each picks the case).
# Usage: [FUZZ_OUT=DIR] fuzz/release/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-release}
mkdir -p "$out/corpus"
cp "$root"/fuzz/release/seeds/* "$out/corpus/"
u="$root/src/hearth/update"
# shellcheck disable=SC2046
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wno-ambiguous-reversed-operator -fsanitize-ignorelist="$root/fuzz/nrbf/ignorelist.txt" -I"$root/src" \
  $(pkg-config --cflags RapidJSON openssl) \
  "$root"/fuzz/release/fuzz_release.cc "$u"/release_manifest.cc "$u"/release_signing.cc \
  "$u"/version_info.cc "$u"/text_lines.cc "$u"/binary_io.cc "$root"/fuzz/release/no_files.cc \
  "$root"/src/kiln/core/json_parse.cc \
  $(pkg-config --libs openssl) -o "$out/fuzz_release"
cd "$out"
exec ./fuzz_release -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
