#!/usr/bin/env python3
"""Guards the bytes of the files the emulator reads.

Runs `config-installer -f` into a fixed directory, once without a ROM package
and once with a fixed package (so both the slow-machine and the fast-machine
forms of the user files are written), and compresses a few fixed inputs with
`tamrovex-tool compress`. The SHA-256 of every file written, and of every
compressed stream, must equal the committed list (data/emulator-files.sha256).
Any change to a preset, a keyboard map, a state file or the compressor's
output shows up here as a changed or missing line.

The user files hold the installation directory's path, so the paths are fixed
(below /tmp); a lock keeps parallel runs of this test apart.

Usage: emulator_files_guard.py --installer PATH --tool PATH [--write]
(--write records the list anew, for a change that is meant.)
"""

import argparse
import fcntl
import hashlib
import os
import shutil
import subprocess
import sys

ROOT = "/tmp/tamrovex-emulator-files-guard"
HERE = os.path.dirname(os.path.abspath(__file__))
HASH_LIST = os.path.join(HERE, "data", "emulator-files.sha256")


def lcg_bytes(n, seed):
    """Fixed pseudo-random bytes (a 32-bit linear congruential generator)."""
    out = bytearray(n)
    x = seed & 0xFFFFFFFF
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def stored_stream(data):
    """A compressed stream holding data in stored blocks (see
    doc/compressed-stream.md): per block the 16-bit count N - 1, the
    last-block bit and a 0 bit, most significant bit first, then N literal
    bytes; bit bytes sit where the decoder first needs one of their bits,
    byte 0 is the check byte."""
    out = bytearray([0])
    state = {"pos": 0, "left": 0}

    def put_bits(value, n_bits):
        for i in range(n_bits - 1, -1, -1):
            if state["left"] == 0:
                out.append(0)
                state["pos"] = len(out) - 1
                state["left"] = 8
            state["left"] -= 1
            if (value >> i) & 1:
                out[state["pos"]] |= 1 << state["left"]

    pos = 0
    while pos < len(data):
        n = min(65536, len(data) - pos)
        put_bits(n - 1, 16)
        put_bits(1 if pos + n == len(data) else 0, 1)
        put_bits(0, 1)
        out.extend(data[pos:pos + n])
        pos += n
    a = 0xFF
    for i in range(len(out) - 1, 0, -1):
        a ^= out[i]
        a = (((a << 1) | (a >> 7)) - 0x54) & 0xFF
    out[0] = a ^ 0x6A
    return bytes(out)


def rom_package():
    """Two 16 KB images of fixed bytes: they unpack in well under the
    fast-machine threshold on any machine."""
    entries = [("EXOS24UK.ROM", lcg_bytes(16384, 1)), ("BASIC21.ROM", lcg_bytes(16384, 2))]
    archive = bytearray(len(entries).to_bytes(4, "big"))
    for name, data in entries:
        archive += len(data).to_bytes(4, "big") + name.encode().ljust(28, b"\0")
    for _, data in entries:
        archive += data
    return stored_stream(bytes(archive))


def compress_inputs():
    text = b"".join(b"%d bottles of beer on the wall, %d bottles of beer.\n" % (i, i)
                    for i in range(99, 0, -1))
    return [
        ("empty", b""),
        ("abc", b"abc"),
        ("text", text),
        ("random-70000", lcg_bytes(70000, 7)),
        ("runs-200000", b"".join(bytes([i & 0xFF]) * (i % 97 + 1) for i in range(4000))[:200000]),
        ("mixed-140000", (text + lcg_bytes(3000, 9)) * 20),
    ]


def sha256_file(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def hash_tree(top, label, lines):
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        rel_dir = os.path.relpath(dirpath, top)
        lines.append("%s dir %s" % (label, rel_dir))
        for name in sorted(filenames):
            rel = os.path.normpath(os.path.join(rel_dir, name))
            lines.append("%s %s %s" % (label, sha256_file(os.path.join(dirpath, name)), rel))


def run_installer(installer, with_package, lines):
    label = "package" if with_package else "no-package"
    shutil.rmtree(ROOT + "/work", ignore_errors=True)
    home = ROOT + "/work/home"
    inst = ROOT + "/work/inst"
    os.makedirs(home)
    if with_package:
        os.makedirs(inst + "/roms")
        with open(inst + "/roms/tamrovex_roms-2.0.11.bin", "wb") as f:
            f.write(rom_package())
    env = dict(os.environ)
    env["HOME"] = home
    env.pop("DISPLAY", None)
    r = subprocess.run([installer, "-f", inst], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("config-installer -f failed (%d): %s" % (r.returncode, r.stderr.decode()))
    hash_tree(inst, label + " inst", lines)
    hash_tree(home, label + " home", lines)


def run_compressor(tool, lines):
    d = ROOT + "/work/compress"
    os.makedirs(d, exist_ok=True)
    for name, data in compress_inputs():
        src = os.path.join(d, name + ".bin")
        dst = os.path.join(d, name + ".cmp")
        with open(src, "wb") as f:
            f.write(data)
        subprocess.run([tool, "compress", "--force", src, dst], check=True)
        lines.append("compress %s %s" % (sha256_file(dst), name))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--installer", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--write", action="store_true")
    args = ap.parse_args()
    os.makedirs(ROOT, exist_ok=True)
    with open(ROOT + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        lines = []
        try:
            run_installer(args.installer, False, lines)
            run_installer(args.installer, True, lines)
            run_compressor(args.tool, lines)
        finally:
            shutil.rmtree(ROOT + "/work", ignore_errors=True)
    if args.write:
        with open(HASH_LIST, "w") as f:
            f.write("\n".join(lines) + "\n")
        print("wrote %d lines to %s" % (len(lines), HASH_LIST))
        return 0
    with open(HASH_LIST) as f:
        expected = f.read().splitlines()
    if lines == expected:
        print("%d files as recorded" % len(lines))
        return 0
    exp, got = set(expected), set(lines)
    for l in sorted(exp - got):
        print("expected, not written: " + l)
    for l in sorted(got - exp):
        print("written, not expected: " + l)
    if exp == got:
        print("same lines in another order")
    return 1


if __name__ == "__main__":
    sys.exit(main())
