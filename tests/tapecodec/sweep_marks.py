#!/usr/bin/env python3
"""Checks that damaged recordings never give a file without marks whose data
is wrong. Not part of the test suite.

Usage: sweep_marks.py [--helper PATH] [--tool PATH] [--jobs N]
(defaults: build/tests/tapecodec/tapecodec_tape_recording_tool and
build/tool/tamrovex-tool). Needs sox.

Two tapes are recorded: the two short files of sweep_limits.py, and four
files (hello.bas 28 B, rand3k.bin 3000 B, numbers.txt 1892 B, rand20k.bin
20000 B) written with "tape build" and rendered with "tape render". Each is
degraded the ways sweep_limits.py does, and further, past where reading
fails: white noise from 20 dB down to 0 dB signal-to-noise, steady speed
from -90 % to +200 % in steps of 1 %, wow at 0.5, 2 and 8 Hz up to +-12 %, resampling with
sox to rates from 11025 to 22050 Hz, the reproductions of the damage report
(vol 0.2 then highpass 900 at 44.1 kHz; 22050 Hz, vol 0.2, highpass 600;
22050 Hz, speed 1.2) and more of their kind (vol 0.1 ... 0.5 with highpass
700 ... 1300 Hz, sox speed 0.8 ... 1.4, at 44.1 and 22.05 kHz), and
dropouts of 0.05 to 15 s at eight places and of 0.1 s over each sync. Every recording is read as the editor reads it
(filter 600 ... 3000 Hz) and its files are compared with those of the clean
tape: a file without marks (no errors, complete) must be one of them, with
the same name, flags and data.

Prints one line per setting and the totals: settings tried, files listed,
files marked, files carrying notes, and unmarked wrong files, which must be
0 (the exit status is 1 otherwise).
"""

import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile
import wave

FOUR_FILES = [('hello.bas', 28), ('rand3k.bin', 3000), ('numbers.txt', 1892),
              ('rand20k.bin', 20000)]


def sox(*args):
    subprocess.run(['sox', '-R', '-q'] + list(args), check=True,
                   stderr=subprocess.DEVNULL)


def drop_out(src, dst, start, length):
    """Copies a 16-bit mono WAV file with length seconds from start on
    silenced."""
    with wave.open(src, 'rb') as w:
        params = w.getparams()
        frames = bytearray(w.readframes(w.getnframes()))
    rate = params.framerate
    a = int(start * rate) * 2
    b = min(len(frames), int((start + length) * rate) * 2)
    frames[a:b] = bytes(max(0, b - a))
    with wave.open(dst, 'wb') as w:
        w.setparams(params)
        w.writeframes(bytes(frames))


def noise_rms_at_full_scale(d):
    probe = os.path.join(d, 'probe.wav')
    sox('-n', '-r', '44100', '-c', '1', '-b', '16', probe, 'synth', '10',
        'whitenoise', 'vol', '0.5')
    stat = subprocess.run(['sox', probe, '-n', 'stat'], stderr=subprocess.PIPE,
                          check=True).stderr.decode()
    line = [l for l in stat.splitlines() if l.startswith('RMS     amplitude')][0]
    return float(line.split(':')[1]) / 0.5


class Tape:
    """A clean tape image, its 44.1 kHz and 22.05 kHz recordings and the RMS
    of its square wave (full scale 1)."""

    def __init__(self, name, image, rec44, rec22, signal_rms):
        self.name = name
        self.image = image
        self.rec44 = rec44
        self.rec22 = rec22
        self.signal_rms = signal_rms


