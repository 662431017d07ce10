#!/usr/bin/env python3
"""What lossy codecs do to a tape's signal, against white noise of the same
in-band level. Not part of the test suite.

Usage: profile_lossy.py [--tool PATH] [--degrade PATH] [--level FRAC]
                        [--jobs N]
(defaults: build/tool/tamrovex-tool and
build/tests/tapecodec/tapecodec_tape_degrade_tool, the tone at 1/4 of full
scale). Needs sox, lame and oggenc.

The tape: three files of 700, 4097 and 9000 bytes, rendered clean by
tape_degrade_tool (band-limited to 10 kHz, 44100 Hz). Each setting (MP3 of
128 ... 32 kbit/s mono by lame, Ogg Vorbis of quality 3 ... -1 by oggenc)
encodes it; the decoded sound (sox, resampled to 44100 Hz where the codec
went lower) is compared with the clean one by "tape_degrade_tool compare":

  wide     the error's RMS against the tone's, over the whole band
  in-band  the same within 1.5 ... 3.5 kHz (both through sox sinc 1500-3500)
  burst    how the error comes in time: its RMS over windows of 576 samples
           (an MP3 granule), the 99th percentile against the median (in-band)
  shift    how far the rising zero crossings moved, RMS and 99th
           percentile in samples, within the input filter's band (both
           through sox sinc 600-3000)

Then white noise is mixed into a quiet clean recording (the tone at 1/20 of
full scale, so that no level of noise clips) at the wideband level that
gives the same in-band ratio (the offset of white noise between the two bands
measured once), and the same figures are taken of it. Both are read by
"tape list --strict" (the standard decoder) and "tape list" (the second
reader): the files given back exactly, of three.
"""

import argparse
import concurrent.futures
import math
import os
import random
import re
import subprocess
import sys
import tempfile

FILES = [('a700.bin', 700), ('b4097.bin', 4097), ('c9000.bin', 9000)]
SETTINGS = [('mp3', b) for b in (128, 96, 80, 64, 56, 48, 40, 32)] + \
    [('ogg', q) for q in (3, 2, 1, 0, -1)]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kw).stdout.decode()


def encode(kind, value, wav, out):
    if kind == 'mp3':
        run(['lame', '--quiet', '-b', str(value), '-m', 'm', wav, out])
    else:
        run(['oggenc', '-Q', '-q', str(value), '-o', out, wav])


def compared(env, ref, other, band):
    a, b = ref + '.%s.wav' % band, other + '.%s.band.wav' % band
    if not os.path.exists(a):
        run(['sox', '-R', ref, a, 'sinc', band])
    run(['sox', '-R', other, b, 'sinc', band])
    text = run([env.degrade, 'compare', a, b])
    os.remove(b)
    return {k: float(v) for k, v in re.findall(r'(\w+) (-?[\d.]+)', text)}


def measured(env, wav, band):
    out = wav + '.m.wav'
    run(['sox', '-R', wav, out, 'sinc', band])
    text = run([env.degrade, 'measure', out])
    os.remove(out)
    return {k: float(v) for k, v in re.findall(r'(\w+) (-?[\d.]+)', text)}


def files_back(env, rec, strict):
    """Files given back exactly: listed without marks, their bytes those
    written."""
    out = rec + '.x'
    subprocess.run([env.tool, 'tape', 'extract'] + (['--strict'] if strict else [])
                   + [rec, '-o', out, '-f'], stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE)
    listing = subprocess.run([env.tool, 'tape', 'list'] + (['--strict'] if strict else [])
                             + [rec], stdout=subprocess.PIPE).stdout.decode()
    good = 0
    for name, data in env.files:
        line = [l for l in listing.splitlines() if re.search(r'\s%s\s' % re.escape(name), l)]
        path = os.path.join(out, name)
        if (line and not re.search(r'errors|incomplete|damaged', line[0])
                and os.path.exists(path) and open(path, 'rb').read() == data):
            good += 1
    subprocess.run(['rm', '-rf', out])
    return good


