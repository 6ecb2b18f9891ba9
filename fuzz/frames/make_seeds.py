#!/usr/bin/env python3
"""Writes fuzz/frames/seeds: reassembly streams behind selector 0 and piece lists for the game
server behind selector 1 (see fuzz_frames.cc for both layouts)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def server_frame(msg_id, error, body):
    return struct.pack("<Iii", len(body) + 8, msg_id, error) + body


def frame_piece(kind, msg_id, payload):
    return bytes([kind, msg_id, len(payload)]) + payload


def raw_piece(data):
    return bytes([1, len(data)]) + data


stream = server_frame(1001, 0, b"hello") + server_frame(1002, 3, b"") + struct.pack("<I", 0) + \
    server_frame(7, 0, b"x" * 300)
seeds = {
    "reassembly": b"\0" + bytes([5, 4, 3, 1, 7, 2, 9]) + stream,
    "reassembly_bad_length": b"\0" + bytes([3, 1, 13]) + server_frame(1, 0, b"ok") +
    struct.pack("<i", -1) + b"tail",
    "reassembly_partial": b"\0" + bytes([5, 0]) + server_frame(9, 0, b"abc")[:-1],
    "server_echo": b"\1" + frame_piece(0, 1, b"ping") + frame_piece(0x40, 2, b"") +
    frame_piece(0x80, 3, b"third"),
    "server_sequence": b"\1" + frame_piece(0, 1, b"a") + frame_piece(2, 2, b"b"),
    "server_time": b"\1" + frame_piece(4, 1, b"late"),
    "server_crc": b"\1" + frame_piece(0, 1, b"a") + frame_piece(8, 2, b"b"),
    "server_error": b"\1" + frame_piece(16, 1, b"e"),
    "server_length": b"\1" + frame_piece(32, 1, b"") + frame_piece(0x60, 1, b""),
    "server_raw": b"\1" + frame_piece(0, 1, b"a") + raw_piece(struct.pack("<I", 30) + b"z" * 30),
    "server_partial": b"\1" + frame_piece(0, 5, b"whole") + raw_piece(struct.pack("<I", 40) + b"q"),
}
os.makedirs(os.path.join(here, "seeds"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, "seeds", name), "wb") as f:
        f.write(data)
