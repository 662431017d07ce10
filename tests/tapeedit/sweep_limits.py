#!/usr/bin/env python3
"""Finds how much noise and how large a speed deviation a recording of a tape
written by the editor survives. Not part of the test suite.

Usage: sweep_limits.py [path/to/tapeedit_tape_recording_tool]
(default: build/tests/tapeedit/tapeedit_tape_recording_tool). Needs sox.

The tape holds two short files; a recording passes when both come back
complete and correct through the sound file reader with the editor's default
filter (600 ... 3000 Hz). Noise is white noise mixed into a 44100 Hz
recording, given as signal-to-noise ratio in dB (RMS of the square wave
against RMS of the noise); speed is a change of playback speed (pitch and
tempo together), steady or swinging (wow), given in percent.
"""

import os
import subprocess
import sys
import tempfile

SIGNAL_RMS = 12000.0 / 32768.0  # the rendered square wave


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE).returncode


def sox(*args):
    subprocess.run(["sox", "-q"] + list(args), check=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    tool = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "..", "build", "tests", "tapeedit", "tapeedit_tape_recording_tool")
    with tempfile.TemporaryDirectory(prefix="tamrovex-sweep-") as d:
        tape = os.path.join(d, "src.tape")
        src = os.path.join(d, "src.wav")
        s44 = os.path.join(d, "s44.wav")
        out = os.path.join(d, "out.wav")
        subprocess.run([tool, "make", tape, d], check=True)
        subprocess.run([tool, "render", tape, src], check=True)
        sox(src, "-r", "44100", s44)
        seconds = subprocess.run(["soxi", "-D", src], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().strip()

        def passes(path):
            return run([tool, "check", path, "0"]) == 0

        # The RMS of sox's white noise at full volume, measured.
        probe = os.path.join(d, "probe.wav")
        sox("-R", "-n", "-r", "44100", "-c", "1", "-b", "16", probe, "synth", "10",
            "whitenoise", "vol", "0.5")
        stat = subprocess.run(["sox", probe, "-n", "stat"], stderr=subprocess.PIPE,
                              check=True).stderr.decode()
        rms_line = [l for l in stat.splitlines() if l.startswith("RMS     amplitude")][0]
        noise_rms_at_full = float(rms_line.split(":")[1]) / 0.5

        # Noise: several noise sequences per level; a level passes when all do.
        best_snr = None
        for snr10 in range(200, -1, -5):
            snr = snr10 / 10.0
            amp = SIGNAL_RMS / (10.0 ** (snr / 20.0)) / noise_rms_at_full
            if amp > 1.0:
                break
            ok = True
            for seed in range(3):
                noise = os.path.join(d, "noise.wav")
                # Different noise per seed: skip into a longer sequence.
                sox("-R", "-n", "-r", "44100", "-c", "1", "-b", "16", noise, "synth",
                    str(float(seconds) + seed), "whitenoise", "vol", "%.5f" % amp,
                    "trim", str(seed))
                sox("-m", "-v", "1", s44, "-v", "1", noise, out)
                if not passes(out):
                    ok = False
                    break
            print("noise: SNR %5.1f dB: %s" % (snr, "ok" if ok else "FAILS"), flush=True)
            if not ok:
                break
            best_snr = snr

        # Speed, both directions: the leader is measured before every chunk,
        # so a steady speed error only matters once the filter band is left.
        limits = {}
        for direction in (1, -1):
            last_ok = 0.0
            pct = 5.0
            while pct < (300 if direction > 0 else 95):
                subprocess.run([tool, "warp", tape, out, str(direction * pct), "0", "1"],
                               check=True)
                ok = passes(out)
                print("speed %+6.1f %%: %s" % (direction * pct, "ok" if ok else "FAILS"),
                      flush=True)
                if not ok:
                    break
                last_ok = pct
                pct += 5.0
            limits[direction] = last_ok

        # Wow: the speed swings around its nominal value while a chunk plays,
        # so the bit periods drift away from the leader measured before it.
        wow_limits = {}
        for hz in (0.5, 2.0, 8.0):
            last_ok = 0.0
            pct = 0.5
            while pct < 50:
                subprocess.run([tool, "warp", tape, out, "0", str(pct), str(hz)], check=True)
                ok = passes(out)
                print("wow %4.1f Hz %5.1f %%: %s" % (hz, pct, "ok" if ok else "FAILS"),
                      flush=True)
                if not ok:
                    break
                last_ok = pct
                pct += 0.5
            wow_limits[hz] = last_ok

        print()
        print("lowest signal-to-noise ratio read correctly: %s dB" %
              ("none" if best_snr is None else "%.1f" % best_snr))
        print("largest steady speed deviation read correctly: +%.1f %% / -%.1f %%" %
              (limits[1], limits[-1]))
        for hz in sorted(wow_limits):
            print("largest wow at %.1f Hz read correctly: +-%.1f %%" % (hz, wow_limits[hz]))


if __name__ == "__main__":
    main()
