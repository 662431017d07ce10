#!/usr/bin/env python3
"""Measures how far worn tapes and decks can degrade a recording before files
stop coming back, for the standard decoder and for the second reader, and
whether merging three recordings recovers what each loses. Not part of the
test suite.

Usage: sweep_rescue.py [--tool PATH] [--degrade PATH] [--jobs N]
                       [--only TEXT] [--no-merge] [--verbose]
(defaults: build/tool/tamrovex-tool and
build/tests/tapecodec/tapecodec_tape_degrade_tool). Needs sox.

One command gives every column the given tool can give:

    python3 tests/tapecodec/sweep_rescue.py --jobs 4

(about 3 minutes with the standard decoder alone, 4 to 5 with both readers).
"--only TEXT" runs the rows whose name holds TEXT ("--only merge": the merge
experiments alone).

The harness asks the tool what it can do. When "tape list --help" offers
--strict, every recording is read twice: with "tape list --strict" and
"tape extract --strict" (the standard decoder) and without it (the second
reader); otherwise only the standard decoder's column is measured, and the
other is printed as not measured. When "tape --help" offers "merge", the
merge experiments run. When "tape list --help" or "tape merge --help"
offers --stats (or an option whose help mentions candidates or statistics),
it is given, and the figures it prints (damaged blocks tried, candidates
tried, blocks accepted: "damaged-blocks=", "blocks-tried=", "candidates=",
"blocks-accepted=" or "accepted=") are summed over the sweep.

Tapes, written with "tape build": four files (hello.bas 28 B, rand3k.bin
3000 B, numbers.txt 1892 B, rand20k.bin 20000 B; 122 s of signal) for most
rows, one file of 9000 B (rand9k.bin, 42 s) for the noise rows.

Recordings are made by tape_degrade_tool (see its head comment for the
model) and sox; 16-bit mono, 44100 Hz unless a row says otherwise, the
tone at 1/8 of full scale, band-limited to 10 kHz. Every setting has fixed
seeds. Each recording is read with the default filter (600 ... 3000 Hz);
a reader passes a recording when it lists exactly the tape's files, in
order, with their names, none marked damaged or incomplete, and "tape
extract" gives each one's bytes exactly. A level passes when every
recording made for it (its seeds, phases or directions) passes. The limit
of a row is the harshest level passed before the first level that fails,
going from mild to harsh; levels that pass again beyond it are listed.

Wrong acceptance: every file that a reader lists without a damage mark is
compared with the original, block by block (256 bytes); a differing block
is a block accepted but wrong, a file under a wrong name a wrong header.
The expected number of wrong acceptances is the sum of candidates tried
times 2^-16.

Merge experiments ("tape merge -o OUT IN1 IN2 IN3", then OUT read with
--strict; a native tape cannot carry damage marks, so the merge's own
listing says which of OUT's files it calls still damaged): three recordings of the four files on three decks, each with a
different stretch of 0.5 s lost (level down to 0) over other chunks; three
recordings whose copies of one block are each hit at a different place,
so that no recording has a good copy; and the 9000-byte file at noise
levels below the one-recording limit, three recordings with independent
noise.

Near the limit ("--only acceptance"): two tapes unlike the rows' own,
"patterns" (12000 zero bytes, 9000 bytes of 0xFF, 4097 bytes whose blocks
would land a reader that followed a misread length byte exactly on the next
block, 8193, 1, 255 and 4096 bytes) and "many" (20 files of 1 ... 1000
bytes), each at 3.5, 3 and 2.5 dB of white noise with 30 noise sequences per
level, read by each reader; consecutive pairs of those recordings merged in
both orders. Printed per tape, level and reader (and for the merges): the
files given back good, shown good but wrong (goal 0), not given back good,
and of those the ones lost while the command's exit status said 0; and the
merges whose files, marks or notes differ between the two orders.
"""

import argparse
import concurrent.futures
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

FOUR_FILES = [('hello.bas', 28), ('rand3k.bin', 3000), ('numbers.txt', 1892),
              ('rand20k.bin', 20000)]
THREE_FILES = [('rand700.bin', 700), ('rand4097.bin', 4097), ('rand9000.bin', 9000)]
NINE_FILE = [('rand9k.bin', 9000)]
BLOCK = 256
DAMAGE_MARKS = ('errors', 'incomplete', 'damaged')


