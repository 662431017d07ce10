#!/usr/bin/env python3
"""Measures what merging three noisy recordings of one tape gives against
reading each alone. Not part of the test suite.

Usage: sweep_merge.py [TOOL [SETS [LEVEL...]]]
(defaults: build/tool/tamrovex-tool, 3 sets per level, the levels below).
Needs sox, and tape_degrade_tool beside the tool's build
(tests/tapecodec/tapecodec_tape_degrade_tool) for the saves and the holes.

A tape of three files (300, 3000 and 9000 bytes of random data) is built and
rendered with "tamrovex-tool tape render" at 44100 Hz. For each white noise
level (RMS signal-to-noise ratio over the whole band, as sweep_limits.py
gives it) and each set, three recordings with independent noise are made;
each is read alone ("tape list", with "--strict" and with the second
reader), and the three are merged ("tape merge --stats", with "--strict" and
with the second reader). A file counts as good when it is marked good, and
as wrong when it is marked good but its data differ from the file recorded.
Printed per level: the files of all recordings and those good alone (standard
decoder, second reader), the files of the merged tapes and those good and
wrong (merged with "--strict", merged with the second reader), and the sums
of the counts of the merges with the second reader; at the end, the totals
of both. Each trio is also merged in the reverse order: a merge whose files,
marks or notes differ between the two orders counts as order-dependent.

Two saves: two tapes, each with intro.txt and a 12000-byte save.dat, the two
versions differing in 10 bytes of block 2 and of block 20 (as two saves of a
game do); noise of 20 dB and a 50 ms dip to silence in block 2 of the first
recording and in block 20 of the second, at the same place of each block,
moved through it in steps of 16 bytes. Counted: merges that show a save.dat
good that is neither version (goal 0), those that keep the two apart, and
the dips that cover every difference (which no reading can tell apart).

Holes: one 20000-byte file, two recordings with noise of 20 dB and a hole
(a dip to silence) of 0.02, 0.05, 0.1 or 0.2 s in its first data chunk, at
different places of it; counted: merges that give the file exactly, and
files shown good but wrong.
"""

import os
import random
import re
import subprocess
import sys
import tempfile

SIGNAL_RMS = 24576.0 / 32768.0  # the rendered square wave
SIZES = [300, 3000, 9000]
LEVELS = [6.0, 5.5, 5.0, 4.5, 4.0, 3.5, 3.0, 2.5]
PERIOD = 1.0 / 2400.0  # the leader period at nominal speed


def sox(*args):
    subprocess.run(["sox", "-q"] + list(args), check=True)


def noise_rms_at_full_scale(d):
    probe = os.path.join(d, "probe.wav")
    sox("-R", "-n", "-r", "44100", "-c", "1", "-b", "16", probe, "synth", "10",
        "whitenoise", "vol", "0.5")
    stat = subprocess.run(["sox", probe, "-n", "stat"], stderr=subprocess.PIPE,
                          check=True).stderr.decode()
    line = [l for l in stat.splitlines() if l.startswith("RMS     amplitude")][0]
    return float(line.split(":")[1]) / 0.5


