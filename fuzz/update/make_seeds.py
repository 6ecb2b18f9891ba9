#!/usr/bin/env python3
"""Writes fuzz/update/seeds: one small, valid file per reader, behind its selector byte."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def string(s):
    b = s.encode()
    n, out = len(b), bytearray()
    while True:
        out.append((n & 0x7F) | (0x80 if n > 0x7F else 0))
        n >>= 7
        if not n:
            return bytes(out) + b


def records(files):
    out = struct.pack("<i", len(files))
    for name, length, digest, kind in files:
        out += string(name) + struct.pack("<q", length) + string(digest) + struct.pack("<i", kind)
    return out


files = [("ui/login.kiln3d", 5, "9e107d9d372bb6826bd81d3542a419d6", 0),
         ("lua/game.kiln3d", 3, "e4d909c290d0fb1ca068ffaddf22cbd0", 2),
         ("extra/1/map.kiln3d", 0, "", 3)]
seeds = {
    "version_list": b"\0" + struct.pack("<i", 42) + records(files),
    "disk_header": b"\1" + records(files) + b"hello" + b"abc",
    "version_info": b"\2" + "\ufeffresVersion=12\r\nappVersion=3\nluaVersion=-1\n".encode(),
    "extra_list": b"\3" + "7\nmap 1024\nboss fight 2048\n".encode(),
    "packed_index": b"\4" + b"ui/login 1 0 512\r\nlua/game 7 512 4096\n",
}
os.makedirs(os.path.join(here, "seeds"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, "seeds", name), "wb") as f:
        f.write(data)
