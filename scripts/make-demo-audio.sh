#!/usr/bin/env bash
# Makes the demo's sounds with sox: a short music loop (a few sine notes) and a button click,
# both Ogg Vorbis, mono, 22050 Hz, written to demo/src/audio/. The files are committed; run this
# again only to change them (sox from scripts/install-deps.sh).
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/demo/src/audio"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Music: eight notes of 0.25 s over a soft fifth, 2 s, to be looped.
notes=(C4 E4 G4 E4 A3 C4 E4 C4)
parts=()
for i in "${!notes[@]}"; do
  sox -n -r 22050 -c 1 "$tmp/n$i.wav" synth 0.25 sine "${notes[$i]}" fade q 0.01 0.25 0.05 vol 0.5
  parts+=("$tmp/n$i.wav")
done
sox "${parts[@]}" "$tmp/melody.wav"
sox -n -r 22050 -c 1 "$tmp/pad.wav" synth 2 sine C3 sine G3 vol 0.15
sox -m "$tmp/melody.wav" "$tmp/pad.wav" -C 0 "$out/Theme.ogg"

# Click: 60 ms of a falling tone with a sharp start.
sox -n -r 22050 -c 1 -C 0 "$out/Click.ogg" synth 0.06 sine 2000-600 fade q 0.002 0.06 0.04 vol 0.8

ls -l "$out"