def file_data(name, size, rnd):
    if name.startswith('zeros'):
        return bytes(size)
    if name.startswith('ones'):
        return b'\xff' * size
    if name.startswith('trap'):
        # byte j of each block is 255 - j (j >= 3): a reader that followed a
        # length byte misread short would land exactly on the next block
        return bytes((i // 256 * 37 + (i % 256) * 101 + 5) % 256 if i % 256 < 3
                     else 255 - i % 256 for i in range(size))
    if name.endswith('.txt'):
        return ''.join('%d\n' % i for i in range(1000)).encode()[:size]
    if name.endswith('.bas'):
        return b'10 PRINT "HELLO"\n20 GOTO 10\n'[:size]
    return bytes(rnd.getrandbits(8) for _ in range(size))


class Tape:
    def __init__(self, key, image, files):
        self.key = key
        self.image = image
        self.files = files  # [(name, bytes)]


def make_tape(env, key, spec, seed):
    d = os.path.join(env.work, key)
    os.makedirs(d)
    rnd = random.Random(seed)
    files, paths = [], []
    for name, size in spec:
        data = file_data(name, size, rnd)
        p = os.path.join(d, name)
        with open(p, 'wb') as f:
            f.write(data)
        files.append((name, data))
        paths.append(p)
    image = os.path.join(env.work, key + '.tap')
    subprocess.run([env.tool, 'tape', 'build', '-f', image] + paths, check=True,
                   stdout=subprocess.DEVNULL)
    return Tape(key, image, files)


# --- making recordings -------------------------------------------------

def render(*args):
    return ('render',) + tuple(str(a) for a in args)


def add(*args):
    return ('add',) + tuple(str(a) for a in args)


def sox_fx(*args):
    return ('sox',) + tuple(str(a) for a in args)


def mp3(kbits):
    """lame, constant bit rate, mono: the recording as a user shares it."""
    return ('lame', str(kbits))


def ogg(quality):
    return ('oggenc', str(quality))


def make_recording(env, tape, steps, out):
    """Runs the steps (render first; then sox effects and add stages, and
    a lossy encoder last) into out; returns the lines the degrade tool
    printed."""
    printed = []
    current = None
    for i, step in enumerate(steps):
        target = out if i == len(steps) - 1 else '%s.%d.wav' % (out, i)
        if step[0] == 'render':
            cmd = [env.degrade, 'render', tape.image, target] + list(step[1:])
        elif step[0] == 'add':
            cmd = [env.degrade, 'add', current, target] + list(step[1:])
        elif step[0] == 'lame':
            cmd = ['lame', '--quiet', '-b', step[1], '-m', 'm', current, target]
        elif step[0] == 'oggenc':
            cmd = ['oggenc', '-Q', '-q', step[1], '-o', target, current]
        else:
            cmd = ['sox', '-R', '-q', current, target] + list(step[1:])
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if p.returncode != 0:
            raise RuntimeError('%s: %s' % (' '.join(cmd), p.stderr.decode()))
        printed.append(p.stdout.decode().strip())
        if current is not None:
            os.remove(current)
        current = target
    return printed


# --- reading them back ---------------------------------------------------

LIST_LINE = re.compile(r'^\s+(\d+)\s+(\S+)\s+(\d+) bytes\s*(.*)$')


class Reading:
    """What one reader made of one recording."""

    def __init__(self):
        self.ok = False
        self.good = 0          # files listed without marks and exact
        # files of the tape not given back good, and of them those lost
        # while the command's exit status said 0
        self.lost = 0
        self.unflagged = 0
        self.listed = 0
        self.wrong_blocks = 0  # accepted (no mark) but differing
        self.wrong_files = 0
        self.damaged_tried = 0
        self.candidates = 0
        self.accepted = 0
        self.text = ''


def figure(low, *names):
    """The number given for the first of names (regular expressions) found
    in a line of figures: "name=12", "name: 12", "12 name" or "name tried
    12"."""
    for words in names:
        for pattern in (words + r'(?:[- ]tried)?\s*[:=]\s*(\d+)', r'(\d+)\s+' + words,
                        words + r'(?:\s+tried)?\s+(\d+)'):
            m = re.search(pattern, low)
            if m:
                return int(m.group(1))
    return 0


def parse_stats(text):
    """Damaged blocks tried, candidates tried and blocks accepted, summed
    over the reader's lines of figures wherever they stand in its output
    (the second reader's "damaged-blocks=", merging's "blocks-tried=" and
    "rescue-blocks=")."""
    damaged = candidates = accepted = 0
    for line in text.splitlines():
        low = line.lower()
        if not re.search(r'candidate', low):
            continue
        damaged += figure(low, r'damaged[- ]blocks?', r'blocks?[- ]tried')
        candidates += figure(low, r'candidates?')
        accepted += figure(low, r'(?:blocks?[- ])?accepted')
        # a merge's line also holds its recordings' second readers
        damaged += figure(low, r'rescue-blocks')
        candidates += figure(low, r'rescue-candidates')
        accepted += figure(low, r'rescue-accepted')
    return damaged, candidates, accepted


def differing_blocks(a, b):
    n = max(len(a), len(b))
    return sum(1 for i in range(0, n, BLOCK) if a[i:i + BLOCK] != b[i:i + BLOCK])


def listed_files(text):
    """(name, size, marks) of each file line of a listing."""
    listed = [LIST_LINE.match(l) for l in text.splitlines()]
    return [(m.group(2), int(m.group(3)), m.group(4).split()) for m in listed if m]


def read_back(env, reader, tape, recording, scratch, marks_from=None,
              status=None):
    """How reader did on recording. marks_from: a listing whose marks stand
    for those of the recording's files (a native tape written by merging
    cannot carry the marks; the merge's own listing says which files are
    still damaged), and status the exit status of that merge (else that of
    "tape extract" counts)."""
    r = Reading()
    opts = reader.options
    p = subprocess.run([env.tool, 'tape', 'list'] + opts + reader.stats + [recording],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    r.text = p.stdout.decode()
    listed = listed_files(r.text)
    if marks_from is not None:
        # a file of no bytes does not come back from a native tape
        claimed = [c for c in listed_files(marks_from) if c[1] > 0]
        if len(claimed) != len(listed):
            raise RuntimeError('%s: %d files listed, the merge listed %d'
                               % (recording, len(listed), len(claimed)))
        listed = [(name, size, c[2]) for (name, size, _), c in zip(listed, claimed)]
    r.damaged_tried, r.candidates, r.accepted = parse_stats(r.text)
    out = os.path.join(scratch, 'x')
    shutil.rmtree(out, ignore_errors=True)
    p = subprocess.run([env.tool, 'tape', 'extract'] + opts + [recording, '-o', out, '-f'],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode not in (0, 3) and listed:
        raise RuntimeError('extract failed: %s' % p.stderr.decode())
    if status is None:
        status = p.returncode if listed else 1
    paths = [l.split(' <- ')[0] for l in p.stdout.decode().splitlines() if l.strip()]
    if len(paths) != len(listed):
        raise RuntimeError('%s: %d files listed, %d extracted'
                           % (recording, len(listed), len(paths)))
    datas = []
    for path in paths:
        with open(path, 'rb') as f:
            datas.append(f.read())
    shutil.rmtree(out, ignore_errors=True)
    r.listed = len(listed)
    unused = list(range(len(tape.files)))
    for i, ((name, _size, marks), data) in enumerate(zip(listed, datas)):
        good = not any(m.lower() in DAMAGE_MARKS for m in marks)
        if not good:
            continue
        match = [j for j in unused if tape.files[j][0].lower() == name.lower()]
        if match:
            unused.remove(match[0])
            wrong = differing_blocks(data, tape.files[match[0]][1])
            r.wrong_blocks += wrong
            r.wrong_files += wrong > 0
            r.good += wrong == 0 and i == match[0]
        else:
            r.wrong_files += 1
            r.wrong_blocks += 1 + (differing_blocks(data, tape.files[i][1])
                                   if i < len(tape.files) else len(data) // BLOCK + 1)
    r.ok = r.good == len(tape.files) == len(listed)
    exact = set()
    for (name, _size, marks), data in zip(listed, datas):
        if not any(m.lower() in DAMAGE_MARKS for m in marks):
            exact.update(j for j, (n, d) in enumerate(tape.files)
                         if n.lower() == name.lower() and d == data)
    r.lost = len(tape.files) - len(exact)
    r.unflagged = r.lost if status == 0 else 0
    return r


class Reader:
    def __init__(self, name, options, stats):
        self.name = name
        self.options = options
        self.stats = stats


def figures_option(help_text):
    """The option whose help mentions candidates or statistics (the one
    that makes a reader print its figures), as a list; [] when none."""
    option = None
    for line in help_text.splitlines():
        m = re.match(r'\s*(?:-\w,)?(--[a-z][a-z-]*)', line)
        if m:
            option = m.group(1)
        if option and (option == '--stats'
                       or re.search(r'candidate|statistic', line, re.I)):
            return [option]
    return []


def detect(env):
    """The readers, merging and candidate figures that the tool offers."""
    def help_of(*words):
        return subprocess.run([env.tool, 'tape'] + list(words) + ['--help'],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()

    help_list = help_of('list')
    stats = figures_option(help_list)
    if '--strict' in help_list:
        readers = [Reader('standard', ['--strict'], []), Reader('second', [], stats)]
    else:
        readers = [Reader('standard', [], [])]
    env.has_merge = re.search(r'^\s+merge\b', help_of(), re.M) is not None
    env.merge_stats = figures_option(help_of('merge')) if env.has_merge else []
    env.list_stats = stats
    return readers


# --- the rows -------------------------------------------------------------

class Row:
    def __init__(self, name, how, tape, target, levels):
        self.name = name
        self.how = how
        self.tape = tape
        self.target = target   # the harsh end asked for, as a level label
        self.levels = levels   # [(label, [steps of each recording])]


def speed_rows():
    rows = []
    for hz in (0.5, 1, 2, 4):
        levels = [('±%g %%' % pct,
                   [[render('--wow', pct, hz, '--seed', seed)] for seed in (1, 2)])
                  for pct in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16)]
        rows.append(Row('wow %g Hz' % hz,
                        'sinusoidal speed swing, 2 phases; steps ±1 %', 'four',
                        '±12 %', levels))
    for hz in (10, 20):
        levels = [('±%g %%' % pct,
                   [[render('--flutter', pct, hz, '--seed', seed)] for seed in (1, 2)])
                  for pct in (0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6)]
        rows.append(Row('flutter %g Hz' % hz,
                        'sinusoidal speed swing, 2 phases; steps ±0.5 %', 'four',
                        '±4 %', levels))
    levels = [('%g→%g %%' % (100 - x, 100 + x),
               [[render('--drift', 100 - x, 100 + x)],
                [render('--drift', 100 + x, 100 - x)]])
              for x in (2, 4, 6, 8, 10, 12, 15, 20, 25)]
    rows.append(Row('speed drift', 'linear along the tape, both directions',
                    'four', '85→115 %', levels))
    # At 22050 Hz a steady speed just below the nominal one, with a little
    # noise, is a weak spot of the standard decoder: 98.5 ... 99.5 % fail
    # where 98 % and 100 % read.
    for name, sign in (('slow', -1), ('fast', 1)):
        levels = [('%g %%' % (100 + sign * x),
                   [[render('--rate', 22050, '--speed', 100 + sign * x, '--noise', 20,
                            '--seed', seed)] for seed in (1, 2)])
                  for x in (0, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 10, 15)]
        rows.append(Row('steady speed, %s, 22.05 kHz' % name,
                        'noise 20 dB wideband; 2 noise sequences', 'four',
                        '%g %%' % (100 + sign * 15), levels))
    return rows


def noise_rows(offsets):
    rows = []
    off = offsets[44100]
    levels = [('%g dB (%.1f dB in 1–4 kHz)' % (snr, snr + off),
               [[render('--noise', snr, '--seed', seed)] for seed in (1, 2, 3, 4)])
              for snr in (14, 12, 11, 10, 9, 8, 7.5, 7, 6.5, 6, 5.5, 5, 4.5, 4, 3.5, 3)]
    rows.append(Row('white noise, 44.1 kHz',
                    'Gaussian, RMS of the tone against RMS of the noise over the '
                    'whole band; 4 noise sequences', 'nine', '6 dB (%.1f dB in 1–4 kHz)'
                    % (6 + off), levels))
    for rate in (22050, 96000):
        off = offsets[rate]
        levels = [('%g dB in 1–4 kHz (%.1f dB wideband)' % (band, band - off),
                   [[render('--rate', rate, '--noise', '%.3f' % (band - off),
                            '--seed', seed)] for seed in (1, 2, 3)])
                  for band in (24, 22, 20, 18, 17, 16, 15.5, 15, 14.5, 14, 13.5, 13, 12)]
        rows.append(Row('white noise, %g kHz' % (rate / 1000.0),
                        'as above, set by the ratio within 1–4 kHz; 3 noise sequences',
                        'nine', '%.1f dB in 1–4 kHz' % (6 + offsets[44100]), levels))
    return rows


def level_rows():
    rows = []
    # A quiet recording (the tone at 1/40 of full scale), so that loud hum
    # does not clip.
    levels = [('%+g dB' % db, [[render('--level', 0.025, '--hum', db)]])
              for db in (-20, -12, -6, -3, 0, 2, 4, 6, 8, 10, 12, 15, 20)]
    rows.append(Row('hum', '50 Hz and harmonics to 1 kHz (1/k), RMS against the tone',
                    'four', '+6 dB', levels))
    levels = [('%g %%' % (100 * d),
               [[render('--dropouts', d, 3, '--seed', seed)] for seed in (1, 2)])
              for d in (0.5, 0.3, 0.2, 0.1, 0.05, 0.02, 0.01)]
    rows.append(Row('dropouts', 'dips of 4–8 ms down to the level given, one per 3 s '
                    'of tape (about 40), 2 placements', 'four', '5 %', levels))
    levels = [('%g %%' % (100 * d),
               [[render('--pump', d, 3, '--seed', seed)] for seed in (1, 2)])
              for d in (0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9)]
    rows.append(Row('level pumping 3 Hz', 'gain swinging between 100 % and 100 % − depth, '
                    '2 phases', 'four', '70 %', levels))
    return rows


def filter_rows():
    rows = []
    levels = [('%g Hz' % f, [[render(), sox_fx('lowpass', f)]])
              for f in (4000, 3000, 2500, 2200, 2000, 1800, 1600, 1400, 1200, 1000)]
    rows.append(Row('head wear', "sox lowpass (2 poles, Q 0.707)", 'four', '1800 Hz',
                    levels))
    levels = [('%g Hz' % f, [[render(), sox_fx('highpass', f)]])
              for f in (50, 100, 200, 300, 400, 500, 700, 900, 1200)]
    rows.append(Row('AC coupling', "sox highpass (2 poles, Q 0.707)", 'four', '300 Hz',
                    levels))
    levels = [('%g ms' % ms, [[render('--azimuth', ms)]])
              for ms in (0.02, 0.04, 0.06, 0.08, 0.1, 0.12, 0.14, 0.17, 0.2, 0.25)]
    rows.append(Row('azimuth error', 'the signal plus itself delayed, halved', 'four',
                    '0.1 ms', levels))
    levels = [('%g dB' % db, [[render(), sox_fx('lowpass', 3000),
                               add('--clip', db, 0.1)]])
              for db in (0, 6, 12, 18, 24, 30, 40)]
    rows.append(Row('clipping', 'rounded (sox lowpass 3000), biased by 10 % of the '
                    'peak, driven over full scale by', 'four', '30 dB', levels))
    rates = (96000, 88200, 48000, 44100, 32000, 24000, 22050, 20000, 18000, 16000,
             14000, 12000, 11025)
    levels = [('%d Hz' % r, [[render('--rate', 96000), sox_fx('rate', '-v', r)]])
              for r in rates]
    rows.append(Row('sample rate, clean', 'rendered at 96 kHz, sox rate -v to each rate',
                    'four', '11025 Hz', levels))
    return rows


# Severity levels 1 ... 6 of each fault in the combinations; 4 is moderate.
COMBO = {
    'wow': (2, 3, 4, 6, 8, 10),             # % at 1.3 Hz
    'flutter': (0.5, 0.8, 1, 1.5, 2, 2.5),  # % at 12 Hz
    'drift': (1, 2, 3, 4, 6, 8),            # ± %
    'noise': (20, 16, 14, 12, 10, 9),       # dB, whole band
    'hum': (-20, -12, -6, -3, 0, 3),        # dB against the tone
    'azimuth': (0.02, 0.04, 0.05, 0.06, 0.08, 0.1),  # ms
    'dropouts': (0.6, 0.5, 0.4, 0.3, 0.25, 0.2),     # depth, one per 4 s
    'pump': (0.1, 0.15, 0.2, 0.3, 0.4, 0.5),         # depth at 2 Hz
    'lowpass': (5000, 4000, 3500, 3000, 2500, 2200),  # Hz
    'highpass': (50, 100, 150, 200, 250, 300),        # Hz
}


def combo_steps(kinds, k, seed, digitise=None, level=None):
    """The recording of a combination at severity k + 1; digitise: the
    digitising faults added (DIGITISE_COMBO); level: the tone's level."""
    v = {name: COMBO[name][k] for name in kinds}
    first = ['--seed', seed]
    if level is not None:
        first += ['--level', level]
    if digitise:
        first += ['--slips', digitise['slips'][k], 0.2, 3]
    if 'wow' in v:
        first += ['--wow', v['wow'], 1.3]
    if 'flutter' in v:
        first += ['--flutter', v['flutter'], 12]
    if 'drift' in v:
        first += ['--drift', 100 - v['drift'], 100 + v['drift']]
    if 'azimuth' in v:
        first += ['--azimuth', v['azimuth']]
    if 'dropouts' in v:
        first += ['--dropouts', v['dropouts'], 4]
    if 'pump' in v:
        first += ['--pump', v['pump'], 2]
    steps = [render(*first)]
    if 'lowpass' in v:
        steps.append(sox_fx('lowpass', v['lowpass']))
    if 'highpass' in v:
        steps.append(sox_fx('highpass', v['highpass']))
    last = ['--seed', seed]
    if 'hum' in v:
        last += ['--hum', v['hum']]
    if 'noise' in v:
        last += ['--noise', v['noise']]
    if digitise:
        peak, rate = digitise['clicks'][k]
        last += ['--clicks', 0.1, peak, rate, '--lost', digitise['lost'][k], 1]
    steps.append(add(*last))
    return steps


def combo_rows():
    combos = [
        ('combination: speed', ('wow', 'flutter', 'drift', 'noise')),
        ('combination: level', ('dropouts', 'pump', 'hum', 'highpass', 'noise')),
        ('combination: head', ('lowpass', 'azimuth', 'wow', 'noise')),
        ('combination: all', tuple(COMBO)),
    ]
    rows = []
    for name, kinds in combos:
        levels = [('level %d' % (k + 1),
                   [combo_steps(kinds, k, seed) for seed in (1, 2)]) for k in range(6)]
        rows.append(Row(name, ', '.join(kinds) + '; severities 1–6, 2 seeds', 'four',
                        'level 4', levels))
    return rows


# --- digitising and sharing ------------------------------------------------

TAPE_LABELS = {'four': 'four files', 'nine': '9000 B', 'three': '700, 4097, 9000 B'}
DIGITISE_SEEDS = range(1, 11)


def digitise_rows():
    """Faults of the sound card and the deck's transport, on the three-file
    tape, 10 seeds a level (the placements of the faults)."""
    rows = []
    for run in (1, 2, 4, 8, 16):
        levels = [('%g a second' % rate,
                   [[render('--lost', run, rate, '--seed', seed)] for seed in DIGITISE_SEEDS])
                  for rate in (0.5, 1, 2, 4)]
        rows.append(Row('lost runs of %d sample%s' % (run, 's' if run > 1 else ''),
                        'a sound card dropping the run at random places; 10 placements',
                        'three', '1 a second' if run <= 8 else '-', levels))
    for width in (0.05, 0.1, 0.25):
        levels = [('%gx, %g a second' % (peak, rate),
                   [[render('--level', 0.08, '--clicks', width, peak, rate, '--seed', seed)]
                    for seed in DIGITISE_SEEDS])
                  for peak, rate in ((4, 4), (5, 4), (6, 4), (6, 8), (6, 12), (8, 12),
                                     (10, 12), (10, 24))]
        rows.append(Row('clicks of %g ms' % width,
                        'raised-cosine pulses of random sign, peak against the tone\'s '
                        'RMS; the tone at 0.08 of full scale; 10 placements', 'three', '6x, 12 a second', levels))
    for length, per_min in ((0.2, 3), (0.1, 6)):
        levels = [('%g %%' % depth,
                   [[render('--slips', depth, length, per_min, '--seed', seed)]
                    for seed in DIGITISE_SEEDS])
                  for depth in (5, 10, 15, 20, 25, 30)]
        rows.append(Row('slips within %g s, %d a minute' % (length, per_min),
                        'the speed dips by the depth and recovers (fall over a fifth); '
                        '10 placements', 'three', '15 %', levels))
    levels = [('level %d' % (k + 1),
               [combo_steps(tuple(COMBO), k, seed, DIGITISE_COMBO, 0.06)
                for seed in DIGITISE_SEEDS])
              for k in range(6)]
    rows.append(Row('combination: all + digitising',
                    'the combination "all" plus clicks, slips and lost samples; '
                    'severities 1–6, 10 seeds; the tone at 0.06 of full scale, so that '
                    'hum and clicks do not clip', 'three', 'level 4', levels))
    return rows


# Severities 1 ... 6 of the digitising faults added to a combination:
# clicks of 0.1 ms (peak, a second), slips within 0.2 s, 3 a minute (depth),
# lost runs once a second (samples).
DIGITISE_COMBO = {
    'clicks': ((3, 2), (4, 4), (4, 6), (5, 8), (5, 10), (6, 12)),
    'slips': (3, 5, 8, 10, 12, 15),
    'lost': (1, 1, 2, 2, 4, 8),
}

# The tone of the lossy rows, against full scale: a rip's level matters to
# Ogg Vorbis, whose noise floor does not follow the signal (quiet rips get
# coarser), much less to MP3.
LOSSY_LEVEL = 0.25
LOUD_LEVEL = 0.6


def lossy_rows():
    """MP3 (lame, constant bit rate, mono) and Ogg Vorbis (oggenc) rips of
    the three-file tape: clean (10 start phases against the codec's frames),
    with flutter of 1 % at 10 Hz (10 phases), and worn (the combination
    "all" at level 2, 10 seeds)."""
    rows = []
    sources = [
        ('clean', lambda seed, level: [render('--level', level, '--delay', '%.3f' % (0.731 * seed))]),
        ('flutter 1 %', lambda seed, level: [render('--level', level, '--flutter', 1, 10,
                                                    '--seed', seed)]),
        ('worn (all, level 2)', lambda seed, level: combo_steps(tuple(COMBO), 1, seed,
                                                                level=level)),
    ]
    for name, make in sources:
        levels = [('%d kbit/s' % b, [make(seed, LOSSY_LEVEL) + [mp3(b)] for seed in DIGITISE_SEEDS])
                  for b in (128, 112, 96, 80, 64, 56, 48, 40, 32)]
        rows.append(Row('MP3, %s' % name, 'lame -b, mono; the tone at 1/4 of full scale',
                        'three', '48 kbit/s' if name == 'clean' else '-', levels))
    for name, make in sources:
        levels = [('quality %d' % q, [make(seed, LOSSY_LEVEL) + [ogg(q)] for seed in DIGITISE_SEEDS])
                  for q in (3, 2, 1, 0, -1)]
        rows.append(Row('Ogg Vorbis, %s' % name, 'oggenc -q; the tone at 1/4 of full scale',
                        'three', 'quality 1' if name != 'worn (all, level 2)' else '-',
                        levels))
    levels = [('quality %d' % q, [sources[0][1](seed, LOUD_LEVEL) + [ogg(q)]
                                  for seed in DIGITISE_SEEDS]) for q in (3, 2, 1, 0, -1)]
    rows.append(Row('Ogg Vorbis, clean, loud', 'oggenc -q; the tone at 0.6 of full scale',
                    'three', 'quality 1', levels))
    return rows


# --- merging ---------------------------------------------------------------

DECKS = [  # (render options) of three decks
    ('--rate', 44100, '--speed', 100),
    ('--rate', 48000, '--speed', 101, '--wow', 1, 0.7),
    ('--rate', 22050, '--speed', 102),
]


def chunk_times(env, tape):
    """The places of the chunks (seconds at nominal speed) of a clean
    recording, per file: [[header, data...]]."""
    rec = os.path.join(env.work, tape.key + '.clean.wav')
    make_recording(env, tape, [render()], rec)
    text = subprocess.run([env.tool, 'tape', 'list', rec], stdout=subprocess.PIPE,
                          check=True).stdout.decode()
    os.remove(rec)
    times = []
    for line in text.splitlines():
        if line.strip().startswith('header'):
            times.append([float(x) for x in re.findall(r'([\d.]+) s', line)])
    return times


def merge_experiments(env, tapes):
    four, nine = tapes['four'], tapes['nine']
    t = chunk_times(env, four)  # [[header, data...]] of the four files
    lost = 0.5
    stretches = [  # per deck: tape positions of 0.5 s lost
        [t[1][1] + 0.6, t[3][2] + 2.0],
        [t[2][0] - 0.2, t[3][4] + 5.0],
        [t[0][1] + 0.02, t[3][1] + 8.0],
    ]
    experiments = []
    recs = []
    for deck, starts in zip(DECKS, stretches):
        opts = list(deck) + ['--noise', 20, '--seed', len(recs) + 1]
        for s in starts:
            opts += ['--dip', '%.3f' % s, lost, 0]
        recs.append([render(*opts)])
    experiments.append(('a different 0.5 s lost on each of three decks', four, recs))
    # One block of rand20k's second chunk hit on every deck, at a
    # different place: 10 ms down to 5 % in noise of 20 dB.
    block = t[3][2]
    recs = []
    for i, (deck, offset) in enumerate(zip(DECKS, (1.05, 1.3, 1.55))):
        recs.append([render(*(list(deck) + ['--noise', 20, '--seed', i + 1, '--dip',
                                             '%.3f' % (block + offset), 0.01, 0.05]))])
    experiments.append(('one block hit on every deck, at different places', four,
                        recs))
    for snr in (6, 5, 4, 3, 2):
        for trio in ((1, 2, 3), (4, 5, 6)):
            recs = [[render('--noise', snr, '--seed', s)] for s in trio]
            experiments.append(('noise %g dB, seeds %s' % (snr, '/'.join(map(str, trio))),
                                nine, recs))
    return experiments


def run_merge(env, readers, label, tape, recs, index):
    scratch = os.path.join(env.work, 'merge%d' % index)
    os.makedirs(scratch)
    paths = []
    for i, steps in enumerate(recs):
        paths.append(os.path.join(scratch, 'rec%d.wav' % i))
        make_recording(env, tape, steps, paths[-1])
    alone = [[read_back(env, r, tape, p, scratch) for p in paths] for r in readers]
    merged = None
    merge_text = ''
    if env.has_merge:
        out = os.path.join(scratch, 'merged.tap')
        p = subprocess.run([env.tool, 'tape', 'merge'] + env.merge_stats
                           + ['-o', out] + paths,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        merge_text = p.stdout.decode()
        if os.path.exists(out):
            merged = read_back(env, readers[0], tape, out, scratch, merge_text)
            merged.damaged_tried, merged.candidates, merged.accepted = parse_stats(merge_text)
    shutil.rmtree(scratch, ignore_errors=True)
    return label, tape, alone, merged, merge_text


# --- near the limit: wrong acceptance and lost files ----------------------

# Tapes unlike the rows' own: runs of zeros and of 0xFF, blocks made so that
# a reader that followed a misread length byte would land on the next block,
# odd lengths, a full last chunk; and many small files.
PATTERNS = [('zeros12k.bin', 12000), ('ones9k.bin', 9000), ('trap4k.bin', 4097),
            ('odd8193.bin', 8193), ('one.bin', 1), ('b255.bin', 255),
            ('exact4k.bin', 4096)]
MANY = [('f%02d.bin' % i, (i * 397) % 1000 + 1) for i in range(20)]
ACCEPT_LEVELS = (3.5, 3.0, 2.5)
ACCEPT_SEEDS = 30


class Count:
    """Files of the tape over several readings: those given back good and
    exact, those shown good with other bytes, those not given back good, and
    of those the ones lost while the exit status said 0."""

    def __init__(self):
        self.files = self.good = self.wrong = self.lost = self.unflagged = 0

    def add(self, tape, r):
        self.files += len(tape.files)
        self.good += r.good
        self.wrong += r.wrong_files
        self.lost += r.lost
        self.unflagged += r.unflagged

    def merge(self, other):
        for k in vars(self):
            setattr(self, k, getattr(self, k) + getattr(other, k))

    def __str__(self):
        return '%d files: good %d, shown good but wrong %d, lost %d (%d with status 0)' % (
            self.files, self.good, self.wrong, self.lost, self.unflagged)


def merge_report(text):
    """What a merge said, without what names the recordings by the order
    they were given in (the recordings' numbers, which one a file or block
    is said to come from): the files, their sizes, how each was read, and
    the notes."""
    lines = []
    for line in text.splitlines():
        if re.match(r'^recording \d+: ', line) or line.startswith('      header '):
            continue
        lines.append(re.sub(r' \(recording \d+\)', '', line))
    return lines


def run_acceptance(env, readers, tape, snr, index):
    """The tape at snr with each of ACCEPT_SEEDS noise sequences, read by
    each reader; consecutive pairs of the recordings merged, in both orders.
    Returns the counts per reader and of the merges, and the pairs whose
    merge depends on the order."""
    scratch = os.path.join(env.work, 'accept%d' % index)
    os.makedirs(scratch)
    alone = {r.name: Count() for r in readers}
    paths = []
    for seed in range(1, ACCEPT_SEEDS + 1):
        rec = os.path.join(scratch, 'n%d.wav' % seed)
        make_recording(env, tape, [render('--noise', snr, '--seed', seed)], rec)
        paths.append(rec)
        for reader in readers:
            alone[reader.name].add(tape, read_back(env, reader, tape, rec, scratch))
    merged = Count()
    by_order = 0
    if env.has_merge:
        for k in range(0, len(paths) - 1, 2):
            seen = []
            for pair in ((paths[k], paths[k + 1]), (paths[k + 1], paths[k])):
                out = os.path.join(scratch, 'm.tap')
                p = subprocess.run([env.tool, 'tape', 'merge', '-f', '-o', out] + list(pair),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                text = p.stdout.decode()
                image = b''
                if os.path.exists(out):
                    with open(out, 'rb') as f:
                        image = f.read()
                    if not seen:
                        merged.add(tape, read_back(env, readers[0], tape, out, scratch,
                                                   text, p.returncode))
                    os.remove(out)
                elif not seen:
                    lost = Reading()
                    lost.lost = len(tape.files)
                    lost.unflagged = lost.lost if p.returncode == 0 else 0
                    merged.add(tape, lost)
                seen.append((image, merge_report(text), p.returncode))
            by_order += seen[0] != seen[1]
    shutil.rmtree(scratch, ignore_errors=True)
    return tape.key, snr, alone, merged, by_order


# --- running ---------------------------------------------------------------

def run_setting(env, readers, tape, steps_list, index):
    scratch = os.path.join(env.work, 's%d' % index)
    os.makedirs(scratch)
    results = [[] for _ in readers]
    for i, steps in enumerate(steps_list):
        rec = os.path.join(scratch, 'rec%d.%s' % (i, {'lame': 'mp3', 'oggenc': 'ogg'}.get(
            steps[-1][0], 'wav')))
        make_recording(env, tape, steps, rec)
        for k, reader in enumerate(readers):
            results[k].append(read_back(env, reader, tape, rec, scratch))
        os.remove(rec)
    shutil.rmtree(scratch, ignore_errors=True)
    return results


def band_offsets(env, tape):
    """Per rate: the signal-to-noise ratio within 1 ... 4 kHz minus the
    wideband one, for white noise (both measured through sox's sinc
    1000-4000 band-pass)."""
    offsets = {}
    for rate in (22050, 44100, 96000):
        base = os.path.join(env.work, 'band%d' % rate)
        make_recording(env, tape, [render('--rate', rate)], base + '.s.wav')
        make_recording(env, tape, [render('--rate', rate, '--noise', 0, '--noise-only')],
                       base + '.n.wav')
        values = []
        for kind, field in (('s', 'tone_rms'), ('n', 'whole_rms')):
            sox_out = base + '.%s.band.wav' % kind
            subprocess.run(['sox', '-R', '-q', base + '.%s.wav' % kind, sox_out,
                            'sinc', '1000-4000'], check=True)
            text = subprocess.run([env.degrade, 'measure', sox_out], stdout=subprocess.PIPE,
                                  check=True).stdout.decode()
            values.append(float(re.search(field + r' ([\d.]+)', text).group(1)))
            os.remove(sox_out)
            os.remove(base + '.%s.wav' % kind)
        offsets[rate] = 20.0 * math.log10(values[0] / values[1])
    return offsets


def limit_of(passes, labels):
    """(limit label or None, labels passing again after the first failure)."""
    limit = None
    for i, ok in enumerate(passes):
        if not ok:
            return limit, [labels[j] for j in range(i + 1, len(passes)) if passes[j]]
        limit = labels[i]
    return limit, []


def describe(limit, again, labels):
    if limit is None:
        text = 'none (fails at %s)' % labels[0]
    elif limit == labels[-1]:
        text = 'all (to %s)' % limit
    else:
        text = limit
    if again:
        text += '; passes again at %s' % ', '.join(again)
    return text


class Totals:
    def __init__(self):
        self.recordings = 0
        self.damaged = 0
        self.candidates = 0
        self.accepted = 0
        self.wrong_blocks = 0
        self.wrong_files = 0

    def count(self, r):
        self.recordings += 1
        self.damaged += r.damaged_tried
        self.candidates += r.candidates
        self.accepted += r.accepted
        self.wrong_blocks += r.wrong_blocks
        self.wrong_files += r.wrong_files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, '..', '..', 'build')
    ap = argparse.ArgumentParser()
    ap.add_argument('--tool', default=os.path.join(build, 'tool', 'tamrovex-tool'))
    ap.add_argument('--degrade', default=os.path.join(
        build, 'tests', 'tapecodec', 'tapecodec_tape_degrade_tool'))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--only', help='run the rows whose name contains this text'
                    ' ("merge": the merge experiments alone)')
    ap.add_argument('--no-merge', action='store_true')
    ap.add_argument('--verbose', action='store_true')
    env = ap.parse_args()
    env.tool = os.path.abspath(env.tool)
    env.degrade = os.path.abspath(env.degrade)
    started = time.monotonic()
    readers = detect(env)
    with tempfile.TemporaryDirectory(prefix='tamrovex-rescue-') as work:
        env.work = work
        tapes = {'four': make_tape(env, 'four', FOUR_FILES, 20),
                 'three': make_tape(env, 'three', THREE_FILES, 22),
                 'nine': make_tape(env, 'nine', NINE_FILE, 9),
                 'patterns': make_tape(env, 'patterns', PATTERNS, 31),
                 'many': make_tape(env, 'many', MANY, 32)}
        offsets = band_offsets(env, tapes['nine'])
        rows = speed_rows() + noise_rows(offsets) + level_rows() + filter_rows() + \
            combo_rows() + digitise_rows() + lossy_rows()
        if env.only:
            rows = [r for r in rows if env.only in r.name]
        print('reader columns: %s; merge: %s; candidate figures: %s' % (
            ', '.join(r.name for r in readers), 'yes' if env.has_merge else 'no',
            ' '.join(env.list_stats + env.merge_stats) or 'not offered'))
        print('1–4 kHz minus wideband SNR of white noise: %s' % ', '.join(
            '%.2f dB at %d Hz' % (offsets[r], r) for r in sorted(offsets)))
        totals = {r.name: Totals() for r in readers}
        errors = 0
        table = []
        with concurrent.futures.ThreadPoolExecutor(env.jobs) as pool:
            futures = []
            n = 0
            for row in rows:
                for label, steps_list in row.levels:
                    futures.append(pool.submit(run_setting, env, readers,
                                               tapes[row.tape], steps_list, n))
                    n += 1
            merges = []
            if not env.no_merge and (not env.only or env.only in 'merge experiments'):
                merges = [pool.submit(run_merge, env, readers, label, tape, recs, i)
                          for i, (label, tape, recs) in
                          enumerate(merge_experiments(env, tapes))]
            accepts = []
            if not env.only or env.only in 'acceptance near the limit':
                settings = [(key, snr) for key in ('patterns', 'many')
                            for snr in ACCEPT_LEVELS]
                accepts = [pool.submit(run_acceptance, env, readers, tapes[key], snr, i)
                           for i, (key, snr) in enumerate(settings)]
            k = 0
            for row in rows:
                passes = [[] for _ in readers]
                labels = [label for label, _ in row.levels]
                for label, _ in row.levels:
                    try:
                        results = futures[k].result()
                    except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
                        # A setting that could not be made or read counts as
                        # failed, and the sweep ends with status 1.
                        print('%-26s %-34s error: %s' % (row.name, label, e), flush=True)
                        errors += 1
                        results = [[Reading()] for _ in readers]
                    k += 1
                    line = []
                    for i, reader in enumerate(readers):
                        for r in results[i]:
                            totals[reader.name].count(r)
                        passes[i].append(all(r.ok for r in results[i]))
                        line.append('%s %s' % (reader.name, ' '.join(
                            '%d/%d' % (r.good, len(tapes[row.tape].files))
                            + ('!%d' % r.wrong_blocks if r.wrong_blocks else '')
                            for r in results[i])))
                    print('%-26s %-34s %s' % (row.name, label, '   '.join(line)),
                          flush=True)
                    if env.verbose:
                        for i in range(len(readers)):
                            for r in results[i]:
                                if not r.ok:
                                    print(r.text)
                limits = [describe(*limit_of(p, labels), labels) for p in passes]
                table.append((row, limits))
            merge_results = [f.result() for f in merges]
            accept_results = [f.result() for f in accepts]
    accept_wrong = 0
    print()
    print('| fault | made by | tape | harsh end asked | standard decoder | second reader |')
    print('|---|---|---|---|---|---|')
    for row, limits in table:
        second = limits[1] if len(limits) > 1 else 'not measured'
        print('| %s | %s | %s | %s | %s | %s |' % (
            row.name, row.how, TAPE_LABELS[row.tape],
            row.target, limits[0], second))
    if merge_results:
        print()
        print('merge experiments (each recording alone, per reader; then merged):')
        for label, tape, alone, merged, text in merge_results:
            parts = []
            for reader, results in zip(readers, alone):
                for r in results:
                    totals[reader.name].count(r)
                parts.append('%s %s' % (reader.name, ' '.join(
                    '%d/%d' % (r.good, len(tape.files)) for r in results)))
            if not env.has_merge:
                m = 'merge not offered'
            elif merged:
                m = 'merged %d/%d%s' % (merged.good, len(tape.files),
                                        ' exact' if merged.ok else '')
            else:
                m = 'merge wrote nothing: %s' % text.strip()[-200:]
            print('  %-50s %s -> %s' % (label, '   '.join(parts), m))
            if merged:
                totals['merge'] = totals.get('merge', Totals())
                totals['merge'].count(merged)
            if env.verbose:
                print(text)
    if accept_results:
        print()
        print('near the limit: tapes "patterns" (%s) and "many" (%d files of 1 ... 1000 '
              'bytes), white noise, %d sequences per level; merged: consecutive pairs, '
              'in both orders' % (', '.join('%s %d B' % f for f in PATTERNS), len(MANY),
                                  ACCEPT_SEEDS))
        sums = {}
        for key, snr, alone, merged, by_order in accept_results:
            for name, c in list(alone.items()) + [('merged', merged)]:
                print('  %-8s %4.1f dB %-8s %s' % (key, snr, name, c))
                sums.setdefault(name, Count()).merge(c)
            print('  %-8s %4.1f dB merges whose result depends on the order: %d of %d'
                  % (key, snr, by_order, ACCEPT_SEEDS // 2))
            sums['order'] = sums.get('order', 0) + by_order
        for name, c in sums.items():
            print('  all %-8s %s' % (name, c))
        accept_wrong = sum(c.wrong for n, c in sums.items() if n != 'order')
    print()
    for name, t in totals.items():
        print('%s: %d readings; damaged blocks tried %d, candidates tried %d, '
              'blocks accepted %d, blocks accepted but wrong %d (in %d files), '
              'expected wrong acceptances %.2e' % (
                  name, t.recordings, t.damaged, t.candidates, t.accepted,
                  t.wrong_blocks, t.wrong_files, t.candidates * 2.0 ** -16))
    candidates = sum(t.candidates for t in totals.values())
    print('whole sweep: damaged blocks tried %d, candidates tried %d, blocks '
          'accepted but wrong %d, expected wrong acceptances %.2e' % (
              sum(t.damaged for t in totals.values()), candidates,
              sum(t.wrong_blocks for t in totals.values()), candidates * 2.0 ** -16))
    wrong = sum(t.wrong_blocks for t in totals.values())
    if accept_results:
        wrong += accept_wrong
    if errors:
        print('settings that could not be made or read: %d' % errors)
    print('run time: %.0f s at --jobs %d' % (time.monotonic() - started, env.jobs))
    return 0 if wrong == 0 and errors == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
