#!/usr/bin/env python3
"""Writes fuzz/release/seeds: a release manifest as the packer writes it, behind each selector
byte, and key and signature texts for the arbitrary check."""
import json
import os

here = os.path.dirname(os.path.abspath(__file__))

manifest = {
    "res": 3, "dll": 2, "apk": {"apk0": 1, "apk1": 4},
    "files": {
        "ver": {"len": 120, "sha256": "a" * 64},
        "version": {"len": 31, "sha256": "0123456789abcdef" * 4},
        "lua/game.kiln3d": {"len": 4096, "sha256": "f" * 64},
        "extra/1/map.kiln3d": {"len": 0, "sha256": "e3b0c44298fc1c149afbf4c8996fb924"
                                                 "27ae41e4649b934ca495991b7852b855"},
    },
}
text = (json.dumps(manifest, indent=4) + "\n").encode()
seeds = {
    "manifest": b"\0" + text,
    "signed": b"\1" + text,
    "arbitrary": b"\2" + b"ab" * 32 + b"0f" * 64 + text,
}
os.makedirs(os.path.join(here, "seeds"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, "seeds", name), "wb") as f:
        f.write(data)