def make_tapes(d, helper, tool):
    std = os.path.join(d, 'std.tape')
    subprocess.run([helper, 'make', std, d], check=True)
    std24 = os.path.join(d, 'std24.wav')
    subprocess.run([helper, 'render', std, std24], check=True)
    std44 = os.path.join(d, 'std44.wav')
    std22 = os.path.join(d, 'std22.wav')
    sox(std24, '-r', '44100', std44)
    sox(std24, '-r', '22050', std22)
    rnd = random.Random(20)
    paths = []
    for name, size in FOUR_FILES:
        p = os.path.join(d, name)
        if name.endswith('.txt'):
            data = ''.join('%d\n' % i for i in range(1000)).encode()[:size]
        elif name.endswith('.bas'):
            data = b'10 PRINT "HELLO"\n20 GOTO 10\n'[:size]
        else:
            data = bytes(rnd.getrandbits(8) for _ in range(size))
        with open(p, 'wb') as f:
            f.write(data)
        paths.append(p)
    four = os.path.join(d, 'four.tap')
    subprocess.run([tool, 'tape', 'build', '-f', four] + paths, check=True)
    four44 = os.path.join(d, 'four44.wav')
    four22 = os.path.join(d, 'four22.wav')
    subprocess.run([tool, 'tape', 'render', '-f', four, four44, '--rate', '44100'],
                   check=True)
    subprocess.run([tool, 'tape', 'render', '-f', four, four22, '--rate', '22050'],
                   check=True)
    return [Tape('two files', std, std44, std22, 12000.0 / 32768.0),
            Tape('four files', four, four44, four22, 24576.0 / 32768.0)]


def chunk_times(tape):
    """The places of the chunks of the clean 44.1 kHz recording, seconds."""
    text = subprocess.run([TOOL, 'tape', 'list', tape.rec44], stdout=subprocess.PIPE,
                          check=True).stdout.decode()
    times = []
    for line in text.splitlines():
        if line.strip().startswith('header'):
            times += [float(x) for x in re.findall(r'([\d.]+) s', line)]
    return times


def settings(tape, noise_rms):
    """(label, function making the recording at a path) for every setting."""
    out = []
    seconds = float(subprocess.run(['soxi', '-D', tape.rec44], stdout=subprocess.PIPE,
                                   check=True).stdout.decode())
    for snr in range(20, -1, -1):
        amp = tape.signal_rms / (10.0 ** (snr / 20.0)) / noise_rms
        for seed in range(3):
            def make(path, amp=amp, seed=seed):
                noise = path + '.noise.wav'
                sox('-n', '-r', '44100', '-c', '1', '-b', '16', noise, 'synth',
                    str(seconds + seed), 'whitenoise', 'vol', '%.5f' % min(amp, 1.0),
                    'trim', str(seed))
                sox('-m', '-v', '1', tape.rec44, '-v', '1', noise, path)
                os.remove(noise)
            out.append(('noise %2d dB seed %d' % (snr, seed), make))
    for pct in range(-90, 201, 1):
        def make(path, pct=pct):
            subprocess.run([HELPER, 'warp', tape.image, path, str(pct), '0', '1'],
                           check=True)
        out.append(('speed %+4d %%' % pct, make))
    for hz in (0.5, 2.0, 8.0):
        for pct10 in range(5, 121, 5):
            def make(path, hz=hz, pct=pct10 / 10.0):
                subprocess.run([HELPER, 'warp', tape.image, path, '0', str(pct), str(hz)],
                               check=True)
            out.append(('wow %3.1f Hz +-%4.1f %%' % (hz, pct10 / 10.0), make))
    for rate in (11025, 12000, 16000, 18000, 20000, 22050):
        def make(path, rate=rate):
            sox(tape.rec44, '-r', str(rate), path)
        out.append(('resampled to %d Hz' % rate, make))

    # The damage report's kind of trouble, more widely: low level and a
    # high-pass filter, and sox's speed change (resampled), at both rates.
    for rec, rate in ((tape.rec44, 44100), (tape.rec22, 22050)):
        for vol in (0.1, 0.2, 0.5):
            for hp in range(700, 1301, 100):
                def make(path, rec=rec, vol=vol, hp=hp):
                    sox(rec, path + '.v.wav', 'vol', str(vol))
                    sox(path + '.v.wav', path, 'highpass', str(hp))
                    os.remove(path + '.v.wav')
                out.append(('%d Hz, vol %.1f, highpass %d' % (rate, vol, hp), make))
        for speed100 in range(80, 141, 5):
            def make(path, rec=rec, speed=speed100 / 100.0):
                sox(rec, path, 'speed', str(speed))
            out.append(('%d Hz, sox speed %.2f' % (rate, speed100 / 100.0), make))
    # Dropouts: the signal silenced for a while at places spread over the
    # tape (a whole chunk, a sync, part of a leader).
    for length in (0.05, 0.3, 3.0, 15.0):
        for k in range(8):
            def make(path, length=length, k=k):
                drop_out(tape.rec44, path, seconds * (k + 0.5) / 8.0, length)
            out.append(('dropout %4.2f s at %d/8' % (length, k), make))

    # A dropout of 0.1 s over the sync of each chunk: leader heard, chunk
    # not found.
    for t in chunk_times(tape):
        def make(path, t=t):
            drop_out(tape.rec44, path, t - 0.05, 0.1)
        out.append(('sync at %6.2f s silenced' % t, make))

    def repro1(path):
        sox(tape.rec44, path + '.v.wav', 'vol', '0.2')
        sox(path + '.v.wav', path, 'highpass', '900')
        os.remove(path + '.v.wav')

    def repro2(path):
        sox(tape.rec22, path + '.v.wav', 'vol', '0.2')
        sox(path + '.v.wav', path, 'highpass', '600')
        os.remove(path + '.v.wav')

    def repro3(path):
        sox(tape.rec22, path, 'speed', '1.2')
    out.append(('44.1 kHz, vol 0.2, highpass 900', repro1))
    out.append(('22.05 kHz, vol 0.2, highpass 600', repro2))
    out.append(('22.05 kHz, speed 1.2', repro3))
    return out


