#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Hearth needs.
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format clang libclang-rt-14-dev
  liblua5.4-dev lua5.4 lua-lpeg-dev lua-cjson
  rapidjson-dev libprotobuf-dev libprotoc-dev protobuf-compiler
  libcurl4-openssl-dev libssl-dev libsqlite3-dev libzip-dev zlib1g-dev
  libvorbis-dev libpng-dev libjpeg-dev libfreetype-dev libopenal-dev sox vorbis-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  curl nginx-light openssl python3 fonts-dejavu-core fonts-wqy-microhei
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsdl2-dev xvfb xdotool
)

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
