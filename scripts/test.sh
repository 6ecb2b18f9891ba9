#!/usr/bin/env bash
# Installs what is missing, configures the sanitizer build, builds everything and runs CTest.
# PRESET=release scripts/test.sh runs the same on the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${PRESET:-debug}"
jobs="$(nproc)"

scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
