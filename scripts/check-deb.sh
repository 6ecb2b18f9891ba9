#!/usr/bin/env bash
# Packs a build directory's programs with `cpack -G DEB`, unpacks the package into a scratch
# root with `dpkg -x` (nothing is installed) and runs the unpacked programs: --version of all
# three, then `hearth demo` from the package's own bin/. Usage: scripts/check-deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/hearth-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/out" > "$scratch/cpack.log") || {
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
# Only what the package holds: no build tree on the path, a temporary work directory.
cd "$scratch"
if ! env -i PATH=/usr/bin:/bin HOME="$scratch" "$scratch/root/usr/bin/hearth" demo \
  > "$scratch/demo.txt" 2> "$scratch/demo.err"; then
  cat "$scratch/demo.txt" "$scratch/demo.err"
  exit 1
fi
tail -1 "$scratch/demo.txt"
