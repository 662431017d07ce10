#!/usr/bin/env python3
"""A few short recordings of a worn tape and deck (tape_degrade_tool's model),
read back by tamrovex-tool. The CTest test tapecodec_worn_tape_recordings.

Usage: worn_tape_recordings.py --tool TAMROVEX_TOOL --degrade DEGRADE_TOOL

The tape: one file of 1200 random bytes (a header chunk and a data chunk,
about 8 s of signal), written with "tape build". Each case renders it with
the model's faults and reads it with "tape list" and "tape extract".

- The model itself: a noise-only recording at 10 dB below the tone has that
  RMS as sox measures it, and --speed 80 lengthens the recording by 1/0.8.
  The sweep's figures are only as good as these.
- Mild faults of several kinds at once: the standard decoder reads the file
  exactly.
- Faults past the standard decoder's limit (wow of 12 % at 2 Hz, white noise
  at 6 and at 2.5 dB, hum 6 dB above the tone, clicks of 0.1 ms with a peak
  6 times the tone's RMS, 12 a second, moderate faults of every kind at once):
  the standard decoder either reads the file exactly or shows the trouble (a
  file marked damaged or incomplete, or a note of tape activity that gave no
  chunk); never a file without a mark and with other bytes ("--strict": the
  standard decoder alone). The default read, with the second reader behind
  the standard decoder, must give the file exactly, and so must "tape merge"
  of the recording with itself (each recording's second reader reads as
  "tape list" does: at 2.5 dB one block needs more than three readings).
- "tape merge": a second tape of two files (1200 and 300 bytes) on three
  decks (44.1 kHz; 48 kHz at 101 %; 22.05 kHz at 102 %), each losing a
  different stretch to silence (the first file's data, the second's data,
  the second's header). No recording alone gives both files, with the
  second reader or without; merged, with the second reader and with
  "--strict", they must come back exactly, with exit status 0.
"""

import argparse
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

LIST_LINE = re.compile(r'^\s+(\d+)\s+(\S+)\s+(\d+) bytes\s*(.*)$')
DAMAGE_MARKS = ('errors', 'incomplete', 'damaged')

# (name, render options, sox effects after rendering, stages added after
# them). The mild ones lie well within the standard decoder's limits, the
# harsh ones past them (sweep_rescue.py measures both).
MILD = [
    ('mild wow, flutter, hum, noise and head wear',
     ['--wow', 2, 1.3, '--flutter', 0.5, 12, '--seed', 3], ['lowpass', 4000],
     ['--hum', -12, '--noise', 20, '--seed', 3]),
    ('mild drift, dropouts, pumping and AC coupling',
     ['--drift', 96, 104, '--dropouts', 0.4, 2, '--pump', 0.2, 2, '--seed', 4],
     ['highpass', 200], []),
]
HARSH = [
    ('wow 12 % at 2 Hz', ['--wow', 12, 2, '--seed', 2], [], []),
    ('white noise 6 dB', ['--noise', 6, '--seed', 5], [], []),
    # a block that the second reader reads correctly only with more than
    # three of its six readings: merged with itself it must read so too
    ('white noise 2.5 dB', ['--noise', 2.5, '--seed', 163], [], []),
    ('hum 6 dB above the tone', ['--level', 0.025, '--hum', 6], [], []),
    ('clicks of 0.1 ms, 6 times the tone, 12 a second',
     ['--clicks', 0.1, 6, 12, '--seed', 3], [], []),
    ('moderate wow, flutter, drift, azimuth, dropouts, pumping, filters, hum, noise',
     ['--wow', 6, 1.3, '--flutter', 1.5, 12, '--drift', 96, 104, '--azimuth', 0.06,
      '--dropouts', 0.3, 4, '--pump', 0.3, 2, '--seed', 6],
     ['lowpass', 3000, 'highpass', 200], ['--hum', -3, '--noise', 12, '--seed', 6]),
]


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, what):
        print('%s: %s' % ('ok' if ok else 'FAILED', what), flush=True)
        if not ok:
            self.items.append(what)


