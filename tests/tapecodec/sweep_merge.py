#!/usr/bin/env python3
"""Measures what merging three noisy recordings of one tape gives against
reading each alone. Not part of the test suite.

Usage: sweep_merge.py [TOOL [SETS [LEVEL...]]]
(defaults: build/tool/tamrovex-tool, 3 sets per level, the levels below).
Needs sox.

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
of both.
"""

import os
import random
import re
import subprocess
import sys
import tempfile

SIGNAL_RMS = 24576.0 / 32768.0  # the rendered square wave
SIZES = [300, 3000, 9000]
LEVELS = [6.0, 5.5, 5.0, 4.5, 4.0, 3.0]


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
        print("%.1f %d %d %d %d %d %d %d %d %s %.3g" % (
            snr, 3 * sets * len(SIZES), alone_std, alone_second,
            sets * len(SIZES), good["std"], good["second"], wrong["std"],
            wrong["second"],
            " ".join("%d" % stats.get(k, 0) for k in (
                "blocks-tried", "candidates", "accepted", "step-searches",
                "steps-found", "rescue-blocks", "rescue-candidates",
                "rescue-accepted")),
            stats.get("expected-wrong", 0.0)), flush=True)
        for k, v in stats.items():
            totals[k] = totals.get(k, 0.0) + v
        for k, v in stats_std.items():
            totals_std[k] = totals_std.get(k, 0.0) + v
        totals["wrong-std"] = totals.get("wrong-std", 0) + wrong["std"]
        totals["wrong-second"] = totals.get("wrong-second", 0) + wrong["second"]
    print("total: " + " ".join("%s=%g" % kv for kv in sorted(totals.items())))
    print("total of the merges with --strict: " +
          " ".join("%s=%g" % kv for kv in sorted(totals_std.items())))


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
