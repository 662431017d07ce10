#!/usr/bin/env python3
"""Measures what merging three noisy recordings of one tape gives against
reading each alone. Not part of the test suite.

Usage: sweep_merge.py [TOOL [SETS]]
(defaults: build/tool/tamrovex-tool, 3 sets per level). Needs sox.

A tape of three files (300, 3000 and 9000 bytes of random data) is built and
rendered with "tamrovex-tool tape render" at 44100 Hz. For each white noise
level (RMS signal-to-noise ratio over the whole band, as sweep_limits.py
gives it) and each set, three recordings with independent noise are made;
each is read alone ("tape list --check"), and the three are merged ("tape
merge --stats"). A file counts as good when it is marked good, and as wrong
when it is marked good but its data differ from the file recorded. Printed
per level: the files of all recordings and those good alone, the files of
the merged tapes and those good, the wrong ones, and the sums of the merge's
counts.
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


def good_files(tool, image):
    """Names of the files that 'tape list' shows without marks."""
    out = subprocess.run([tool, "tape", "list", image], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    return [m.group(1) for m in
            re.finditer(r"^\s+\d+  (\S+)\s+\d+ bytes$", out, re.M)]


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/tool/tamrovex-tool"
    sets = int(sys.argv[2]) if len(sys.argv) > 2 else 3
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
    print("snr_db files alone_good merged_files merged_good wrong blocks_tried candidates "
          "accepted step_searches steps_found expected_wrong")
    seed = 0
    for snr in LEVELS:
        amp = SIGNAL_RMS / (10.0 ** (snr / 20.0)) / noise_rms
        alone = merged = wrong = 0
        stats = {}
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
                alone += len(good_files(tool, copy))
            out = os.path.join(d, "m.tap")
            p = subprocess.run([tool, "tape", "merge", "-f", "-o", out, "--stats"]
                               + copies, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            err = p.stderr.decode()
            m = re.search(r"merge stats: (.*)", err)
            for kv in m.group(1).split():
                k, v = kv.split("=")
                stats[k] = stats.get(k, 0.0) + float(v)
            good = good_files(tool, out)
            text = p.stdout.decode()
            marked_good = re.findall(r"^\s+\d+  (\S+)\s+\d+ bytes  "
                                     r"(?:read directly|merged)", text, re.M)
            ex = os.path.join(d, "x")
            subprocess.run([tool, "tape", "extract", out, "-o", ex, "-f"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for name in marked_good:
                path = os.path.join(ex, name)
                data = open(path, "rb").read() if os.path.exists(path) else None
                if data == originals.get(name):
                    merged += 1
                else:
                    wrong += 1
            del good
        print("%.1f %d %d %d %d %d %d %d %d %d %d %.3g" % (
            snr, 3 * sets * len(SIZES), alone, sets * len(SIZES), merged, wrong,
            stats["blocks-tried"], stats["candidates"], stats["accepted"],
            stats["step-searches"], stats["steps-found"],
            stats["expected-wrong"]), flush=True)
        for k, v in stats.items():
            totals[k] = totals.get(k, 0.0) + v
        totals["wrong"] = totals.get("wrong", 0) + wrong
    print("total: " + " ".join("%s=%g" % kv for kv in sorted(totals.items())))


if __name__ == "__main__":
    main()
