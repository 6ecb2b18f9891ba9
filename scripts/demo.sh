#!/usr/bin/env bash
# Installs what is missing, builds the client and runs `hearth demo`: the demo game packed,
# served on loopback and played through a first start and an update. Arguments go to
# `hearth demo` (for example --prepare DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)" --target hearth
exec build/debug/apps/hearth/hearth demo "$@"
