#!/usr/bin/env bash
# Packs a build directory's programs with `cpack -G DEB`, unpacks the package into a scratch
# root with `dpkg -x` (nothing is installed) and runs the unpacked programs: --version of all
# three, the Lua modules under Debian's lua5.4, then `hearth demo` from the package's own bin/.
# Usage: scripts/check-deb.sh BUILD_DIR
# CHECK_DEB_QUICK=1 (the sanitizer build's CTest) leaves out dpkg-shlibdeps, which takes half a
# minute over those binaries, and compression: the install rules and the unpacked programs are
# checked, the dependencies only by a release build's run. CHECK_DEB_PRELOAD is preloaded into
# lua5.4 (the sanitizer runtime, which an uninstrumented interpreter lacks).
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/hearth-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
quick=()
if [ -n "${CHECK_DEB_QUICK:-}" ]; then
  quick=(-D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D CPACK_DEBIAN_COMPRESSION_TYPE=none)
fi
(cd "$build" && cpack -G DEB -B "$scratch/out" "${quick[@]}" > "$scratch/cpack.log") || {
  cat "$scratch/cpack.log"
  exit 1
}
deb=$(ls "$scratch"/out/*.deb)
echo "check-deb: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
dpkg-deb --field "$deb" Depends
dpkg -x "$deb" "$scratch/root"
for program in hearth hearth-pack hearth-serve; do
  "$scratch/root/usr/bin/$program" --version
done
# The Lua C modules, from the package's Lua module directory only.
modules="$scratch/root/usr/lib/lua/5.4"
for module in rapidjson pb protoc; do
  [ -f "$modules/$module.so" ] || { echo "check-deb: no $modules/$module.so"; exit 1; }
done
env LD_PRELOAD="${CHECK_DEB_PRELOAD:-}" LUA_CPATH="$modules/?.so" lua5.4 -e '
  local json, pb, protoc = require "rapidjson", require "pb", require "protoc"
  assert(json.decode("[1,2]")[2] == 2)
  assert(protoc.new():load("syntax = \"proto3\"; message M { int32 a = 1; }"))
  assert(pb.decode("M", pb.encode("M", {a = 7})).a == 7)
  print("check-deb: rapidjson, pb and protoc load in lua5.4")'
# Only what the package holds: no build tree on the path, a temporary work directory.
cd "$scratch"
if ! env -i PATH=/usr/bin:/bin HOME="$scratch" "$scratch/root/usr/bin/hearth" demo \
  > "$scratch/demo.txt" 2> "$scratch/demo.err"; then
  cat "$scratch/demo.txt" "$scratch/demo.err"
  exit 1
fi
tail -1 "$scratch/demo.txt"
