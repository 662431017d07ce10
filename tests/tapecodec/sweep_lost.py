#!/usr/bin/env python3
"""Checks that no file goes missing or comes back wrong while the exit status
says that all is well, and that clean tapes and sound that is no tape get no
notes. Not part of the test suite (its --quick form is the CTest case
tapecodec_sweep_lost_quick).

Usage: sweep_lost.py [--tool PATH] [--degrade PATH] [--jobs N] [--quick]
                     [--only TEXT] [--verbose]
(defaults: build/tool/tamrovex-tool and
build/tests/tapecodec/tapecodec_tape_degrade_tool). Needs sox; espeak-ng for
the speech (without it, vowel-like sounds made with sox stand in).

Tapes, written with "tape build" and rendered by tape_degrade_tool at
44100 Hz (the tone at 1/8 of full scale, band-limited to 10 kHz):
  four   hello.bas 28 B, rand3k.bin 3000 B, numbers.txt 1892 B,
         rand20k.bin 20000 B
  edge   small255.bin 255 B, odd8193.bin 8193 B, zeros12k.bin (12000 x 00),
         ones9k.bin (9000 x FF), one.bin 1 B
  many   fourteen files of odd lengths (1 ... 4097 B): random bytes, 0x55
         repeated, text, zeros, 0xFF
  exact  exact4k.bin 4096 B (a full chunk and an empty one), big40k.bin
         40000 B
Every tape is recorded in each of these ways (fixed seeds throughout):
  clean         at 44100, 22050, 48000 and 96000 Hz
  noise         white noise 14, 10, 8, 6, 5, 4 and 3 dB below the tone
                (tape_degrade_tool --noise), 6 seeds each
  wow           4, 8, 12 and 16 % at 0.5, 1 and 2 Hz, 2 phases (the leaders
                swing past the periods of runs of equal bits)
  sync          each chunk's sync silenced (0.12 s from 0.06 s before it)
  chunk         each data chunk silenced whole, leader and bits
  leader        each chunk's leader silenced, from its start to 0.05 s
                before its sync (its bits stay, with nothing to find them)
  save over     the tape up to 0.3 s after one of its first four headers,
                then another tape from 7.5 s into its first full data chunk
                (a save stopped over an older tape: about 6 s of bits
                without a sync between the header and the next chunks)
  splice        the tape up to a place, then another tape of the set from a
                place (a save stopped over an older tape): 10 places each,
                inside chunks, leaders and gaps; a splice whose two places
                both lie in leader tone or the silence before it is counted
                apart ("seamless"): the two tones make one leader, the
                chunks on either side read correctly, and nothing in the
                signal shows the join
  filter        sox sinc -2000, sinc -2500, lowpass 1500, highpass 3000,
                highpass 3500, sinc 2600-3400
  speed         sox speed 0.6, 1.6 and 2.0 (beyond what is read)
and sound that is no tape (none of it may give a note or status 3):
  hiss          white, pink and brown noise at three levels, 4 seeds
  speech        espeak-ng in six voices at two speeds (or sox vowels)
  music         melodies and chords of five sox synth instruments with
                reverb, 12 seeds; sine, square and sawtooth notes 100 ...
                5000 Hz; sustained chords across six octaves
  tape+music    the clean "four" tape with music before it and after it
                (its files must come back, no note, status 0)

Each recording is read by both readers: the default (the second reader
behind the standard decoder: "tape list --check", "tape extract") and the
standard decoder alone (--strict). A file is shown good when it is listed
without a mark and "tape extract" gives a recorded file of its name with
those bytes. The files on a recording are all the files of its tape, for a
splice those of the first tape that begin before the cut and those of the
second that end after it. Counted, per reader:
  files on the recordings, files shown good,
  shown good but wrong: listed without a mark, but no recorded file,
  lost without status 3: a file on the recording that is not shown good
    while "tape list --check" exits 0,
  false notes: notes (and status 3) on clean tapes and on sound that is no
    tape, by kind, and notes of signal that gave no chunk on a file marked
    by them although its bytes are those recorded.
The exit status is 1 when any file is shown good but wrong or lost without
status 3 (seamless splices aside), or when a clean tape gets a note, or sound that is no tape a note
of another kind than leader tone: the described rule for leader tone on an
image without a chunk takes any steady tone of 0.55 ... 1.35 times 2400 Hz
held for 0.5 s for lost leader, and music holds such notes (those notes are
counted and printed, but do not fail the sweep).
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import wave

LIST_LINE = re.compile(r'^\s+(\d+)\s+(\S+)\s+(\d+) bytes(.*)$')
MARKS = ('errors', 'incomplete')
# The writer's timing (doc/tape-signal.md, "Timing written by the editor"):
# from the start of a file (its cue point) to its header's sync, and from
# the end of its last data chunk to the next file's header sync.
HEADER_SYNC_AFTER_START = (6000 + 60000 + 16) / 24000.0
LAST_CHUNK_END_BEFORE_NEXT_SYNC = (1500 + 6000 + 24000 + 6000 + 60000 + 16) / 24000.0
TAPE_END_AFTER_LAST_CHUNK = (1500 + 6000 + 24000) / 24000.0
NOTE_KINDS = [('leader tone of', 'lost-leader'), ('tape signal of', 'signal'),
              ('a chunk is missing', 'missing-chunk'),
              ('bits go on after', 'bits-run-on'),
              ('not followed by its data', 'header-without-data'),
              ('damaged chunk gave no data', 'damaged-chunk'),
              ('damaged header chunk', 'damaged-header')]


def run(args, **kw):
    return subprocess.run([str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kw)


def sox(*args):
    run(['sox', '-R', '-q'] + list(args), check=True)


def note_kind(text):
    for words, kind in NOTE_KINDS:
        if words in text:
            return kind
    return 'other'


class Tape:
    """A tape of the set: its files (name, bytes) and where each lies on the
    clean recording (seconds): start, header sync, end of its last chunk."""

    def __init__(self, name, files):
        self.name = name
        self.files = files
        self.image = None
        self.places = []
        self.chunks = []  # (header sync, [data syncs]) per file
        self.seconds = 0.0


def random_bytes(n, seed):
    rnd = random.Random(seed)
    return bytes(rnd.getrandbits(8) for _ in range(n))


def text_bytes(n):
    return ''.join('%d\n' % i for i in range(n)).encode()[:n]


def tape_set(quick):
    four = Tape('four', [('hello.bas', b'10 PRINT "HELLO"\n20 GOTO 10\n'[:28]),
                         ('rand3k.bin', random_bytes(3000, 1)),
                         ('numbers.txt', text_bytes(1892)),
                         ('rand20k.bin', random_bytes(20000, 2))])
    edge = Tape('edge', [('small255.bin', random_bytes(255, 3)),
                         ('odd8193.bin', random_bytes(8193, 4)),
                         ('zeros12k.bin', bytes(12000)),
                         ('ones9k.bin', b'\xff' * 9000),
                         ('one.bin', b'\x01')])
    kinds = [lambda n, k: random_bytes(n, 10 + k), lambda n, k: b'\x55' * n,
             lambda n, k: text_bytes(n), lambda n, k: bytes(n),
             lambda n, k: b'\xff' * n]
    sizes = [1, 7, 100, 255, 257, 511, 1000, 1500, 2049, 2999, 3333, 4095,
             1234, 4097]
    many = Tape('many', [('f%02d.bin' % k, kinds[k % 5](n, k))
                         for k, n in enumerate(sizes)])
    exact = Tape('exact', [('exact4k.bin', random_bytes(4096, 5)),
                           ('big40k.bin', random_bytes(40000, 6))])
    return [four, edge] if quick else [four, edge, many, exact]


def read_places(args, tape):
    """The header and data chunk syncs of each file of the clean image."""
    text = run([args.tool, 'tape', 'list', tape.image], check=True).stdout.decode()
    for line in text.splitlines():
        if line.strip().startswith('header'):
            times = [float(x) for x in re.findall(r'([\d.]+) s', line)]
            tape.chunks.append((times[0], times[1:]))
    assert len(tape.chunks) == len(tape.files), text
    for i, (header, _data) in enumerate(tape.chunks):
        start = header - HEADER_SYNC_AFTER_START
        if i + 1 < len(tape.chunks):
            end = tape.chunks[i + 1][0] - LAST_CHUNK_END_BEFORE_NEXT_SYNC
        else:
            end = tape.seconds - TAPE_END_AFTER_LAST_CHUNK
        tape.places.append((start, header, end))


def make_tapes(args, d, tapes):
    for tape in tapes:
        paths = []
        sources = os.path.join(d, tape.name)
        os.mkdir(sources)
        for name, data in tape.files:
            p = os.path.join(sources, name)
            with open(p, 'wb') as f:
                f.write(data)
            paths.append(p)
        tape.image = os.path.join(d, tape.name + '.tap')
        run([args.tool, 'tape', 'build', '-f', tape.image] + paths, check=True)
        shutil.rmtree(sources)
        clean = render(args, tape, os.path.join(d, tape.name + '.wav'))
        tape.seconds = float(run(['soxi', '-D', clean], check=True).stdout.decode())
        read_places(args, tape)


def render(args, tape, wav, *options):
    run([args.degrade, 'render', tape.image, wav] + list(options), check=True)
    return wav


def silence(src, dst, spans):
    """Copies a 16-bit mono WAV file with the (start, length) spans
    (seconds) silenced."""
    with wave.open(src, 'rb') as w:
        params = w.getparams()
        frames = bytearray(w.readframes(w.getnframes()))
    rate = params.framerate
    for start, length in spans:
        a = max(0, int(start * rate)) * 2
        b = min(len(frames), int((start + length) * rate) * 2)
        frames[a:b] = bytes(max(0, b - a))
    with wave.open(dst, 'wb') as w:
        w.setparams(params)
        w.writeframes(bytes(frames))


def splice(first, cut, second, resume, dst):
    """first up to cut seconds, then second from resume seconds on."""
    parts = []
    params = None
    for wav, a, b in ((first, 0.0, cut), (second, resume, None)):
        with wave.open(wav, 'rb') as w:
            params = w.getparams()
            rate = params.framerate
            w.setpos(min(w.getnframes(), int(a * rate)))
            n = (int(b * rate) if b is not None else w.getnframes()) - int(a * rate)
            parts.append(w.readframes(max(0, n)))
    with wave.open(dst, 'wb') as w:
        w.setparams(params)
        w.writeframes(b''.join(parts))


# ---------------------------------------------------------------- settings

class Setting:
    """A recording to make (make(path)), the files on it as (name, bytes),
    and whether it is to read clean (every file, no note, status 0) or is
    no tape at all (no note, status 0)."""

    def __init__(self, group, label, make, files, clean=False, no_tape=False):
        self.group = group
        self.label = label
        self.make = make
        self.files = files
        self.clean = clean
        self.no_tape = no_tape


def in_pause(tape, t):
    """Whether t lies in a chunk's leader or the silence before it, where
    a join of two recordings leaves nothing for the reader to see: the
    tone before the cut and the tone after it make one leader."""
    for header, data in tape.chunks:
        for sync, leader in [(header, 2.5)] + [(x, 2.0) for x in data]:
            if sync - leader - 0.25 <= t <= sync - 0.02:
                return True
    return False


def tape_settings(args, d, tape, others, quick):
    out = []
    clean = os.path.join(d, tape.name + '.wav')
    rates = [44100] if quick else [44100, 22050, 48000, 96000]
    for rate in rates:
        out.append(Setting('clean', '%d Hz' % rate,
                           lambda p, rate=rate: render(args, tape, p, '--rate', rate),
                           tape.files, clean=True))
    snrs = [8, 5] if quick else [14, 10, 8, 6, 5, 4, 3]
    seeds = range(1, 3) if quick else range(1, 7)
    for snr in snrs:
        for seed in seeds:
            out.append(Setting('noise', '%d dB seed %d' % (snr, seed),
                               lambda p, snr=snr, seed=seed: render(
                                   args, tape, p, '--noise', snr, '--seed', seed),
                               tape.files))
    # wow: the leaders swing past the periods of runs of equal bits
    for hz in ([0.5] if quick else [0.5, 1.0, 2.0]):
        for pct in ([12] if quick else [4, 8, 12, 16]):
            for seed in ([1] if quick else [1, 2]):
                out.append(Setting('wow', '%g %% at %g Hz seed %d' % (pct, hz, seed),
                                   lambda p, pct=pct, hz=hz, seed=seed: render(
                                       args, tape, p, '--wow', pct, hz, '--seed', seed),
                                   tape.files))
    syncs = [t for header, data in tape.chunks for t in [header] + data]
    for t in (syncs[:3] if quick else syncs):
        out.append(Setting('sync', 'sync at %.2f s silenced' % t,
                           lambda p, t=t: silence(clean, p, [(t - 0.06, 0.12)]),
                           tape.files))
    data_syncs = [t for _header, data in tape.chunks for t in data]
    for k, t in enumerate(data_syncs[:1] + data_syncs[-1:] if quick else data_syncs):
        # from the silence before its leader to the next chunk's silence
        later = [s for s in syncs if s > t]
        end = (later[0] - 2.3) if later else tape.seconds
        out.append(Setting('chunk', 'data chunk at %.2f s silenced' % t,
                           lambda p, t=t, end=end: silence(
                               clean, p, [(t - 2.05, end - (t - 2.05))]),
                           tape.files))
    for t in (syncs[1:3] if quick else syncs):
        out.append(Setting('leader', 'leader before %.2f s silenced' % t,
                           lambda p, t=t: silence(clean, p, [(t - 2.55, 2.5)]),
                           tape.files))
    for other in (others[:1] if quick else others):
        places = 3 if quick else 10
        for k in range(places):
            cut = tape.seconds * (k + 0.5) / places
            resume = other.seconds * ((k * 7 + 3) % places + 0.37) / places
            present = [f for f, (start, _h, _e) in zip(tape.files, tape.places)
                       if start < cut]
            present += [f for f, (_s, _h, end) in zip(other.files, other.places)
                        if end > resume]
            group = 'splice'
            if in_pause(tape, cut) and in_pause(other, resume):
                group = 'seamless'
            out.append(Setting(
                group, '%s up to %.2f s, %s from %.2f s' % (
                    tape.name, cut, other.name, resume),
                lambda p, cut=cut, other=other, resume=resume: splice(
                    clean, cut, os.path.join(d, other.name + '.wav'), resume, p),
                present))
    # A save stopped over an older tape: cut 0.3 s after a header's sync,
    # in the silence after it; the older tape from 7.5 s into a full data
    # chunk (the rest of that chunk, some 6 s of bits, has no sync).
    headers = [header for header, _data in tape.chunks]
    for k, header in enumerate(headers[:1] if quick else headers[:4]):
        other = others[k % len(others)]
        full = [data[0] for (_h, data), (_n, b) in zip(other.chunks, other.files)
                if len(b) >= 4096 and data]
        if not full:
            continue
        cut = header + 0.3
        resume = full[0] + 7.5
        present = [f for f, (start, _h, _e) in zip(tape.files, tape.places)
                   if start < cut]
        present += [f for f, (_s, _h, end) in zip(other.files, other.places)
                    if end > resume]
        out.append(Setting(
            'save over', '%s up to %.2f s, %s from %.2f s' % (
                tape.name, cut, other.name, resume),
            lambda p, cut=cut, other=other, resume=resume: splice(
                clean, cut, os.path.join(d, other.name + '.wav'), resume, p),
            present))
    filters = [['sinc', '-2000'], ['highpass', '3500']] if quick else [
        ['sinc', '-2000'], ['sinc', '-2500'], ['lowpass', '1500'],
        ['highpass', '3000'], ['highpass', '3500'], ['sinc', '2600-3400']]
    for fx in filters:
        out.append(Setting('filter', ' '.join(fx),
                           lambda p, fx=fx: sox(clean, p, *fx), tape.files))
    for speed in ([1.6] if quick else [0.6, 1.6, 2.0]):
        out.append(Setting('speed', 'sox speed %.1f' % speed,
                           lambda p, speed=speed: sox(clean, p, 'speed', speed),
                           tape.files))
    return out


def synth(path, seconds, *gen):
    sox('-n', '-r', '44100', '-c', '1', '-b', '16', path, 'synth', seconds, *gen)


def music(path, seed, lo, hi, seconds=40.0):
    """Notes and chords of five sox instruments, with reverb."""
    rnd = random.Random(seed)
    parts = []
    t = 0.0
    while t < seconds:
        d = rnd.choice([0.125, 0.25, 0.25, 0.5, 0.5, 1.0, 1.5])
        inst = rnd.choice(['pluck', 'sine', 'square', 'triangle', 'sawtooth'])
        base = rnd.randint(lo, hi)
        notes = [base] + ([base + 4, base + 7] if rnd.random() < 0.4 else []) \
            + ([base + 12] if rnd.random() < 0.2 else [])
        p = '%s.%d.wav' % (path, len(parts))
        voices = []
        for n in notes:
            v = '%s.v%d.wav' % (p, len(voices))
            synth(v, '%g' % d, inst, '%%%d' % (n - 69), 'fade', '0.01', '%g' % d,
                  '%g' % min(0.2, d / 2), 'vol', '%.2f' % (0.5 / len(notes)))
            voices.append(v)
        if len(voices) > 1:
            sox('-m', *(voices + [p]))
        else:
            os.rename(voices[0], p)
        for v in voices:
            if os.path.exists(v):
                os.remove(v)
        parts.append(p)
        t += d
    sox(*(parts + [path + '.dry.wav']))
    for p in parts:
        os.remove(p)
    sox(path + '.dry.wav', path, 'reverb', '40', 'norm', '-3')
    os.remove(path + '.dry.wav')


def notes_of(path, kind, steps, seconds):
    """Steps of one sox instrument, seconds each, concatenated."""
    parts = []
    for k, f in enumerate(steps):
        p = '%s.%d.wav' % (path, k)
        synth(p, seconds, kind, f, 'vol', '0.3')
        parts.append(p)
    sox(*(parts + [path]))
    for p in parts:
        os.remove(p)


def chords(path):
    parts = []
    for k, r in enumerate(range(-24, 27, 3)):
        p = '%s.%d.wav' % (path, k)
        voices = []
        for step in (0, 4, 7, 10):
            v = '%s.v%d.wav' % (p, step)
            synth(v, 1, 'sine', '%%%d' % (r + step), 'vol', '0.2')
            voices.append(v)
        sox('-m', *(voices + [p]))
        for v in voices:
            os.remove(v)
        parts.append(p)
    sox(*(parts + [path]))
    for p in parts:
        os.remove(p)


SPEECH = ('The Enterprise sixty four was a British home computer, released in '
          'nineteen eighty five. Programs were loaded from cassette tapes, and '
          'many people recorded their own programs on ordinary audio cassettes, '
          'sometimes over music or radio broadcasts that were already on the '
          'tape. Today these tapes are old, and their recordings are worn: the '
          'sound has hiss, the speed wanders, and parts of it have faded away.')


def speech(path, voice, speed):
    raw = path + '.raw.wav'
    run(['espeak-ng', '-v', voice, '-s', speed, '-w', raw, SPEECH], check=True)
    sox(raw, '-r', '44100', '-b', '16', path)
    os.remove(raw)


def vowels(path, seed):
    """Vowel-like sound without espeak-ng: a buzz at a wandering pitch
    through two formant band-passes, in syllables with pauses."""
    rnd = random.Random(seed)
    parts = []
    for k in range(60):
        p = '%s.%d.wav' % (path, k)
        pitch = rnd.uniform(90, 260)
        f1, f2 = rnd.choice([(730, 1090), (270, 2290), (530, 1840), (570, 840),
                             (440, 1020), (300, 870), (660, 1720)])
        d = rnd.uniform(0.08, 0.35)
        sox('-n', '-r', '44100', '-c', '1', '-b', '16', p, 'synth', '%.3f' % d,
            'sawtooth', '%.1f-%.1f' % (pitch, pitch * rnd.uniform(0.85, 1.15)),
            'sinc', '%d-%d' % (f1 * 0.8, f2 * 1.2), 'vol', '0.4',
            'pad', '0', '%.3f' % rnd.uniform(0.02, 0.3))
        parts.append(p)
    sox(*(parts + [path]))
    for p in parts:
        os.remove(p)


def audio_settings(args, d, four, quick):
    out = []
    seeds = range(2) if quick else range(4)
    for colour in ('whitenoise', 'pinknoise', 'brownnoise'):
        for vol in (0.5, 0.05, 0.005):
            for seed in seeds:
                out.append(Setting('hiss', '%s vol %g seed %d' % (colour, vol, seed),
                                   lambda p, c=colour, v=vol, s=seed: sox(
                                       '-n', '-r', '44100', '-c', '1', '-b', '16',
                                       p, 'synth', 30 + s, c, 'vol', v, 'trim', s),
                                   [], no_tape=True))
                if quick:
                    break
    if shutil.which('espeak-ng'):
        voices = ['en'] if quick else ['en', 'en+f3', 'en+m3', 'de', 'fr', 'en-us+f2']
        for voice in voices:
            for speed in ([175] if quick else [130, 175]):
                out.append(Setting('speech', 'espeak-ng %s %d' % (voice, speed),
                                   lambda p, v=voice, s=speed: speech(p, v, s),
                                   [], no_tape=True))
    else:
        for seed in range(2 if quick else 12):
            out.append(Setting('speech', 'sox vowels seed %d' % seed,
                               lambda p, s=seed: vowels(p, s), [], no_tape=True))
    ranges = [(48, 84), (60, 96), (36, 100)]
    for seed in range(3 if quick else 12):
        lo, hi = ranges[seed % 3]
        out.append(Setting('music', 'melody seed %d, notes %d ... %d' % (seed, lo, hi),
                           lambda p, s=seed, lo=lo, hi=hi: music(p, s, lo, hi),
                           [], no_tape=True))
    if not quick:
        for kind, top in (('sine', 5000), ('square', 3000), ('sawtooth', 3000)):
            out.append(Setting('music', '%s notes 100 ... %d Hz' % (kind, top),
                               lambda p, k=kind, t=top: notes_of(
                                   p, k, range(100, t + 1, 100), 1), [], no_tape=True))
        out.append(Setting('music', 'chords over six octaves', chords, [],
                           no_tape=True))
    clean = os.path.join(d, 'four.wav') if four else None
    if four:
        def framed(p, seed, where):
            m = p + '.m.wav'
            music(m, seed, 48, 96, 20.0)
            sox(m, p + '.q.wav', 'vol', '0.3')
            parts = [p + '.q.wav', clean] if where == 'before' else [clean, p + '.q.wav']
            sox(*(parts + [p]))
            os.remove(m)
            os.remove(p + '.q.wav')
        for seed in range(1 if quick else 4):
            for where in ('before', 'after'):
                out.append(Setting('tape+music', 'music %s the tape, seed %d' % (where, seed),
                                   lambda p, s=seed, w=where: framed(p, s, w),
                                   four.files, clean=True))
    return out


# ---------------------------------------------------------------- reading

def read(args, path, way, d):
    """(status of list --check, [(name, marked, bytes, note kinds)], [note
    kinds of the whole image])."""
    p = run([args.tool, 'tape', 'list', '--check'] + way + [path])
    lines = p.stdout.decode().splitlines()
    listed = []
    for line in lines:
        m = LIST_LINE.match(line)
        if m:
            listed.append((m.group(2), bool(set(m.group(4).split()) & set(MARKS)), []))
        elif line.strip().startswith('note') and listed:
            listed[-1][2].append(note_kind(line))
    kinds = [note_kind(l) for l in lines if l.strip().startswith('note')]
    out = tempfile.mkdtemp(dir=d)
    e = run([args.tool, 'tape', 'extract', '-f'] + way + [path, '-o', out])
    datas = []
    for line in e.stdout.decode().splitlines():
        with open(line.split(' <- ')[0], 'rb') as f:
            datas.append(f.read())
    shutil.rmtree(out)
    if len(datas) != len(listed):
        datas = [b''] * len(listed)
    return p.returncode, [(n, m, b, k) for (n, m, k), b in zip(listed, datas)], kinds


def judge(setting, status, listed, kinds, known):
    """(on, good, wrong, lost, false notes) for one reading. A file marked
    by a note of signal that gave no chunk although its bytes are those
    recorded lost nothing: that note is false too."""
    good_files = [(n, b) for n, marked, b, _k in listed if not marked]
    wrong = sum(1 for f in good_files if f not in known)
    remaining = list(good_files)
    shown = 0
    for f in setting.files:
        if f in remaining:
            remaining.remove(f)
            shown += 1
    on = len(setting.files)
    lost = (on - shown) if status == 0 else 0
    false_notes = ['signal on an exact file' for n, marked, b, k in listed
                   if marked and 'signal' in k and (n, b) in known]
    if setting.clean or setting.no_tape:
        false_notes = kinds + (['status %d' % status] if status != 0 else [])
        if setting.clean and shown < on:
            false_notes.append('lost %d' % (on - shown))
    return on, shown, wrong, lost, false_notes


def measure(args, d, index, setting, known):
    path = os.path.join(d, 'rec%d.wav' % index)
    setting.make(path)
    results = []
    for way in ([], ['--strict']):
        status, listed, kinds = read(args, path, way, d)
        results.append(judge(setting, status, listed, kinds, known) + (status,))
    os.remove(path)
    return results


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, '..', '..', 'build')
    ap = argparse.ArgumentParser()
    ap.add_argument('--tool', default=os.path.join(build, 'tool', 'tamrovex-tool'))
    ap.add_argument('--degrade', default=os.path.join(
        build, 'tests', 'tapecodec', 'tapecodec_tape_degrade_tool'))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--quick', action='store_true')
    ap.add_argument('--only', default='')
    ap.add_argument('--verbose', action='store_true')
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix='tamrovex-lost-') as d:
        tapes = tape_set(args.quick)
        make_tapes(args, d, tapes)
        known = set()
        for tape in tapes:
            known.update(tape.files)
        settings = []
        for tape in tapes:
            others = [t for t in tapes if t is not tape] or [tape]
            settings += tape_settings(args, d, tape, others, args.quick)
        four = [t for t in tapes if t.name == 'four']
        settings += audio_settings(args, d, four[0] if four else None, args.quick)
        settings = [s for s in settings if args.only in s.group + ' ' + s.label]
        names = ('second reader', 'standard decoder')
        totals = [dict(recordings=0, on=0, good=0, wrong=0, lost=0, status3=0,
                       false=0, false_kinds={}, clean_false=0, seamless_wrong=0,
                       seamless_lost=0) for _ in names]
        groups = {}
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(measure, args, d, i, s, known)
                       for i, s in enumerate(settings)]
            for s, f in zip(settings, futures):
                results = f.result()
                for k, (on, good, wrong, lost, false_notes, status) in enumerate(results):
                    t = totals[k]
                    t['recordings'] += 1
                    t['on'] += on
                    t['good'] += good
                    t['wrong'] += wrong
                    t['lost'] += lost
                    t['status3'] += (status == 3)
                    t['false'] += len(false_notes)
                    if s.clean:
                        t['clean_false'] += len(false_notes)
                    if s.group == 'seamless':
                        t['seamless_wrong'] += wrong
                        t['seamless_lost'] += lost
                    for kind in false_notes:
                        t['false_kinds'][kind] = t['false_kinds'].get(kind, 0) + 1
                    g = groups.setdefault((s.group, k), [0, 0, 0, 0, 0])
                    for i, v in enumerate((1, on, good, wrong, lost)):
                        g[i] += v
                    bad = wrong or lost or false_notes
                    if args.verbose or bad:
                        print('%-16s %-10s %-44s status %d on %2d good %2d wrong %d lost %d%s'
                              % (names[k], s.group, s.label[:44], status, on, good,
                                 wrong, lost, (' false notes: ' + ', '.join(false_notes))
                                 if false_notes else ''), flush=True)
    print()
    print('%-16s %-10s %10s %8s %8s %6s %5s' % ('reader', 'damage', 'recordings',
                                               'files on', 'shown', 'wrong', 'lost'))
    for (group, k), g in sorted(groups.items(), key=lambda x: (x[0][1], x[0][0])):
        print('%-16s %-10s %10d %8d %8d %6d %5d' % ((names[k], group) + tuple(g)))
    print()
    failed = False
    for name, t in zip(names, totals):
        print('%s: %d recordings, %d files on them, %d shown good, %d shown good '
              'but wrong (%d of them in seamless splices), %d lost without '
              'status 3 (%d in seamless splices), %d with status 3, %d false notes%s'
              % (name, t['recordings'], t['on'], t['good'], t['wrong'],
                 t['seamless_wrong'], t['lost'], t['seamless_lost'],
                 t['status3'], t['false'],
                 (' (' + ', '.join('%s %d' % kv for kv in sorted(t['false_kinds'].items()))
                  + ')') if t['false_kinds'] else ''))
        tolerated = sum(v for kind, v in t['false_kinds'].items()
                        if kind in ('lost-leader', 'status 3'))
        failed = failed or t['wrong'] > t['seamless_wrong'] \
            or t['lost'] > t['seamless_lost'] or t['false'] > tolerated \
            or t['clean_false']
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
