#!/bin/sh
# Regenerates fuzz/luamod/seeds with Debian's lua5.4 and the debug build's module .so files
# (cmake --preset debug && cmake --build --preset debug first). That build is instrumented, so
# the sanitizer runtime is preloaded into the uninstrumented interpreter.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
modules=${1:-$root/build/debug/lua}
asan=$(c++ -print-file-name=libasan.so)
rm -f "$root"/fuzz/luamod/seeds/*
LD_PRELOAD=$asan ASAN_OPTIONS=detect_leaks=0 lua5.4 "$root/fuzz/luamod/make_seeds.lua" "$modules" \
  "$root/fuzz/luamod"
