#!/usr/bin/env bash
# Installs what is missing, builds the three programs (hearth, hearth-pack, hearth-serve) and runs `hearth demo`: the demo game packed,
# served on loopback and played through a first start and an update. Arguments go to
# `hearth demo` (for example --prepare DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)" --target hearth hearth-pack hearth-serve
echo "built build/debug/apps/hearth/hearth, build/debug/apps/hearth-pack/hearth-pack and build/debug/apps/hearth-serve/hearth-serve"
exec build/debug/apps/hearth/hearth demo "$@"
