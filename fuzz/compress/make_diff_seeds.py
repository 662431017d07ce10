#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_decompress_diff: the streams of the
fuzz_decompress corpus, one stream with a bad check byte, and the compressed
streams of pieces of text, ROM code, machine code and run-heavy data, made
with a built tamrovex-tool. Every stream but the bad one has an even first
byte, for which the target puts in the matching check byte.

Usage: make_diff_seeds.py TAMROVEX_TOOL
       (writes fuzz/compress/corpus/decompress_diff/)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STREAMS = os.path.join(HERE, "corpus", "decompress")
OUT = os.path.join(HERE, "corpus", "decompress_diff")


def piece(path, offset, size):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


def compressed(tool, plain):
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in"), os.path.join(d, "out")
        with open(src, "wb") as f:
            f.write(plain)
        subprocess.run([tool, "compress", src, dst], check=True)
        with open(dst, "rb") as f:
            return f.read()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    for name in sorted(os.listdir(STREAMS)):
        with open(os.path.join(STREAMS, name), "rb") as f:
            seeds["stream_" + name] = f.read()
    seeds["bad_check"] = bytes([0x01, 0x00, 0x02, 0x80, 0x61, 0x62, 0x63])
    runs = b"".join(bytes([c]) * n for c, n in
                    [(0, 300), (0x41, 17), (0xFF, 1000), (0x41, 3), (0, 2)])
    plains = {
        "text": piece("/usr/share/common-licenses/GPL-3", 2000, 4000),
        "rom": piece("/usr/share/cbios/cbios_main_msx1.rom", 0, 4000),
        "code": piece("/usr/lib/x86_64-linux-gnu/libstdc++.so.6", 0x40000,
                      4000),
        "runs": runs,
        "pattern": b"abcabcabd" * 60 + b"xyz" * 40,
        # Three blocks: matches reach into the blocks before.
        "blocks": (b"0123456789abcdef" * 4096 + runs) * 2,
    }
    for name, plain in plains.items():
        seeds["packed_" + name] = compressed(tool, plain)
    for name, data in seeds.items():
        if name != "bad_check":
            data = b"\x00" + data[1:]
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), OUT))


if __name__ == "__main__":
    main()
