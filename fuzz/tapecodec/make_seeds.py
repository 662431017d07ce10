#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_tape_decoder (see the script codes there)."""
import os

def crc(data):
    c = 0
    for b in data:
        for i in range(8):
            t = c ^ (((b >> i) & 1) << 15)
            c = ((t << 1) ^ 0x1021) & 0xFFFF if t & 0x8000 else (t << 1) & 0xFFFF
    return c

def lit(data):
    out = bytearray()
    for b in data:
        if 0xF5 <= b <= 0xF8:
            out.append(0xF8)
        out.append(b)
    return bytes(out)

def block(data):
    c = crc(data)
    return lit(bytes([len(data) & 0xFF]) + bytes(data) + bytes([c & 0xFF, c >> 8]))

def header(name, flags=0):
    h = bytes([flags, len(name)]) + name
    return lit(b"\xff") + block(h)

def data_chunk(data):
    out = bytearray(b"\xf6")
    n = (len(data) + 255) // 256
    out += lit(bytes([n]))
    for i in range(0, len(data), 256):
        out += block(data[i:i + 256])
    return bytes(out)

seeds = {
    "file": header(b"GAME.BAS") + b"\xf7" + data_chunk(bytes(range(40))),
    "two_blocks": header(b"X", 0x5A) + data_chunk(bytes(300 * [0x33])),
    "bad_count": lit(b"\x11") + data_chunk(b"abc"),
    "timing_damage": header(b"T") + b"\xf6" + lit(b"\x01\x04ab") + b"\xf5\x30" + lit(b"cd"),
    "long_header": lit(b"\xff") + block(bytes([0, 29]) + b"N" * 29) + data_chunk(b"z"),
    "headerless": lit(b"\x01") + block(b"hello") + b"\xf6" + lit(b"\x00"),
}
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "tape_decoder")
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
