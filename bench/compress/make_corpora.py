#!/usr/bin/env python3
"""Builds the three compression benchmark corpora into a build directory.

  rom.bin     a ROM package archive (count, 32-byte entries of size and
              name, then the file contents) made from /usr/share/cbios/*.rom
              in byte order of their names, uncompressed
  text.txt    a copy of a large text file (the project's reference text by
              default; it stays outside the repository)
  binary.bin  the first 2 MiB of a large shared library

Usage: make_corpora.py [--text FILE] [--library FILE] OUTPUT_DIR
"""
import argparse
import glob
import os
import struct
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARED_DIR = os.path.normpath(os.path.join(REPO, "..", "shared"))


def default_text():
    """The largest Markdown text in the shared folder beside the checkout
    (the project's 318 KB design text), or None when there is none."""
    texts = glob.glob(os.path.join(SHARED_DIR, "*.md"))
    return max(texts, key=os.path.getsize) if texts else None
LIBRARIES = ["/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1",
             "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"]


def rom_archive(rom_dir="/usr/share/cbios"):
    paths = sorted(glob.glob(os.path.join(rom_dir, "*.rom")),
                   key=lambda p: os.path.basename(p).encode())
    if not paths:
        sys.exit("no ROM images in " + rom_dir + " (install the cbios package)")
    head = struct.pack(">I", len(paths))
    body = b""
    for p in paths:
        data = open(p, "rb").read()
        name = os.path.basename(p).encode()[:28]
        head += struct.pack(">I", len(data)) + name.ljust(28, b"\0")
        body += data
    return head + body


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--text", default=default_text())
    ap.add_argument("--library", default=None)
    ap.add_argument("output_dir")
    args = ap.parse_args()
    os.makedirs(args.output_dir, exist_ok=True)
    with open(os.path.join(args.output_dir, "rom.bin"), "wb") as f:
        f.write(rom_archive())
    if not args.text:
        sys.exit("no text corpus found in " + SHARED_DIR + "; pass --text")
    with open(args.text, "rb") as src:
        text = src.read()
    with open(os.path.join(args.output_dir, "text.txt"), "wb") as f:
        f.write(text)
    lib = args.library or next((p for p in LIBRARIES if os.path.exists(p)), None)
    if not lib:
        sys.exit("no large shared library found; pass --library")
    with open(lib, "rb") as src:
        data = src.read(2 * 1024 * 1024)
    with open(os.path.join(args.output_dir, "binary.bin"), "wb") as f:
        f.write(data)
    print("corpora in %s: rom.bin, text.txt (%s), binary.bin (%s)"
          % (args.output_dir, args.text, lib))


if __name__ == "__main__":
    main()
