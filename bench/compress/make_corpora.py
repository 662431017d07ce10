#!/usr/bin/env python3
"""Builds the compression benchmark corpora into a directory, from files of
Debian packages that scripts/setup.sh installs (so a clean clone can make
them):

  rom.bin       cbios: a ROM package archive (count, then per file its size
                and 28-byte name, then the contents, integers big-endian) of
                /usr/share/cbios/*.rom in byte order of their names
  text.txt      gnu-standards: /usr/share/doc/gnu-standards/standards.text.gz,
                unpacked (the GNU coding standards, 235 KB of English)
  text2.txt     jargon-text: the first 1 MiB of
                /usr/share/doc/jargon-text/jargon.txt.gz, unpacked
  binary.bin    libllvm14: the first 2 MiB of libLLVM-14.so.1
  libs.bin      libstdc++6 and libssl3: the first 1 MiB of libstdc++.so.6,
                then the first 1 MiB of libcrypto.so.3 (other x86-64 shared
                libraries)
  objects.bin   libc6-dev: the first 2 MiB of libc.a (relocatable x86-64
                objects, symbol tables and an archive index)
  font.ttf      fonts-dejavu-core: DejaVuSans.ttf (TrueType outlines, hinting
                code and tables)
  magic.bin     libmagic-mgc: the first 2 MiB of /usr/lib/file/magic.mgc (a
                compiled database of fixed-size records)

The sizes and contents follow the installed package versions. A corpus
whose package is missing is left out with a note.

Usage: make_corpora.py OUTPUT_DIR
"""
import glob
import gzip
import os
import struct
import sys

LIB = "/usr/lib/x86_64-linux-gnu/"
MiB = 1024 * 1024


def rom_archive():
    paths = sorted(glob.glob("/usr/share/cbios/*.rom"),
                   key=lambda p: os.path.basename(p).encode())
    if not paths:
        raise FileNotFoundError("/usr/share/cbios/*.rom")
    head = struct.pack(">I", len(paths))
    body = b""
    for p in paths:
        data = open(p, "rb").read()
        name = os.path.basename(p).encode()[:28]
        head += struct.pack(">I", len(data)) + name.ljust(28, b"\0")
        body += data
    return head + body


def head(path, n=None):
    with open(path, "rb") as f:
        return f.read() if n is None else f.read(n)


def gunzip_head(path, n=None):
    with gzip.open(path, "rb") as f:
        return f.read() if n is None else f.read(n)


CORPORA = [
    ("rom.bin", "cbios", rom_archive),
    ("text.txt", "gnu-standards", lambda: gunzip_head(
        "/usr/share/doc/gnu-standards/standards.text.gz")),
    ("text2.txt", "jargon-text", lambda: gunzip_head(
        "/usr/share/doc/jargon-text/jargon.txt.gz", MiB)),
    ("binary.bin", "libllvm14", lambda: head(LIB + "libLLVM-14.so.1", 2 * MiB)),
    ("libs.bin", "libstdc++6, libssl3", lambda: head(LIB + "libstdc++.so.6", MiB)
     + head(LIB + "libcrypto.so.3", MiB)),
    ("objects.bin", "libc6-dev", lambda: head(LIB + "libc.a", 2 * MiB)),
    ("font.ttf", "fonts-dejavu-core", lambda: head(
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")),
    ("magic.bin", "libmagic-mgc", lambda: head("/usr/lib/file/magic.mgc",
                                               2 * MiB)),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, package, make in CORPORA:
        try:
            data = make()
        except FileNotFoundError as e:
            print("%s left out: %s not found (package %s)" % (name, e, package))
            continue
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print("%-12s %8d bytes (%s)" % (name, len(data), package))


if __name__ == "__main__":
    main()