def good_files(tool, image, extra=()):
    """Names of the files that 'tape list' shows without marks."""
    out = subprocess.run([tool, "tape", "list", image] + list(extra),
                         stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    return [m.group(1) for m in
            re.finditer(r"^\s+\d+  (\S+)\s+\d+ bytes(?:  recovered)?$", out, re.M)]


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/tool/tamrovex-tool"
    sets = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    levels = [float(a) for a in sys.argv[3:]] or LEVELS
    d = tempfile.mkdtemp(prefix="sweep-merge-")
    originals = {}
    rng = random.Random(11)
    for i, n in enumerate(SIZES):
        name = "f%d.bin" % (i + 1)
        originals[name] = bytes(rng.getrandbits(8) for _ in range(n))
        with open(os.path.join(d, name), "wb") as f:
            f.write(originals[name])
    tape = os.path.join(d, "t.tap")
    clean = os.path.join(d, "t.wav")
    subprocess.run([tool, "tape", "build", tape] +
                   [os.path.join(d, n) for n in originals], check=True)
    subprocess.run([tool, "tape", "render", tape, clean], check=True)
    seconds = float(subprocess.run(["soxi", "-D", clean], stdout=subprocess.PIPE,
                                   check=True).stdout.decode())
    noise_rms = noise_rms_at_full_scale(d)
    totals = {}
    totals_std = {}
    print("snr_db files alone_std alone_second merged_files merged_std "
          "merged_second wrong_std wrong_second blocks_tried candidates "
          "accepted step_searches steps_found rescue_blocks rescue_candidates "
          "rescue_accepted expected_wrong")
    seed = 0
    for snr in levels:
        amp = SIGNAL_RMS / (10.0 ** (snr / 20.0)) / noise_rms
        alone_std = alone_second = 0
        good = {"std": 0, "second": 0}
        wrong = {"std": 0, "second": 0}
        stats = {}
        stats_std = {}
        order_dependent = 0
        for s in range(sets):
            copies = []
            for k in range(3):
                seed += 1
                noise = os.path.join(d, "noise.wav")
                copy = os.path.join(d, "c%d.wav" % k)
                sox("-R", "-n", "-r", "44100", "-c", "1", "-b", "16", noise,
                    "synth", str(seconds + seed), "whitenoise", "vol",
                    "%.5f" % (amp / 2.0), "trim", str(seed))
                # both at half the level, so that nothing clips
                sox("-m", "-v", "0.5", clean, "-v", "1", noise, copy)
                copies.append(copy)
                alone_std += len(good_files(tool, copy, ["--strict"]))
                alone_second += len(good_files(tool, copy))
            for way, extra in (("std", ["--strict"]), ("second", [])):
                g, w = merge(tool, d, copies, extra, originals,
                             stats if way == "second" else stats_std)
                good[way] += g
                wrong[way] += w
            order_dependent += (merge_report(tool, d, copies)
                                != merge_report(tool, d, copies[::-1]))
        print("%.1f %d %d %d %d %d %d %d %d %s %.3g order-dependent %d" % (
            snr, 3 * sets * len(SIZES), alone_std, alone_second,
            sets * len(SIZES), good["std"], good["second"], wrong["std"],
            wrong["second"],
            " ".join("%d" % stats.get(k, 0) for k in (
                "blocks-tried", "candidates", "accepted", "step-searches",
                "steps-found", "rescue-blocks", "rescue-candidates",
                "rescue-accepted")),
            stats.get("expected-wrong", 0.0), order_dependent), flush=True)
        for k, v in stats.items():
            totals[k] = totals.get(k, 0.0) + v
        for k, v in stats_std.items():
            totals_std[k] = totals_std.get(k, 0.0) + v
        totals["wrong-std"] = totals.get("wrong-std", 0) + wrong["std"]
        totals["wrong-second"] = totals.get("wrong-second", 0) + wrong["second"]
        totals["order-dependent"] = totals.get("order-dependent", 0) + order_dependent
    print("total: " + " ".join("%s=%g" % kv for kv in sorted(totals.items())))
    print("total of the merges with --strict: " +
          " ".join("%s=%g" % kv for kv in sorted(totals_std.items())))
    degrade = os.path.join(os.path.dirname(os.path.abspath(tool)), "..", "tests",
                           "tapecodec", "tapecodec_tape_degrade_tool")
    if os.path.exists(degrade):
        two_saves(tool, degrade, d)
        holes(tool, degrade, d)
    else:
        print("no %s: the saves and the holes are not measured" % degrade)


def merge_report(tool, d, copies):
    """What 'tape merge' says of the copies, without the lines that name the
    recordings by their numbers: the files, how each was read, its notes,
    and the exit status."""
    p = subprocess.run([tool, "tape", "merge", "-f", "-o",
                        os.path.join(d, "order.tap")] + copies,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lines = [re.sub(r" \(recording \d+\)", "", l)
             for l in p.stdout.decode().splitlines()
             if not l.startswith("recording ") and not l.startswith("      header ")]
    return lines, p.returncode


def degrade_render(degrade, tape, out, *opts):
    subprocess.run([degrade, "render", tape, out] + [str(o) for o in opts],
                   check=True, stdout=subprocess.DEVNULL)


def chunk_times(tool, wav):
    """[[header, data...]] of each file of a clean recording."""
    text = subprocess.run([tool, "tape", "list", wav], stdout=subprocess.PIPE,
                          check=True).stdout.decode()
    return [[float(x) for x in re.findall(r"([\d.]+) s", l)]
            for l in text.splitlines() if l.strip().startswith("header")]


def byte_time(chunk, block, byte):
    """Where byte 'byte' of block 'block' of the data chunk whose sync lies
    at 'chunk' seconds is, at nominal speed (the periods of random data
    average the leader's)."""
    return chunk + (24 + 2072 * block + 8 + 8 * byte) * PERIOD


def merged_files(tool, d, copies, extra=()):
    """(name, how, data) of each file of a merge, and its exit status."""
    out = os.path.join(d, "mf.tap")
    p = subprocess.run([tool, "tape", "merge", "-f", "-o", out] + list(extra) + copies,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lines = re.findall(r"^\s+\d+  (\S+)\s+(\d+) bytes  (.*)$", p.stdout.decode(), re.M)
    ex = os.path.join(d, "mx")
    subprocess.run([tool, "tape", "extract", out, "-o", ex, "-f"],
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    names = sorted(os.listdir(ex)) if os.path.isdir(ex) else []
    files = []
    for name, size, how in lines:
        path = os.path.join(ex, name)
        data = open(path, "rb").read() if int(size) and os.path.exists(path) else b""
        files.append((name, how, data))
    for n in names:
        os.remove(os.path.join(ex, n))
    return files, p.returncode


def two_saves(tool, degrade, d):
    rng = random.Random(21)
    intro = b"Two saves of one game, one per tape.\n"
    v1 = bytes(rng.getrandbits(8) for _ in range(12000))
    v2 = bytearray(v1)
    for i in range(10):
        v2[2 * 256 + 88 + i] ^= 0x5A
        v2[20 * 256 + 80 + i] ^= 0xA5
    v2 = bytes(v2)
    wavs = []
    times = []
    for k, v in enumerate((v1, v2)):
        sd = os.path.join(d, "save%d" % k)
        os.makedirs(sd, exist_ok=True)
        for name, data in (("intro.txt", intro), ("save.dat", v)):
            with open(os.path.join(sd, name), "wb") as f:
                f.write(data)
        tape = os.path.join(d, "save%d.tap" % k)
        subprocess.run([tool, "tape", "build", "-f", tape, os.path.join(sd, "intro.txt"),
                        os.path.join(sd, "save.dat")], check=True, stdout=subprocess.DEVNULL)
        clean = os.path.join(d, "save%d.wav" % k)
        degrade_render(degrade, tape, clean)
        times.append(chunk_times(tool, clean)[1])
        wavs.append(tape)
    counts = {"merges": 0, "apart": 0, "wrong": 0, "covered": 0, "wrong-covered": 0}
    for way, extra in (("second", []), ("std", ["--strict"])):
        for start in range(0, 256, 16):
            copies = []
            # block 2 of chunk 0 in the first, block 20 (chunk 1, block 4)
            # in the second; the differences at 88 ... 97 and 80 ... 89
            for k, (chunk, block) in enumerate(((times[0][1], 2), (times[1][2], 4))):
                out = os.path.join(d, "sv%d.wav" % k)
                degrade_render(degrade, wavs[k], out, "--noise", 20, "--seed", k + 1,
                               "--dip", "%.4f" % byte_time(chunk, block, start), 0.05, 0)
                copies.append(out)
            files, _status = merged_files(tool, d, copies, extra)
            saves = [f for f in files if f[0] == "save.dat"]
            mixed = any(not h.startswith("still damaged") and data not in (v1, v2)
                        for _n, h, data in saves)
            # a dip of 50 ms holds about 15 bytes, the 32 periods beside it
            # count as damaged too
            covered = start <= 80 + 4 and start + 15 + 4 >= 97
            counts["merges"] += 1
            counts["apart"] += len(saves) == 2
            counts["wrong"] += mixed
            counts["covered"] += covered
            counts["wrong-covered"] += mixed and covered
        print("two saves, %s: %s" % (way, " ".join("%s=%d" % kv for kv in counts.items())),
              flush=True)
        counts = dict.fromkeys(counts, 0)


def holes(tool, degrade, d):
    rng = random.Random(22)
    game = bytes(rng.getrandbits(8) for _ in range(20000))
    hd = os.path.join(d, "holes")
    os.makedirs(hd, exist_ok=True)
    with open(os.path.join(hd, "game.bin"), "wb") as f:
        f.write(game)
    tape = os.path.join(d, "holes.tap")
    subprocess.run([tool, "tape", "build", "-f", tape, os.path.join(hd, "game.bin")],
                   check=True, stdout=subprocess.DEVNULL)
    clean = os.path.join(d, "holes.wav")
    degrade_render(degrade, tape, clean)
    chunk = chunk_times(tool, clean)[0][1]
    for way, extra in (("second", []), ("std", ["--strict"])):
        for length in (0.02, 0.05, 0.1, 0.2):
            exact = wrong = merges = 0
            for a, b in ((1, 6), (2, 9), (3, 12), (5, 8), (1, 13), (7, 11)):
                copies = []
                for k, block in enumerate((a, b)):
                    out = os.path.join(d, "h%d.wav" % k)
                    degrade_render(degrade, tape, out, "--noise", 20, "--seed", k + 3,
                                   "--dip", "%.4f" % byte_time(chunk, block, 100), length, 0)
                    copies.append(out)
                files, status = merged_files(tool, d, copies, extra)
                good = [f for f in files if not f[1].startswith("still damaged")]
                merges += 1
                exact += (status == 0 and len(files) == 1 and files[0][2] == game)
                wrong += sum(1 for f in good if f[2] != game)
            print("holes of %g s in one chunk at different blocks, %s: %d merges, exact %d, "
                  "shown good but wrong %d" % (length, way, merges, exact, wrong), flush=True)


def merge(tool, d, copies, extra, originals, stats):
    """Merges the copies; the files marked good with the data recorded, and
    those marked good with other data. Adds the merge's counts to stats."""
    out = os.path.join(d, "m.tap")
    p = subprocess.run([tool, "tape", "merge", "-f", "-o", out, "--stats"]
                       + extra + copies, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    m = re.search(r"merge stats: (.*)", p.stderr.decode())
    if stats is not None and m:
        for kv in m.group(1).split():
            k, v = kv.split("=")
            stats[k] = stats.get(k, 0.0) + float(v)
    marked_good = re.findall(r"^\s+\d+  (\S+)\s+\d+ bytes  "
                             r"(?:read directly|merged)", p.stdout.decode(),
                             re.M)
    ex = os.path.join(d, "x")
    subprocess.run([tool, "tape", "extract", out, "-o", ex, "-f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    good = wrong = 0
    for name in marked_good:
        path = os.path.join(ex, name)
        data = open(path, "rb").read() if os.path.exists(path) else None
        if data == originals.get(name):
            good += 1
        else:
            wrong += 1
    return good, wrong


if __name__ == "__main__":
    main()
