#!/bin/sh
# Builds the HTTP request fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for N seconds
# (default 600) on a corpus seeded with request streams (fuzz/http/seeds, written by
# make_seeds.py). Each input is one connection to a server on a loopback port of its own.
# Usage: [FUZZ_OUT=DIR] fuzz/http/run.sh [SECONDS] [JOBS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-600}
jobs=${2:-1}
out=${FUZZ_OUT:-$root/build/fuzz-http}
mkdir -p "$out/corpus"
cp "$root"/fuzz/http/seeds/* "$out/corpus/"
s="$root/apps/hearth-serve"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I"$root/apps" "$root"/fuzz/http/fuzz_http.cc "$s"/http_server.cc \
  "$s"/http_message.cc "$s"/url_form.cc "$root"/src/kiln/web/http_status.cc -pthread \
  -o "$out/fuzz_http"
cd "$out"
exec ./fuzz_http -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -jobs="$jobs" -workers="$jobs" corpus
