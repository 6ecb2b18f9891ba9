#!/usr/bin/env python3
"""Writes fuzz/http/seeds: request streams behind the byte that says where they are cut."""
import os

here = os.path.dirname(os.path.abspath(__file__))
seeds = {
    "get": b"GET /Android/a%20b.kiln3d?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-9\r\n\r\n",
    "pipelined": b"GET /a HTTP/1.1\r\n\r\nHEAD /b HTTP/1.1\r\nX:  y \r\n\r\n"
                 b"POST /connector/client HTTP/1.1\r\nContent-Length: 5\r\n\r\nfunc="
                 b"GET /after HTTP/1.0\r\n\r\nGET /never HTTP/1.1\r\n\r\n",
    "expect": b"POST /up HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 3\r\n\r\nabc",
    "absolute": b"GET http://host:8080/p?q HTTP/1.1\r\nConnection: close\r\n\r\nGET / HTTP/1.1\r\n\r\n",
    "errors": b"GET /ok HTTP/1.1\r\n\r\nGET /%zz HTTP/1.1\r\n\r\n",
    "version": b"GET / HTTP/2.0\r\n\r\n",
    "chunked": b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    "too_long": b"GET /" + b"a" * 1100 + b" HTTP/1.1\r\n\r\n",
    "body_too_big": b"POST / HTTP/1.1\r\nContent-Length: 2000\r\n\r\n",
    "bad_field": b"GET / HTTP/1.1\r\nno colon\r\n\r\n",
}
os.makedirs(os.path.join(here, "seeds"), exist_ok=True)
for i, (name, data) in enumerate(seeds.items()):
    with open(os.path.join(here, "seeds", name), "wb") as f:
        f.write(bytes([(i * 37) % 256]) + data)