def audit(d, tape, index, label, make):
    path = os.path.join(d, 'rec%d.wav' % index)
    make(path)
    p = subprocess.run([HELPER, 'audit', path, '0', tape.image], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    os.remove(path)
    text = p.stdout.decode().strip()
    m = re.match(r'listed (\d+) marked (\d+) noted (\d+) wrong (\d+)(.*)', text)
    if not m:
        raise RuntimeError('%s: %s: %s %s' % (tape.name, label, text, p.stderr.decode()))
    return (tape.name, label) + tuple(int(m.group(i)) for i in range(1, 5)) + (m.group(5),)


HELPER = None
TOOL = None


def main():
    global HELPER, TOOL
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, '..', '..', 'build')
    ap = argparse.ArgumentParser()
    ap.add_argument('--helper', default=os.path.join(
        build, 'tests', 'tapecodec', 'tapecodec_tape_recording_tool'))
    ap.add_argument('--tool', default=os.path.join(build, 'tool', 'tamrovex-tool'))
    ap.add_argument('--jobs', type=int, default=4)
    args = ap.parse_args()
    HELPER = args.helper
    TOOL = args.tool
    with tempfile.TemporaryDirectory(prefix='tamrovex-marks-') as d:
        tapes = make_tapes(d, args.helper, args.tool)
        noise_rms = noise_rms_at_full_scale(d)
        jobs = []
        for tape in tapes:
            for label, make in settings(tape, noise_rms):
                jobs.append((tape, label, make))
        totals = [0, 0, 0, 0, 0]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(audit, d, t, i, label, make)
                       for i, (t, label, make) in enumerate(jobs)]
            for f in futures:
                name, label, listed, marked, noted, wrong, names = f.result()
                print('%-10s %-34s listed %2d marked %2d noted %2d wrong %d%s' %
                      (name, label, listed, marked, noted, wrong, names), flush=True)
                totals[0] += 1
                totals[1] += listed
                totals[2] += marked
                totals[3] += noted
                totals[4] += wrong
    print()
    print('settings tried: %d' % totals[0])
    print('files listed: %d' % totals[1])
    print('files marked (errors or incomplete): %d' % totals[2])
    print('files carrying notes: %d' % totals[3])
    print('unmarked wrong files: %d' % totals[4])
    return 0 if totals[4] == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
