#!/bin/sh
# Regenerates fuzz/bundle/seeds with the same picture and sound makers the bundle tests use.
# Usage: fuzz/bundle/make_seeds.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2046
c++ -std=c++20 -O1 -I"$root/src" -I"$root/tests/kiln/bundle" \
  "$root"/fuzz/bundle/make_seeds.cc "$root"/tests/kiln/bundle/test_media.cc \
  "$root"/src/kiln/bundle/bundle_format.cc "$root"/src/kiln/bundle/asset_type.cc \
  $(pkg-config --cflags --libs libpng libjpeg vorbisenc vorbis ogg) -o "$tmp/make_seeds"
mkdir -p "$root/fuzz/bundle/seeds"
"$tmp/make_seeds" "$root/fuzz/bundle/seeds"
