#!/usr/bin/env python3
"""Writes fuzz/config/seeds: inputs of every kind behind their selector byte. The unwrap seed
is a real wrapped text, made with the openssl command (AES-128-CBC, key = IV = the prefix)."""
import base64
import os
import struct
import subprocess

here = os.path.dirname(os.path.abspath(__file__))

reply = b'{"center_url":"http:\\/\\/c.example","cdn_url":"http://cdn/","upload_url":"u",' \
        b'"is_ts":0,"openBugly":1}'
prefix = b"0123456789abcdef"
inner = b'{"center_url":"http://wrapped","is_ts":1}'
cipher = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", prefix.hex(), "-iv", prefix.hex()],
                        input=inner, capture_output=True, check=True).stdout
seeds = {
    "sdk_config": b"\0" + b"\xef\xbb\xbfchannel=demo\r\npackage= 12\nisDebug=TRUE\rotherParam=logo=1\n"
                  b"centerServerUrl=http://c\nresServerUrl=http://r/\nuploadUrl=http://u\n",
    "sdk_config_stop": b"\0" + b"channel=a\npackage=x\nisDebug=false\n",
    "reply_plain": b"\1\0" + reply,
    "reply_array": b"\1\1" + b'[{"cdn_url":"x"}]',
    "reply_wrapped": b"\2" + struct.pack("<q", 638000000000000000) + inner,
    "unwrap": b"\3" + prefix + base64.b64encode(cipher),
}
os.makedirs(os.path.join(here, "seeds"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, "seeds", name), "wb") as f:
        f.write(data)
