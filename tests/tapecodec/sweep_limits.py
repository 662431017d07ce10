#!/usr/bin/env python3
"""Finds how much noise and how large a speed deviation a recording of a tape
written by the editor survives. Not part of the test suite.

Usage: sweep_limits.py [HELPER [TOOL]]
(defaults: build/tests/tapecodec/tapecodec_tape_recording_tool and
build/tool/tamrovex-tool). Needs sox.

Three tapes are measured, since longer files have more chunks that can fail:
two short files (300 and 40 bytes, one data chunk each), one file of 20000
bytes (five data chunks), and the four files of a user's report (28, 3000,
1892 and 20000 bytes). Each is rendered as a 16-bit mono recording at 44100
Hz and read through the sound file reader with the editor's default filter
(600 ... 3000 Hz); a setting passes when every file comes back complete,
without errors and with its data. Noise is white noise mixed into the
recording, given as signal-to-noise ratio in dB (RMS of the square wave
against RMS of the noise); a level passes when three different noise
sequences all pass. It is measured on two recordings of each tape: the
24000 Hz signal resampled to 44100 Hz by sox (band-limited, silence as
silence), and the output of "tamrovex-tool tape render" at 44100 Hz (each
output sample the nearest signal sample, so edges move by up to a sample,
and silence as the low level).
Speed is a change of playback speed (pitch and tempo together), steady or
swinging sinusoidally (wow, at 0.5, 2 and 8 Hz), rendered at 44100 Hz by
taking the nearest sample, given in percent. Every limit is the last
setting that passed before the first that failed, going outwards from the
clean recording in steps of 0.5 dB, 1 % and 0.5 %.
"""

import concurrent.futures
import os
import subprocess
import sys
import tempfile

SIGNAL_RMS = 12000.0 / 32768.0  # the rendered square wave

TAPES = [
    ('two short files (300 B, 40 B)', []),
    ('one file of 20000 B', ['20000']),
    ("the report's four files (28 B, 3000 B, 1892 B, 20000 B)",
     ['28', '3000', '1892', '20000']),
]


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE).returncode


def sox(*args):
    subprocess.run(["sox", "-q"] + list(args), check=True)


def noise_rms_at_full_scale(d):
    """The RMS of sox's white noise at full volume, measured."""
    probe = os.path.join(d, "probe.wav")
    sox("-R", "-n", "-r", "44100", "-c", "1", "-b", "16", probe, "synth", "10",
        "whitenoise", "vol", "0.5")
    stat = subprocess.run(["sox", probe, "-n", "stat"], stderr=subprocess.PIPE,
                          check=True).stderr.decode()
    rms_line = [l for l in stat.splitlines() if l.startswith("RMS     amplitude")][0]
    return float(rms_line.split(":")[1]) / 0.5


def outward(first, step, limit, passes):
    """The last value passing, from first in steps of step, before the first
    failing one (0 when first fails), at most limit."""
    last_ok = 0.0
    v = first
    while v <= limit + 1e-9:
        if not passes(v):
            break
        last_ok = v
        v += step
    return last_ok


def lowest_snr(tool, d, tape, recording, signal_rms, noise_rms, seconds):
    """From 20 dB down: the lowest signal-to-noise ratio still read."""
    out = recording + ".noisy.wav"

    def noise_passes(snr):
        amp = signal_rms / (10.0 ** (snr / 20.0)) / noise_rms
        if amp > 1.0:
            return False
        for seed in range(3):
            noise = recording + ".noise.wav"
            # Different noise per seed: skip into a longer sequence.
            sox("-R", "-n", "-r", "44100", "-c", "1", "-b", "16", noise, "synth",
                str(seconds + seed), "whitenoise", "vol", "%.5f" % amp,
                "trim", str(seed))
            sox("-m", "-v", "1", recording, "-v", "1", noise, out)
            if run([tool, "compare", out, "0", tape]) != 0:
                return False
        return True

    best_snr = None
    snr = 20.0
    while snr >= 0.0:
        if not noise_passes(snr):
            break
        best_snr = snr
        snr -= 0.5
    return best_snr


def sweep_tape(tool, tamrovex_tool, d, label, sizes, noise_rms):
    tape = os.path.join(d, "src.tape")
    src = os.path.join(d, "src.wav")
    s44 = os.path.join(d, "s44.wav")
    r44 = os.path.join(d, "r44.wav")
    out = os.path.join(d, "out.wav")
    subprocess.run([tool, "make", tape, d] + sizes, check=True)
    subprocess.run([tool, "render", tape, src], check=True)
    sox(src, "-r", "44100", s44)
    subprocess.run([tamrovex_tool, "tape", "render", tape, r44, "--rate", "44100"],
                   check=True, stdout=subprocess.DEVNULL)
    seconds = float(subprocess.run(["soxi", "-D", src], stdout=subprocess.PIPE,
                                   check=True).stdout.decode().strip())

    def passes(path):
        return run([tool, "compare", path, "0", tape]) == 0

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        snr_sox = pool.submit(lowest_snr, tool, d, tape, s44, SIGNAL_RMS, noise_rms,
                              seconds)
        snr_render = pool.submit(lowest_snr, tool, d, tape, r44, 24576.0 / 32768.0,
                                 noise_rms, seconds)
        best_snr = (snr_sox.result(), snr_render.result())

    def speed_passes(pct):
        subprocess.run([tool, "warp", tape, out, "%.2f" % pct, "0", "1"], check=True)
        return passes(out)

    fast = outward(1.0, 1.0, 200.0, speed_passes)
    slow = outward(1.0, 1.0, 95.0, lambda p: speed_passes(-p))

    wow = {}
    for hz in (0.5, 2.0, 8.0):
        def wow_passes(pct, hz=hz):
            subprocess.run([tool, "warp", tape, out, "0", "%.2f" % pct, str(hz)],
                           check=True)
            return passes(out)
        wow[hz] = outward(0.5, 0.5, 50.0, wow_passes)
    return label, seconds, best_snr, fast, slow, wow


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, "..", "..", "build")
    tool = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        build, "tests", "tapecodec", "tapecodec_tape_recording_tool")
    tamrovex_tool = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        build, "tool", "tamrovex-tool")
    with tempfile.TemporaryDirectory(prefix="tamrovex-sweep-") as d:
        noise_rms = noise_rms_at_full_scale(d)
        dirs = []
        for i in range(len(TAPES)):
            dirs.append(os.path.join(d, "tape%d" % i))
            os.makedirs(dirs[-1])
        with concurrent.futures.ThreadPoolExecutor(len(TAPES)) as pool:
            results = list(pool.map(lambda a: sweep_tape(tool, tamrovex_tool, a[0],
                                                         a[1][0], a[1][1], noise_rms),
                                    zip(dirs, TAPES)))
    for label, seconds, snr, fast, slow, wow in results:
        print("%s, %.0f s of signal:" % (label, seconds))
        for name, value in zip(("resampled by sox", "made by tape render"), snr):
            print("  lowest signal-to-noise ratio read correctly, %s: %s dB" %
                  (name, "none" if value is None else "%.1f" % value))
        print("  steady speed read correctly: from -%.0f %% to +%.0f %%" % (slow, fast))
        for hz in sorted(wow):
            print("  largest wow at %.1f Hz read correctly: +-%.1f %%" % (hz, wow[hz]))


if __name__ == "__main__":
    main()