def profile(env, kind, value):
    d = tempfile.mkdtemp(dir=env.work)
    coded = os.path.join(d, 'coded.' + kind)
    encode(kind, value, env.clean, coded)
    rate = re.search(r'Sample Rate\s*:\s*(\d+)', run(['soxi', coded])).group(1)
    decoded = os.path.join(d, 'decoded.wav')
    run(['sox', '-R', coded, '-b', '16', decoded, 'rate', '-v', '44100'])
    wide = compared(env, env.clean, decoded, '20-20000')
    band = compared(env, env.clean, decoded, '1500-3500')
    edges = compared(env, env.clean, decoded, '600-3000')
    noisy = os.path.join(d, 'noise.wav')
    run([env.degrade, 'add', env.quiet, noisy, '--noise',
         '%.3f' % (band['snr_db'] - env.offset), '--seed', '1'])
    nband = compared(env, env.quiet, noisy, '1500-3500')
    nedges = compared(env, env.quiet, noisy, '600-3000')
    back = (files_back(env, coded, True), files_back(env, coded, False),
            files_back(env, noisy, True), files_back(env, noisy, False))
    subprocess.run(['rm', '-rf', d])
    return kind, value, rate, wide, band, edges, nband, nedges, back


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(here, '..', '..', 'build')
    ap = argparse.ArgumentParser()
    ap.add_argument('--tool', default=os.path.join(build, 'tool', 'tamrovex-tool'))
    ap.add_argument('--degrade', default=os.path.join(
        build, 'tests', 'tapecodec', 'tapecodec_tape_degrade_tool'))
    ap.add_argument('--level', type=float, default=0.25)
    ap.add_argument('--jobs', type=int, default=4)
    env = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix='tamrovex-lossy-') as work:
        env.work = work
        rnd = random.Random(22)
        env.files = []
        paths = []
        for name, size in FILES:
            data = bytes(rnd.getrandbits(8) for _ in range(size))
            paths.append(os.path.join(work, name))
            with open(paths[-1], 'wb') as f:
                f.write(data)
            env.files.append((name, data))
        image = os.path.join(work, 'three.tap')
        run([env.tool, 'tape', 'build', '-f', image] + paths)
        env.clean = os.path.join(work, 'clean.wav')
        run([env.degrade, 'render', image, env.clean, '--level', str(env.level)])
        # the white noise twins: mixed into a quiet rendering, so that no
        # level of noise clips (the readers follow the level)
        env.quiet = os.path.join(work, 'quiet.wav')
        run([env.degrade, 'render', image, env.quiet, '--level', '0.05'])
        # white noise: its ratio to the tone within 1.5 ... 3.5 kHz minus the
        # wideband one
        only = os.path.join(work, 'noise-only.wav')
        run([env.degrade, 'add', env.clean, only, '--noise', '20', '--noise-only'])
        ratios = []
        for band in ('20-20000', '1500-3500'):
            tone = measured(env, env.clean, band)['tone_rms']
            noise = measured(env, only, band)['whole_rms']
            ratios.append(20.0 * math.log10(tone / noise))
        env.offset = ratios[1] - ratios[0]
        print('tone at %g of full scale; white noise measures %.2f dB more within '
              '1.5-3.5 kHz than over the whole band' % (env.level, env.offset))
        print('%-9s %6s %7s %8s | %-11s %-11s %-11s | %8s | %s' % (
            'codec', 'rate', 'wide dB', 'band dB', 'burst', 'shift rms', 'shift p99',
            'noise dB', 'files back: codec standard/second, noise standard/second'))
        print('%-9s %6s %7s %8s | %-11s %-11s %-11s | %8s |' % (
            '', '', '', '', 'codec/noise', 'codec/noise', 'codec/noise', ''))
        with concurrent.futures.ThreadPoolExecutor(env.jobs) as pool:
            futures = [pool.submit(profile, env, k, v) for k, v in SETTINGS]
            for f in futures:
                kind, value, rate, w, b, e, nb, ne, back = f.result()
                print('%-9s %6s %7.2f %8.2f | %5.2f/%5.2f %5.3f/%5.3f %5.3f/%5.3f | %8.2f | '
                      '%d/%d, %d/%d' % (
                          '%s %s' % (kind, value), rate, w['snr_db'], b['snr_db'],
                          b['burst'], nb['burst'], e['shift_rms'], ne['shift_rms'],
                          e['shift_p99'], ne['shift_p99'], nb['snr_db'], back[0], back[1],
                          back[2], back[3]), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
