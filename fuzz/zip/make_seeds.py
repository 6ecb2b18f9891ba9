#!/usr/bin/env python3
"""Writes fuzz/zip/seeds: archives made with Python's zipfile behind selector 0 (stored and
deflated entries, directories, names that must be refused) and entry lists behind 1."""
import io
import os
import struct
import zipfile

here = os.path.dirname(os.path.abspath(__file__))


def archive(entries, method):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name), data)
    return buf.getvalue()


def listed(entries):
    out = b""
    for name, data in entries:
        n = name.encode()
        out += bytes([len(n)]) + n + struct.pack("<H", len(data)) + data
    return out


good = [("ui/", b""), ("ui/login.kiln3d", b"KILN3D\0\1" + b"x" * 40),
        ("sdkConfig.txt", b"channel=demo\npackage=3\n"), ("lua/game.kiln3d", b"no dir")]
bad = [("../escape.txt", b"out"), ("/abs.txt", b"abs"), ("a\\b.txt", b"bs"), ("C:/x", b"drive"),
       ("ok/", b""), ("ok/./x", b"dot"), ("ok//y", b"empty"), ("ok/z", b"fine"), ("ok/z", b"again")]
seeds = {
    "stored.zip": b"\0" + archive(good, zipfile.ZIP_STORED),
    "deflated.zip": b"\0" + archive(good + bad[:4], zipfile.ZIP_DEFLATED),
    "list_good": b"\1" + listed(good),
    "list_bad": b"\1" + listed(bad + [("ok/z/", b""), ("f", b"1"), ("f/", b""), ("d/e/", b"")]),
}
os.makedirs(os.path.join(here, "seeds"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, "seeds", name), "wb") as f:
        f.write(data)
