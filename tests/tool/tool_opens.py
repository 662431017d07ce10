#!/usr/bin/env python3
"""How often tamrovex-tool opens a tape image: counted with strace.

A sound file is identified once and opened once for the decoder; only the
second reader, when it has chunks to read again, opens it once more. The
recording is made by the tool itself ("tape build", "tape render"), and a
copy is damaged by silencing a few samples inside data chunks.

Usage: tool_opens.py TOOL
"""

import os
import random
import re
import subprocess
import sys
import tempfile
import wave

TOOL = None


def tool(*args, cwd):
    p = subprocess.run([TOOL] + list(args), cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120)
    if p.returncode not in (0, 3):
        sys.exit('%s failed (%d): %s' % (args, p.returncode, p.stderr.decode()))
    return p.stdout.decode(), p.stderr.decode()


def opens(path, *args, cwd):
    """The openat(2) calls of the path during one run of the tool."""
    log = os.path.join(cwd, 'strace.log')
    subprocess.run(['strace', '-f', '-qq', '-e', 'trace=open,openat', '-o', log,
                    TOOL] + list(args), cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=False)
    with open(log) as f:
        return sum(1 for line in f if '"%s"' % path in line)


def silence(src, dst, seconds):
    """A copy of a WAV file with 40 samples silenced at each place."""
    with wave.open(src) as w:
        params = w.getparams()
        frames = bytearray(w.readframes(params.nframes))
    width = params.sampwidth * params.nchannels
    for t in seconds:
        start = int(t * params.framerate) * width
        frames[start:start + 40 * width] = bytes(40 * width)
    with wave.open(dst, 'wb') as w:
        w.setparams(params)
        w.writeframes(bytes(frames))


def main():
    global TOOL
    TOOL = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as d:
        rnd = random.Random(5)
        with open(os.path.join(d, 'a.bin'), 'wb') as f:
            f.write(bytes(rnd.getrandbits(8) for _ in range(9000)))
        tool('tape', 'build', 't.tap', 'a.bin', cwd=d)
        tool('tape', 'render', 't.tap', 'clean.wav', cwd=d)
        # inside the first and the second data chunk
        silence(os.path.join(d, 'clean.wav'), os.path.join(d, 'damaged.wav'),
                [8.0, 24.0])
        _, err = tool('tape', 'list', '--stats', 'damaged.wav', cwd=d)
        stretches = re.search(r'stretches=(\d+)', err)
        if not stretches or stretches.group(1) == '0':
            failures.append('the damaged recording gave the second reader '
                            'nothing to do: ' + err)
        cases = [
            (['tape', 'list', 'clean.wav'], 'clean.wav', 2),
            (['tape', 'list', '--strict', 'damaged.wav'], 'damaged.wav', 2),
            (['tape', 'list', 'damaged.wav'], 'damaged.wav', 3),
            (['tape', 'plot', 'clean.wav', '-o', 'p.png'], 'clean.wav', 3),
        ]
        for args, path, most in cases:
            n = opens(path, *args, cwd=d)
            print('%s: %d opens of %s (at most %d)' % (' '.join(args), n, path,
                                                       most))
            if n == 0 or n > most:
                failures.append('%s opened %s %d times, more than %d'
                                % (' '.join(args), path, n, most))
    for f in failures:
        print('FAIL: ' + f)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