def run(args, **kw):
    return subprocess.run([str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kw)


def record(args, d, name, render_opts, effects, added=()):
    wav = os.path.join(d, name + '.wav')
    p = run([args.degrade, 'render', args.tape, wav] + render_opts, check=True)
    if effects:
        os.rename(wav, wav + '.raw.wav')
        run(['sox', '-R', '-q', wav + '.raw.wav', wav] + effects, check=True)
    if added:
        os.rename(wav, wav + '.raw.wav')
        run([args.degrade, 'add', wav + '.raw.wav', wav] + list(added), check=True)
    return wav, p.stdout.decode()


def read(args, wav, options, d):
    """(files listed as (name, marks), bytes extracted per file, number of
    notes)."""
    p = run([args.tool, 'tape', 'list'] + options + [wav])
    lines = p.stdout.decode().splitlines()
    notes = sum(1 for l in lines if l.strip().startswith('note'))
    listed = [LIST_LINE.match(l) for l in lines]
    listed = [(m.group(2), m.group(4).split()) for m in listed if m]
    out = os.path.join(d, 'x')
    shutil.rmtree(out, ignore_errors=True)
    p = run([args.tool, 'tape', 'extract'] + options + [wav, '-o', out, '-f'])
    datas = []
    for line in p.stdout.decode().splitlines():
        with open(line.split(' <- ')[0], 'rb') as f:
            datas.append(f.read())
    return listed, datas, notes


def exact(listed, datas, notes, data):
    return notes == 0 and (len(listed) == 1 and len(datas) == 1 and listed[0][0] == 'rand.bin'
            and not set(listed[0][1]) & set(DAMAGE_MARKS) and datas[0] == data)


def marked_or_exact(listed, datas, notes, data):
    """Exact, or with the trouble shown: a file marked damaged or
    incomplete, or a note (tape activity that gave no chunk), and no file
    without a mark that differs from the original."""
    if exact(listed, datas, notes, data):
        return True
    unmarked_wrong = any(not set(marks) & set(DAMAGE_MARKS) and
                         (name != 'rand.bin' or got != data)
                         for (name, marks), got in zip(listed, datas))
    return len(listed) == len(datas) and not unmarked_wrong and \
        (notes > 0 or any(set(marks) & set(DAMAGE_MARKS) for _name, marks in listed))


def sox_rms(wav):
    text = run(['sox', wav, '-n', 'stat']).stderr.decode()
    return float(re.search(r'RMS\s+amplitude:\s+([\d.]+)', text).group(1))


def check_model(args, d, failures):
    _wav, text = record(args, d, 'clean', [], [])
    tone = float(re.search(r'tone_rms ([\d.]+)', text).group(1))
    noise_wav, _ = record(args, d, 'noise', ['--noise', 10, '--noise-only'], [])
    measured = 20.0 * math.log10(tone / sox_rms(noise_wav))
    failures.check(abs(measured - 10.0) < 0.2,
                   'model: noise asked 10 dB below the tone, sox measures %.2f dB'
                   % measured)
    slow_wav, _ = record(args, d, 'slow', ['--speed', 80], [])
    seconds = [float(run(['soxi', '-D', w]).stdout.decode())
               for w in (os.path.join(d, 'clean.wav'), slow_wav)]
    ratio = seconds[1] / seconds[0]
    failures.check(abs(ratio - 1.25) < 0.005,
                   'model: --speed 80 makes the recording %.4f times as long' % ratio)


def files_of(args, image, options, d):
    """{name: bytes} of the files that tape extract writes from image."""
    out = os.path.join(d, 'm')
    shutil.rmtree(out, ignore_errors=True)
    p = run([args.tool, 'tape', 'extract'] + options + [image, '-o', out, '-f'])
    files = {}
    for line in p.stdout.decode().splitlines():
        path = line.split(' <- ')[0]
        with open(path, 'rb') as f:
            files[os.path.basename(path)] = f.read()
    return files


def check_merge(args, d, failures, data, standard):
    """Three decks, each losing a different stretch (a dip to silence): the
    data of the first file, the data of the second, the header of the
    second. No recording gives both files; tape merge must."""
    small = bytes(random.Random(15).getrandbits(8) for _ in range(300))
    paths = [os.path.join(d, n) for n in ('rand.bin', 'small.bin')]
    for path, content in zip(paths, (data, small)):
        with open(path, 'wb') as f:
            f.write(content)
    tape = os.path.join(d, 'two.tap')
    run([args.tool, 'tape', 'build', '-f', tape] + paths, check=True)
    clean = os.path.join(d, 'two.wav')
    run([args.degrade, 'render', tape, clean], check=True)
    text = run([args.tool, 'tape', 'list', clean]).stdout.decode()
    times = [[float(t) for t in re.findall(r'([\d.]+) s', l)]
             for l in text.splitlines() if l.strip().startswith('header')]
    decks = [
        ['--dip', times[0][1] + 0.1, 0.2, 0, '--noise', 20, '--seed', 1],
        ['--rate', 48000, '--speed', 101, '--dip', times[1][1] + 0.04, 0.1, 0,
         '--noise', 20, '--seed', 2],
        ['--rate', 22050, '--speed', 102, '--dip', times[1][0] + 0.01, 0.05, 0,
         '--noise', 20, '--seed', 3],
    ]
    expected = {'rand.bin': data, 'small.bin': small}
    recordings = []
    for i, deck in enumerate(decks):
        wav = os.path.join(d, 'deck%d.wav' % i)
        run([args.degrade, 'render', tape, wav] + deck, check=True)
        recordings.append(wav)
        for way in (standard, []):
            failures.check(files_of(args, wav, way, d) != expected,
                           'merge fixture: deck %d alone loses a file %s'
                           % (i + 1, ' '.join(way)))
    for way in (standard, []):
        merged = os.path.join(d, 'merged.tap')
        p = run([args.tool, 'tape', 'merge', '-f', '-o', merged] + way + recordings)
        failures.check(p.returncode == 0 and files_of(args, merged, [], d) == expected,
                       'tape merge %s of three decks, each losing a different '
                       'stretch, gives both files (status %d)'
                       % (' '.join(way), p.returncode))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tool', required=True)
    ap.add_argument('--degrade', required=True)
    args = ap.parse_args()
    standard = ['--strict']
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix='tamrovex-worn-') as d:
        data = bytes(random.Random(14).getrandbits(8) for _ in range(1200))
        src = os.path.join(d, 'rand.bin')
        with open(src, 'wb') as f:
            f.write(data)
        args.tape = os.path.join(d, 'rand.tap')
        run([args.tool, 'tape', 'build', '-f', args.tape, src], check=True)
        check_model(args, d, failures)
        for name, opts, fx, added in MILD:
            wav, _ = record(args, d, 'mild', opts, fx, added)
            failures.check(exact(*read(args, wav, standard, d), data),
                           'standard decoder reads exactly: ' + name)
        for name, opts, fx, added in HARSH:
            wav, _ = record(args, d, 'harsh', opts, fx, added)
            listed, datas, notes = read(args, wav, standard, d)
            failures.check(marked_or_exact(listed, datas, notes, data),
                           'standard decoder reads exactly or shows the trouble: %s '
                           '(%s; %d notes)' % (name, ', '.join(
                               '%s %s' % (n, ' '.join(m)) for n, m in listed), notes))
            failures.check(exact(*read(args, wav, [], d), data),
                           'default read recovers exactly: ' + name)
            # merged with itself it must read as it reads alone: the
            # chunks that the second reader recovered are taken
            merged = os.path.join(d, 'self.tap')
            p = run([args.tool, 'tape', 'merge', '-f', '-o', merged, wav, wav])
            failures.check(p.returncode == 0
                           and files_of(args, merged, [], d) == {'rand.bin': data},
                           'merged with itself, gives the file exactly: ' + name)
        check_merge(args, d, failures, data, standard)
    if failures.items:
        print('%d checks failed' % len(failures.items))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
