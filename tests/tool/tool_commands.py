#!/usr/bin/env python3
"""Whole-program tests of tamrovex-tool on real files.

Tapes are written by the tool's own encoder ("tape build"), recordings are
made from them with "tape render" and altered with sox (noise, speed, cuts),
TZX and TAP files come from fuse-emulator-utils (tapeconv), state files from
"config-installer -f". Every test works in its own temporary directory.
The JSON reports are read with the json module and checked against the
field and code tables of doc/tape-json.md.

Usage: tool_commands.py --tool PATH [--installer PATH] [unittest args]
"""

import argparse
import json
import math
import os
import pty
import random
import re
import select
import shutil
import stat
import struct
import subprocess
import sys
import time
import tempfile
import threading
import unittest
import wave
import xml.dom.minidom
import zlib

TOOL = None
INSTALLER = None

# The two files of the standard tape: a short text and 5000 bytes, which
# take two data chunks (4096 + 904 bytes).
LOADER = b'10 PRINT "HI"\n'
GAME = bytes(random.Random(7).getrandbits(8) for _ in range(5000))


def run(args, cwd=None, stderr_tty=False):
    """Runs the tool; returns (status, stdout, stderr) as text."""
    if not stderr_tty:
        p = subprocess.run([TOOL] + args, cwd=cwd, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        return p.returncode, p.stdout.decode(), p.stderr.decode()
    master, slave = pty.openpty()
    p = subprocess.Popen([TOOL] + args, cwd=cwd, stdout=subprocess.PIPE,
                         stderr=slave)
    # The slave end stays open here until the program has ended: when the
    # last slave descriptor closes, Linux may drop what is still buffered
    # for the master, which lost the last line of output now and then.
    out, err = b'', b''
    out_fd = p.stdout.fileno()
    open_fds = [master, out_fd]
    deadline = time.time() + 120
    ended = False
    while open_fds and time.time() < deadline:
        # Once the program has ended, one more pass without waiting takes
        # what it wrote last.
        ready, _, _ = select.select(open_fds, [], [], 0 if ended else 0.05)
        for fd in ready:
            chunk = os.read(fd, 65536)
            if fd == out_fd:
                if chunk:
                    out += chunk
                else:
                    open_fds.remove(fd)
            else:
                err += chunk
        if not ready:
            if ended:
                break
            ended = p.poll() is not None
    p.wait(timeout=120)
    p.stdout.close()
    os.close(slave)
    os.close(master)
    return p.returncode, out.decode(), err.decode(errors='replace')


def sox(*args):
    subprocess.run(['sox'] + list(args), check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def parse_list(text):
    """The files of a 'tape list' report: dicts of index, name, size, errors,
    incomplete, recovered ('', 'recovered' or 'partly recovered'), header
    (seconds or None), data (list), failed (or None)."""
    files = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        m = re.match(r'^\s+(\d+)  (\S+)\s+(\d+) bytes(  errors)?(  incomplete)?'
                     r'(?:  ((?:partly )?recovered))?$', lines[i])
        if m:
            pos = lines[i + 1]
            h = re.search(r'header (none|([\d.]+) s)', pos)
            data = [float(x) for x in
                    re.findall(r'([\d.]+) s', pos.split(', data', 1)[1].split('failed')[0])]
            f = re.search(r'failed at ([\d.]+) s', pos)
            files.append({
                'index': int(m.group(1)), 'name': m.group(2),
                'size': int(m.group(3)), 'errors': bool(m.group(4)),
                'incomplete': bool(m.group(5)),
                'recovered': m.group(6) or '',
                'header': float(h.group(2)) if h.group(2) else None,
                'data': data, 'failed': float(f.group(1)) if f else None})
            i += 2
        else:
            i += 1
    return files


def wav_info(path):
    with wave.open(path, 'rb') as w:
        return (w.getnchannels(), w.getsampwidth(), w.getframerate(),
                w.getnframes() / w.getframerate())


def read_png(path):
    """Decodes an 8-bit RGB PNG file without interlace (what 'tape plot'
    writes): (width, height, rows), each row bytes of R, G, B per pixel.
    Fails on anything else, on a chunk whose CRC is wrong and on missing
    image data."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG signature'
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])[0]
        assert zlib.crc32(kind + body) == crc, 'bad CRC in %r' % kind
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 2, 0), header
    raw = zlib.decompress(idat)
    stride = width * 3
    assert len(raw) == height * (stride + 1), 'image data of the wrong size'
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
            else:
                assert kind == 0, 'filter %d' % kind
        rows.append(bytes(line))
        prev = line
    return width, height, rows


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='tamrovex-tool-test-')
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), 'rb') as f:
            return f.read()

    def tool(self, *args, status=0, **kw):
        r, out, err = run(list(args), **kw)
        self.assertEqual(r, status, 'tamrovex-tool %s\nstdout: %s\nstderr: %s'
                         % (' '.join(args), out, err))
        return out, err

    def fails(self, args, status, message):
        """The command fails with exactly this message and status."""
        out, err = self.tool(*args, status=status)
        self.assertEqual(err.splitlines()[0], 'tamrovex-tool: ' + message)
        return out

    def listing(self):
        """Every name in the directory tree (temporary files included)."""
        found = set()
        for root, dirs, files in os.walk(self.dir):
            for n in dirs + files:
                found.add(os.path.relpath(os.path.join(root, n), self.dir))
        return found

    def standard_tape(self, name='std.tap'):
        self.write('loader.bas', LOADER)
        self.write('game.bin', GAME)
        self.tool('tape', 'build', self.path(name), self.path('loader.bas'),
                  self.path('game.bin'))
        return self.path(name)

    def assert_standard_files(self, files, timing=None):
        """The standard tape's two files, complete; with timing (a list
        from another reading) each position matches it within 5 ms times
        the speed factor."""
        self.assertEqual([(f['name'], f['size'], f['errors'], f['incomplete'])
                          for f in files],
                         [('loader.bas', len(LOADER), False, False),
                          ('game.bin', len(GAME), False, False)])
        self.assertEqual([len(f['data']) for f in files], [1, 2])
        times = [t for f in files for t in [f['header']] + f['data']]
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[0], 0.5)
        if timing is not None:
            # the same places as in another reading of the tape, at another
            # speed: the spacing within 30 ms (0.6 % more for the rate of a
            # TZX direct recording), the whole within 'offset' seconds
            ref, speed, offset = timing
            ref_times = [t for f in ref for t in [f['header']] + f['data']]
            for t, r in zip(times, ref_times):
                spacing = (r - ref_times[0]) / speed
                self.assertAlmostEqual(t - times[0], spacing,
                                       delta=0.03 + 0.006 * spacing)
                self.assertAlmostEqual(t, r / speed, delta=offset)

    def named_tape(self, *names, name='n.tap'):
        """A native tape whose headers carry these names as they are."""
        if not os.environ.get('NAMED_TAPE'):
            self.skipTest('needs --named-tape')
        subprocess.run([os.environ['NAMED_TAPE'], self.path(name)] +
                       list(names), check=True, timeout=60)
        return self.path(name)

    def extract_and_compare(self, image, *extra):
        out_dir = tempfile.mkdtemp(dir=self.dir)
        self.tool('tape', 'extract', image, '-o', out_dir, *extra)
        self.assertEqual(sorted(os.listdir(out_dir)), ['game.bin', 'loader.bas'])
        with open(os.path.join(out_dir, 'game.bin'), 'rb') as f:
            self.assertEqual(f.read(), GAME)
        with open(os.path.join(out_dir, 'loader.bas'), 'rb') as f:
            self.assertEqual(f.read(), LOADER)


class NativeTapes(ToolTest):
    def test_build_list_extract(self):
        self.write('Mixed Name!.txt', b'x' * 4096)   # exactly one full chunk
        tape = self.standard_tape()
        files = parse_list(self.tool('tape', 'list', tape)[0])
        self.assert_standard_files(files)
        # a file of exactly 4096 bytes takes a full chunk and an empty one
        self.tool('tape', 'build', self.path('b.tap'),
                  self.path('Mixed Name!.txt'), self.path('game.bin'))
        out = self.tool('tape', 'list', self.path('b.tap'), tape)[0]
        self.assertIn(self.path('b.tap') + ': 2 files\n', out)
        self.assertIn(tape + ': 2 files\n', out)
        both = parse_list(out)
        self.assertEqual([(f['name'], f['size']) for f in both[:2]],
                         [('mixed_name_.txt', 4096), ('game.bin', 5000)])
        self.assertEqual(len(both[0]['data']), 2)
        self.extract_and_compare(tape)

    def test_extract_by_index_and_overwrite(self):
        tape = self.standard_tape()
        os.mkdir(self.path('out'))
        out = self.tool('tape', 'extract', tape, '2', '-o', self.path('out'))[0]
        self.assertEqual(out, self.path('out', 'game.bin') + '\n')
        self.assertEqual(os.listdir(self.path('out')), ['game.bin'])
        # an existing file stops the whole command: loader.bas is not
        # written either, and game.bin keeps its contents
        self.write('out/game.bin', b'keep')
        before = self.listing()
        self.fails(['tape', 'extract', tape, '-o', self.path('out')], 1,
                   "'%s': output file exists (--force replaces it)"
                   % self.path('out', 'game.bin'))
        self.assertEqual(self.listing(), before)
        self.assertEqual(self.read('out/game.bin'), b'keep')
        self.tool('tape', 'extract', tape, '-o', self.path('out'), '--force')
        self.assertEqual(self.read('out/game.bin'), GAME)
        self.assertEqual(self.read('out/loader.bas'), LOADER)
        # an index past the end
        self.fails(['tape', 'extract', tape, '3', '-o', self.path('out')], 1,
                   "'%s': no file 3 on the tape (it has 2)" % tape)

    def test_build_failures_leave_nothing(self):
        tape = self.standard_tape()
        old = self.read('std.tap')
        before = self.listing()
        cases = [
            (['tape', 'build', tape, self.path('loader.bas')], 1,
             "'%s': output file exists (--force replaces it)" % tape),
            (['tape', 'build', self.path('new.tap'), self.path('loader.bas'),
              self.path('missing.bin')], 1,
             "'%s': error opening file: No such file or directory"
             % self.path('missing.bin')),
            (['tape', 'build', self.path('new.tap'), self.dir], 1,
             "'%s': error opening file: Is a directory" % self.dir),
            (['tape', 'build', self.path('no/such/dir.tap'),
              self.path('loader.bas')], 1,
             "'%s': cannot create: No such file or directory"
             % self.path('no/such/dir.tap')),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                self.fails(args, status, message)
                self.assertEqual(self.listing(), before)
                self.assertEqual(self.read('std.tap'), old)
        # --force replaces
        self.tool('tape', 'build', tape, self.path('loader.bas'), '--force')
        self.assertEqual(len(parse_list(self.tool('tape', 'list', tape)[0])), 1)

    def test_build_tells_of_changed_names_and_empty_files(self):
        long_name = 'a' * 30 + '.bin'
        names = ['UPPER.BIN', 'Mixed Name!.txt', long_name, 'caf\u00e9.txt',
                 ' lead.txt', 'empty.bin']
        for n in names:
            self.write(n, b'' if n == 'empty.bin' else b'data')
        note = ("tamrovex-tool: note: file %d '%s' is named '%s' on the tape "
                "(only letters, digits, '.', '-' and '_', at most 28 "
                "characters)")
        out, err = self.tool('tape', 'build', self.path('n.tap'),
                             *[self.path(n) for n in names])
        self.assertEqual(out, '')
        self.assertEqual(err.splitlines(), [
            note % (2, 'Mixed Name!.txt', 'mixed_name_.txt'),
            note % (3, long_name, long_name[:28]),
            note % (4, 'caf\u00e9.txt', 'caf__.txt'),
            note % (5, ' lead.txt', 'lead.txt'),
            "tamrovex-tool: warning: file 6 'empty.bin' is empty: an empty "
            "file does not come back from a tape"])
        # the tape shows what the notes said, and the empty file is gone
        self.assertEqual([f['name'] for f in parse_list(
            self.tool('tape', 'list', self.path('n.tap'))[0])],
                         ['upper.bin', 'mixed_name_.txt', long_name[:28],
                          'caf__.txt', 'lead.txt'])
        # the name given for the standard input is checked the same way
        p = subprocess.run([TOOL, 'tape', 'build', self.path('s.tap'), '-',
                            '--name', 'My File'], input=b'x',
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(p.stderr.decode(), (note % (1, 'My File', 'my_file'))
                         + '\n')

    def test_names_from_the_tape_header(self):
        os.mkdir(self.path('out'))
        before = self.listing()
        # names that would reach outside the file or name a directory
        for name in ('..', '.'):
            with self.subTest(name=name):
                tape = self.named_tape('OK.BIN', name)
                self.assertEqual(
                    [f['name'] for f in
                     parse_list(self.tool('tape', 'list', tape)[0])],
                    ['ok.bin', name])
                self.fails(['tape', 'extract', tape, '-o', self.path('out'),
                            '--force'], 1,
                           "'%s': invalid file name"
                           % self.path('out', name))
                self.assertEqual(self.listing(), before | {'n.tap'})

    def test_repeated_names_get_numbered_suffixes(self):
        # every file is written; a name already used in this extraction gets
        # the first free suffix before its extension, never one that another
        # file of the extraction has, and the report maps it
        os.makedirs(self.path('a'))
        os.makedirs(self.path('b'))
        self.write('a/same.txt', b'first')
        self.write('b/same.txt', b'second')
        built = self.path('same.tap')
        self.tool('tape', 'build', built, self.path('a/same.txt'),
                  self.path('b/same.txt'))
        twins = self.named_tape('', 'TWIN', 'TWIN.', 'TWIN', '', 'A.B',
                                'A.B', 'A-2.B')
        cases = [
            # tape, indexes, {written name: (tape name, file number)}
            (built, [], {'same.txt': ('same.txt', 1),
                         'same-2.txt': ('same.txt', 2)}),
            (built, ['1', '1'], {'same.txt': ('same.txt', 1),
                                 'same-2.txt': ('same.txt', 1)}),
            (twins, [], {'__unnamed_file__': ('__unnamed_file__', 1),
                         'twin': ('twin', 2), 'twin.': ('twin.', 3),
                         'twin-2': ('twin', 4),
                         '__unnamed_file__-2': ('__unnamed_file__', 5),
                         'a.b': ('a.b', 6), 'a-3.b': ('a.b', 7),
                         'a-2.b': ('a-2.b', 8)}),
        ]
        contents = {built: [b'first', b'second'],
                    twins: [b'<#1>' * 3, b'<TWIN#2>' * 3, b'<TWIN.#3>' * 3,
                            b'<TWIN#4>' * 3, b'<#5>' * 3, b'<A.B#6>' * 3,
                            b'<A.B#7>' * 3, b'<A-2.B#8>' * 3]}
        for n, (tape, indexes, expected) in enumerate(cases):
            with self.subTest(tape=tape, indexes=indexes):
                out_dir = self.path('out%d' % n)
                out = self.tool('tape', 'extract', tape, *indexes,
                                '-o', out_dir)[0]
                self.assertEqual(sorted(os.listdir(out_dir)), sorted(expected))
                lines = set(out.splitlines())
                for written, (name, number) in expected.items():
                    target = os.path.join(out_dir, written)
                    with open(target, 'rb') as f:
                        self.assertEqual(f.read(), contents[tape][number - 1])
                    self.assertIn(target if written == name else
                                  '%s <- %s (file %d)' % (target, name, number),
                                  lines)
                self.assertEqual(len(lines), len(expected))
        # a file on disk is still kept without --force, suffixed names too,
        # and --force gives the same names again
        self.write('out0/same-2.txt', b'keep')
        before = self.listing()
        self.fails(['tape', 'extract', built, '-o', self.path('out0')], 1,
                   "'%s': output file exists (--force replaces it)"
                   % self.path('out0', 'same.txt'))
        os.remove(self.path('out0', 'same.txt'))
        self.fails(['tape', 'extract', built, '-o', self.path('out0')], 1,
                   "'%s': output file exists (--force replaces it)"
                   % self.path('out0', 'same-2.txt'))
        self.assertEqual(self.listing(), before - {'out0/same.txt'})
        self.tool('tape', 'extract', built, '-o', self.path('out0'), '-f')
        self.assertEqual(self.read('out0/same.txt'), b'first')
        self.assertEqual(self.read('out0/same-2.txt'), b'second')

    def test_convert_native_and_unreadable_images(self):
        tape = self.standard_tape()
        self.tool('tape', 'convert', tape, self.path('copy.tap'))
        self.assertEqual(self.read('copy.tap'), self.read('std.tap'))
        # any file without a signature is read as a raw native signal: it
        # holds no files, so there is nothing to convert
        self.write('junk.tap', bytes(random.Random(3).getrandbits(8)
                                     for _ in range(3000)))
        self.assertEqual(self.tool('tape', 'list', self.path('junk.tap'))[0],
                         self.path('junk.tap') + ': 0 files\n')
        before = self.listing()
        # (after the note that the file was read as raw samples)
        out, err = self.tool('tape', 'convert', self.path('junk.tap'),
                             self.path('o.tap'), status=1)
        self.assertEqual(err.splitlines()[-1], "tamrovex-tool: '%s': no files "
                         "found" % self.path('junk.tap'))
        self.assertEqual(self.listing(), before)
        # the file is named, with the reason the system gives
        for image, reason in [(self.path('missing.tap'),
                               'No such file or directory'),
                              (self.dir, 'Is a directory')]:
            with self.subTest(image=image):
                for args in (['tape', 'list', image],
                             ['tape', 'extract', image, '-o', self.dir],
                             ['tape', 'convert', image, self.path('o.tap')],
                             ['tape', 'render', image, self.path('o.wav')]):
                    self.fails(args, 1, "'%s': error opening tape file: %s"
                               % (image, reason))
                self.assertEqual(self.listing(), before)

    def test_what_no_reader_takes(self):
        """A file that a reader recognises but refuses fails with that
        reader's message; one that no reader recognises is read as raw
        one-bit samples, and that is said with the tape's length."""
        sox('-n', '-r', '44100', '-c', '1', '-b', '16', self.path('tone.wav'),
            'synth', '1', 'sine', '1000')
        sox(self.path('tone.wav'), self.path('tone.ogg'))
        sox(self.path('tone.wav'), self.path('tone.mp3'))
        sox(self.path('tone.wav'), '-r', '192000', self.path('fast.wav'))
        sox('-M', self.path('tone.wav'), self.path('tone.wav'),
            self.path('stereo.wav'))
        noise = bytes(random.Random(5).getrandbits(8) for _ in range(3000))
        for name in ('random.wav', 'random.tzx', 'random.tap'):
            self.write(name, noise)
        # (3000 bytes: 24000 raw samples, one second)
        self.write('tape.csw',
                   b'Compressed Square Wave\x1a\x02\x00' + noise[:2975])
        self.write('v2.tzx', b'ZXTape!\x1a\x02\x00' + bytes([0x12, 0, 1, 1, 0]))
        short_epte = bytearray(300)
        short_epte[128:160] = b'ENTERPRISE 128K TAPE FILE       '
        self.write('short.ep', bytes(short_epte))
        # blocks that stop at an unknown ID, and at a cut-off data block
        tone = bytes([0x12, 0x40, 0x06, 0x02, 0x00])
        self.write('unknown.tzx', b'ZXTape!\x1a\x01\x14' + tone +
                   bytes([0x4B, 0, 0]))
        self.write('cut.tzx', b'ZXTape!\x1a\x01\x14' + tone +
                   bytes([0x10, 0, 0, 100, 0]) + bytes(50))
        raw = "tamrovex-tool: note: no reader recognises '%s': read as raw " \
              "one-bit samples, 1.000 s of tape"
        cases = [
            # (file, options, status, text in stderr, text in stdout)
            ('tone.ogg', [], 0, None, ': 0 files\n'),
            ('tone.mp3', [], 0, None, ': 0 files\n'),
            # the reader's refusal names the fact it refuses
            ('fast.wav', [], 1, "'%s': invalid tape file sample rate: 192000 "
             "Hz (10000 to 120000 Hz are read)\n" % self.path('fast.wav'), None),
            ('v2.tzx', [], 1, "'%s': invalid tape file header: TZX version "
             "2.00 (only 1.xx is read)\n" % self.path('v2.tzx'), None),
            ('short.ep', [], 1, 'invalid tape file header', None),
            ('stereo.wav', ['--channel', '2'], 1,
             "'%s': no channel 2: it has 2 channels (--channel 0 to 1)"
             % self.path('stereo.wav'), None),
            ('tone.wav', ['--channel', '1'], 1,
             "'%s': no channel 1: it has 1 channel (--channel 0)"
             % self.path('tone.wav'), None),
            ('unknown.tzx', [], 0, None,
             ': TZX block 0x4B at offset 15: the tape ends here\n'),
            ('cut.tzx', [], 0, None,
             ': TZX block 0x10 at offset 15: the tape ends here\n'),
        ] + [(name, [], 0, raw % self.path(name), ': 0 files\n')
             for name in ('random.wav', 'random.tzx', 'random.tap',
                          'tape.csw')]
        for name, options, status, err_text, out_text in cases:
            with self.subTest(image=name):
                out, err = self.tool('tape', 'list', self.path(name),
                                     *options, status=status)
                if err_text is None:
                    self.assertEqual(err, '')
                else:
                    self.assertIn(err_text, err)
                if out_text is not None:
                    self.assertIn(self.path(name) + out_text, out)
                if status:
                    # every command that reads the image refuses it alike
                    before = self.listing()
                    for args in (['extract', '-o', self.path('x')],
                                 ['convert', self.path('x.tap')],
                                 ['render', self.path('x.wav')]):
                        r, o, e = run(['tape', args[0], self.path(name)]
                                      + args[1:] + options)
                        self.assertEqual(r, status, args)
                        self.assertIn(err_text, e)
                    self.assertEqual(self.listing(), before)
        # a tape that ends at an unknown block still lists its files
        tape = self.standard_tape()
        self.tool('tape', 'render', tape, self.path('s.wav'))
        subprocess.run(['tapeconv', self.path('s.wav'), self.path('s.tzx')],
                       check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        end = os.path.getsize(self.path('s.tzx'))
        with open(self.path('s.tzx'), 'ab') as f:
            f.write(bytes([0x19, 5, 0, 0, 0]) + bytes(5))
        out = self.tool('tape', 'list', self.path('s.tzx'))[0]
        self.assert_standard_files(parse_list(out))
        self.assertTrue(out.endswith('%s: TZX block 0x19 at offset %d: the '
                                     'tape ends here\n'
                                     % (self.path('s.tzx'), end)), out)

    def test_huge_raw_file_says_how_long_it_is(self):
        # 5 GiB without a signature, sparse: about 20 days of raw samples.
        # The note comes before the decoding, which Ctrl-C still stops.
        import signal
        with open(self.path('huge.bin'), 'wb') as f:
            f.truncate(5 << 30)
        p = subprocess.Popen([TOOL, 'tape', 'list', self.path('huge.bin')],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = p.stderr.readline().decode()
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=30)
        self.assertEqual(line, "tamrovex-tool: note: no reader recognises "
                         "'%s': read as raw one-bit samples, 497:06:10 of "
                         "tape (about 20.7 days)\n" % self.path('huge.bin'))
        self.assertEqual(p.returncode, -signal.SIGINT)

    def test_render_rates_that_read_back(self):
        tape = self.standard_tape()
        ref = parse_list(self.tool('tape', 'list', tape)[0])
        for rate in ('22050', '96000'):
            with self.subTest(rate=rate):
                wav = self.path('r%s.wav' % rate)
                self.tool('tape', 'render', tape, wav, '--rate', rate)
                self.assertEqual(wav_info(wav)[2], int(rate))
                files = parse_list(self.tool('tape', 'list', wav)[0])
                self.assert_standard_files(files, (ref, 1.0, 0.01))
        before = self.listing()
        for rate in ('22049', '96001', '11025', '192000'):
            with self.subTest(rate=rate):
                out, err = self.tool('tape', 'render', tape,
                                     self.path('bad.wav'), '--rate', rate,
                                     status=2)
                self.assertIn('the sample rate must be 22050 to 96000 Hz', err)
                self.assertEqual(self.listing(), before)


class Recordings(ToolTest):
    def setUp(self):
        super().setUp()
        self.tape = self.standard_tape()
        self.native = parse_list(self.tool('tape', 'list', self.tape)[0])
        self.wav = self.path('std.wav')
        self.tool('tape', 'render', self.tape, self.wav)

    def test_render(self):
        channels, width, rate, seconds = wav_info(self.wav)
        self.assertEqual((channels, width, rate), (1, 2, 44100))
        # the native image is 24000 Hz, one byte per 8 samples after a
        # header of its own: its signal length, give or take a sample
        self.assertAlmostEqual(seconds, self.native_seconds(), delta=0.001)
        self.tool('tape', 'render', self.tape, self.path('r.wav'),
                  '--rate', '22050')
        self.assertEqual(wav_info(self.path('r.wav'))[2], 22050)
        self.assertAlmostEqual(wav_info(self.path('r.wav'))[3], seconds,
                               delta=0.001)
        self.fails(['tape', 'render', self.tape, self.wav], 1,
                   "'%s': output file exists (--force replaces it)" % self.wav)

    def native_seconds(self):
        # what the tool itself reports as the end of the signal: render at
        # 24000 Hz gives one output sample per tape sample
        self.tool('tape', 'render', self.tape, self.path('n.wav'),
                  '--rate', '24000')
        with wave.open(self.path('n.wav'), 'rb') as w:
            frames = w.getnframes()
            data = w.readframes(frames)
        # the signal holds both levels, and ends where the tape ends
        samples = struct.unpack('<%dh' % frames, data)
        self.assertEqual(set(samples), {24576, -24576})
        return frames / 24000.0

    def test_clean_noisy_fast_and_slow_recordings(self):
        seconds = wav_info(self.wav)[3]
        sox('-n', '-r', '44100', '-c', '1', '-b', '16', self.path('noise.wav'),
            'synth', '%.3f' % seconds, 'whitenoise', 'vol', '0.25')
        sox('-m', '-v', '0.6', self.wav, self.path('noise.wav'),
            self.path('noisy.wav'))
        sox(self.wav, self.path('fast.wav'), 'speed', '1.15')
        sox(self.wav, '-r', '48000', self.path('slow.wav'), 'speed', '0.9')
        # the second channel of a stereo file
        sox('-M', self.path('noise.wav'), self.wav, self.path('stereo.wav'))
        cases = [('std.wav', 1.0, []), ('noisy.wav', 1.0, []),
                 ('fast.wav', 1.15, []), ('slow.wav', 0.9, []),
                 ('stereo.wav', 1.0, ['--channel', '1'])]
        for name, speed, options in cases:
            with self.subTest(recording=name):
                out = self.tool('tape', 'list', self.path(name), *options)[0]
                # positions are places in the file: the sound
                # file filter's delay does not show
                self.assert_standard_files(parse_list(out),
                                           (self.native, speed, 0.01))
                self.extract_and_compare(self.path(name), *options)
                self.tool('tape', 'convert', self.path(name),
                          self.path(name + '.tap'), *options)
                self.assertEqual(self.read(name + '.tap'), self.read('std.tap'))
        # the first channel of the stereo file is only noise
        before = self.listing()
        self.assertEqual(self.tool('tape', 'list', self.path('stereo.wav'))[0],
                         self.path('stereo.wav') + ': 0 files\n')
        self.fails(['tape', 'convert', self.path('stereo.wav'),
                    self.path('x.tap')], 1,
                   "'%s': no files found" % self.path('stereo.wav'))
        self.assertEqual(self.listing(), before)

    def test_second_reader_and_strict(self):
        # The standard recording at 24000 Hz played into 44100 Hz with a
        # speed swinging by 10 % at 2 Hz (nearest sample): the standard
        # decoder loses game.bin's data, the second reader recovers it.
        self.tool('tape', 'render', self.tape, self.path('n.wav'),
                  '--rate', '24000')
        with wave.open(self.path('n.wav'), 'rb') as w:
            src = struct.unpack('<%dh' % w.getnframes(),
                                w.readframes(w.getnframes()))
        out = []
        t = 0.0
        i = 0
        while int(t * 24000) < len(src):
            out.append(src[int(t * 24000)])
            t += (1 + 0.1 * math.sin(2 * math.pi * 2 * i / 44100)) / 44100
            i += 1
        worn = self.path('worn.wav')
        with wave.open(worn, 'wb') as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(44100)
            w.writeframes(struct.pack('<%dh' % len(out), *out))

        listed, err = self.tool('tape', 'list', '--check', '--stats', worn)
        files = parse_list(listed)
        self.assertEqual([(f['name'], f['size'], f['errors'], f['incomplete'])
                          for f in files],
                         [(f['name'], f['size'], False, False)
                          for f in self.native])
        self.assertIn('recovered', [f['recovered'] for f in files])
        stats = re.search(r'^tamrovex-tool: stats: %s: stretches=(\d+) '
                          r'recovered=(\d+) damaged-blocks=(\d+) '
                          r'candidates=(\d+) blocks-accepted=(\d+) '
                          r'samples=(\d+) skipped=0 blocks-turned=(\d+)$'
                          % re.escape(worn), err, re.M)
        self.assertIsNotNone(stats, err)
        stretches, recovered, blocks, candidates, accepted, samples, turned = (
            int(x) for x in stats.groups())
        self.assertGreaterEqual(recovered, 1)
        # seven strategies' readings and 15 with turned bits a block
        self.assertLessEqual(candidates, 22 * blocks)
        self.assertGreaterEqual(candidates, accepted)
        self.assertLessEqual(turned, accepted)
        self.assertGreater(samples, 0)

        strict = parse_list(self.tool('tape', 'list', '--check', '--strict',
                                      worn, status=3)[0])
        self.assertIn(True, [f['errors'] for f in strict])
        self.assertEqual({f['recovered'] for f in strict}, {''})
        # extract and convert: the recovered files are good ones
        self.tool('tape', 'extract', worn, '-o', self.path('x'))
        self.assertEqual(self.read(os.path.join('x', 'game.bin')), GAME)
        out, err = self.tool('tape', 'extract', '--strict', worn, '-o',
                             self.path('y'), status=3)
        self.assertIn('is damaged', err)
        self.tool('tape', 'convert', worn, self.path('w.tap'))
        self.assertEqual(parse_list(self.tool('tape', 'list',
                                              self.path('w.tap'))[0]),
                         self.native)

    def test_damaged_recordings_say_where(self):
        game = self.native[1]
        # cut in the middle of the second data chunk of game.bin
        cut = game['data'][1] + 1.5
        sox(self.wav, self.path('cut.wav'), 'trim', '0', '%.3f' % cut)
        # two seconds of silence over the first data chunk of game.bin
        gap = game['data'][0] + 1.0
        sox(self.wav, self.path('head.wav'), 'trim', '0', '%.3f' % gap,
            'pad', '0', '2')
        sox(self.wav, self.path('rest.wav'), 'trim', '%.3f' % (gap + 2.0))
        sox(self.path('head.wav'), self.path('rest.wav'),
            self.path('dropped.wav'))

        files = parse_list(self.tool('tape', 'list', self.path('cut.wav'))[0])
        self.assertEqual(len(files), 2)
        self.assertFalse(files[0]['errors'])
        g = files[1]
        self.assertEqual((g['name'], g['errors'], g['incomplete']),
                         ('game.bin', True, True))
        self.assertEqual(len(g['data']), 2)
        # reading stops at the end of the recording (plus the decoder's
        # 4096 samples of margin)
        self.assertGreaterEqual(g['failed'], cut - 0.01)
        self.assertLessEqual(g['failed'], cut + 4096 / 44100 + 0.01)
        self.assertEqual(g['data'], files[1]['data'])
        self.assertGreater(g['size'], 4096)
        self.assertLess(g['size'], 5000)

        files = parse_list(self.tool('tape', 'list', self.path('dropped.wav'))[0])
        damaged = [f for f in files if f['errors']]
        self.assertEqual(len(damaged), 1)
        # the chunk under the silence fails within it
        self.assertGreater(damaged[0]['failed'], gap - 0.01)
        self.assertLess(damaged[0]['failed'], gap + 2.01)
        self.assertEqual(damaged[0]['name'], 'game.bin')
        # convert still writes what was read, and says what was damaged
        out, err = self.tool('tape', 'convert', self.path('dropped.wav'),
                             self.path('d.tap'), status=3)
        self.assertIn('tamrovex-tool: warning: file 2 (game.bin) is damaged',
                      err)
        self.assertTrue(os.path.exists(self.path('d.tap')))

    def silenced(self, name, start, length):
        """The standard recording with length seconds from start on
        silenced (the signal's level 0 of the renderer)."""
        with wave.open(self.wav, 'rb') as w:
            params = w.getparams()
            frames = bytearray(w.readframes(w.getnframes()))
        a = int(start * params.framerate) * 2
        b = int((start + length) * params.framerate) * 2
        frames[a:b] = struct.pack('<h', -24576) * ((b - a) // 2)
        with wave.open(self.path(name), 'wb') as w:
            w.setparams(params)
            w.writeframes(bytes(frames))
        return self.path(name)

    def test_lost_chunks_are_marked_and_noted(self):
        loader, game = self.native
        note = re.compile(r'^      note at (\d+\.\d{3}) s: (.*)$')
        # The sync of loader.bas's only data chunk silenced: the file is
        # gone, and what the signal showed of it is noted on the next file.
        rec = self.silenced('nosync.wav', loader['data'][0] - 0.05, 0.1)
        out = self.tool('tape', 'list', rec)[0]
        files = parse_list(out)
        self.assertEqual([(f['name'], f['errors'], f['incomplete']) for f in files],
                         [('game.bin', False, False)])
        lines = out.splitlines()
        self.assertEqual(lines[0], rec + ': 1 file')
        notes = [note.match(l) for l in lines[3:]]
        self.assertTrue(all(notes), out)
        self.assertEqual(len(notes), 2)
        self.assertEqual(notes[0].group(2),
                         "header of 'loader.bas' not followed by its data")
        # the 2 s leader, and the chunk's tail after the little data left
        self.assertRegex(notes[1].group(2), r'^leader tone of 2\.[01] s gave no chunk$')
        self.assertAlmostEqual(float(notes[0].group(1)), loader['header'], delta=0.01)
        self.assertAlmostEqual(float(notes[1].group(1)), loader['data'][0] - 2.0,
                               delta=0.05)
        # The same recording cut after that chunk: no file, and the notes
        # under the image's line.
        sox(rec, self.path('only.wav'), 'trim', '0', '%.3f' % (loader['data'][0] + 2.0))
        out = self.tool('tape', 'list', self.path('only.wav'))[0]
        lines = out.splitlines()
        self.assertEqual(lines[0], self.path('only.wav') + ': 0 files')
        self.assertEqual(len(lines), 3, out)
        self.assertRegex(lines[1], r"^      note at \d+\.\d{3} s: header of 'loader.bas' "
                         r"not followed by its data$")
        self.assertRegex(lines[2], r'^      note at \d+\.\d{3} s: leader tone of ')
        # game.bin's first data chunk gone altogether (leader and data): the
        # second one follows its header too late for nothing to be missing
        start = game['data'][0] - 2.3
        rec = self.silenced('nochunk.wav', start, game['data'][1] - game['data'][0])
        out = self.tool('tape', 'list', rec)[0]
        g = parse_list(out)[1]
        self.assertEqual((g['name'], g['size'], g['errors'], g['incomplete']),
                         ('game.bin', 904, True, True))
        self.assertEqual(g['data'], [game['data'][1]])
        # the trouble starts where the header ends, 2.56 s before its data
        self.assertAlmostEqual(g['failed'], game['data'][0] - 2.563, delta=0.05)
        m = note.match(out.splitlines()[-1])
        self.assertTrue(m, out)
        self.assertEqual(float(m.group(1)), g['failed'])
        self.assertRegex(m.group(2), r'^\d+\.\d s to the next data chunk, more than '
                         r'the 13\.\d s a chunk and its gap take: a chunk is missing$')

    def test_lost_data_gives_status_3_and_says_where(self):
        loader, _game = self.native
        # loader.bas's only data chunk lost (its sync silenced); the same cut
        # after that chunk, which gives no file at all
        rec = self.silenced('nosync.wav', loader['data'][0] - 0.05, 0.1)
        sox(rec, self.path('only.wav'), 'trim', '0', '%.3f' % (loader['data'][0] + 2.0))
        only = self.path('only.wav')
        for image in (rec, only):
            with self.subTest(image=image):
                out = self.tool('tape', 'list', image)[0]
                notes = re.findall(r'^      note at (\d+\.\d{3}) s: (.*)$', out, re.M)
                self.assertEqual(len(notes), 2, out)
                warnings = ["tamrovex-tool: warning: '%s': data lost at %s s: %s"
                            % (image, t, text) for t, text in notes]
                out, err = self.tool('tape', 'list', '--check', image, status=3)
                self.assertEqual(err.splitlines(), warnings)
                # extract says so too, for the files chosen or not
                for chosen in ([], ['1']):
                    target = tempfile.mkdtemp(dir=self.dir)
                    if image == only and chosen:
                        continue
                    out, err = self.tool('tape', 'extract', image, *chosen,
                                         '-o', target, status=3)
                    self.assertEqual(err.splitlines(), warnings)
                    self.assertEqual(os.listdir(target),
                                     ['game.bin'] if image == rec else [])
        # convert: no damaged file, so no word of damage marks
        out, err = self.tool('tape', 'convert', rec, self.path('r.tap'), status=3)
        self.assertEqual(len(err.splitlines()), 2, err)
        self.assertTrue(all('data lost at' in l for l in err.splitlines()), err)
        self.fails(['tape', 'convert', only, self.path('o.tap')], 1,
                   "'%s': no files found" % only)

    def test_a_save_over_an_older_tape_is_marked(self):
        # Tape B (one file of 9000 other bytes) recorded over the standard
        # tape from 0.3 s after game.bin's header on, the older recording
        # taking up again 7.5 s into B's first data chunk: game.bin's header,
        # then 6 s of B's bits without a sync, then B's last two chunks,
        # near enough to the header for the gap rule to pass them.
        _loader, game = self.native
        self.write('other.bin', bytes(random.Random(8).getrandbits(8)
                                      for _ in range(9000)))
        self.tool('tape', 'build', self.path('b.tap'), self.path('other.bin'))
        self.tool('tape', 'render', self.path('b.tap'), self.path('b.wav'))
        other = parse_list(self.tool('tape', 'list', self.path('b.tap'))[0])[0]
        frames = []
        for wav, a, b in ((self.wav, 0.0, game['header'] + 0.3),
                          (self.path('b.wav'), other['data'][0] + 7.5, None)):
            with wave.open(wav, 'rb') as w:
                params = w.getparams()
                rate = params.framerate
                w.setpos(int(a * rate))
                n = (int(b * rate) if b else w.getnframes()) - int(a * rate)
                frames.append(w.readframes(n))
        with wave.open(self.path('splice.wav'), 'wb') as w:
            w.setparams(params)
            w.writeframes(b''.join(frames))
        for way in ([], ['--strict']):
            with self.subTest(way=way):
                out, err = self.tool('tape', 'list', '--check', *way,
                                     self.path('splice.wav'), status=3)
                files = parse_list(out)
                self.assertEqual([(f['name'], f['size'], f['errors'], f['incomplete'])
                                  for f in files],
                                 [('loader.bas', len(LOADER), False, False),
                                  ('game.bin', 4096 + 808, True, True)])
                self.assertAlmostEqual(files[1]['failed'], game['header'] + 0.3,
                                       delta=0.1)
                m = re.search(r'^      note at ([\d.]+) s: tape signal of (\d+\.\d) s '
                              r'gave no chunk$', out, re.M)
                self.assertTrue(m, out)
                self.assertEqual(float(m.group(1)), files[1]['failed'])
                self.assertAlmostEqual(float(m.group(2)), 6.3, delta=0.3)
                self.assertIn("warning: '%s': data lost at %s s: tape signal of"
                              % (self.path('splice.wav'), m.group(1)), err)
        # merged with itself, no copy holds what the splice lost: the file
        # stays damaged, however well its chunks read
        out, err = self.tool('tape', 'merge', '-o', self.path('sm.tap'),
                             self.path('splice.wav'), self.path('splice.wav'),
                             status=3)
        self.assertRegex(out, r'\n   2  game\.bin +%d bytes  still damaged\n'
                         % (4096 + 808))
        self.assertRegex(err, r'warning: file 2 \(game\.bin\): data lost: '
                         r"'%s' at [\d.]+ s: tape signal of"
                         % re.escape(self.path('splice.wav')))

    def test_merge_of_recordings_damaged_in_different_places(self):
        loader, game = self.native
        # a stretch of silence in a different place of each copy: game.bin's
        # first data chunk in copies 1 and 3, its second in copy 2, and
        # loader.bas's data in copy 3
        def copy(name, *stretches):
            with wave.open(self.wav, 'rb') as w:
                params = w.getparams()
                frames = bytearray(w.readframes(w.getnframes()))
            for start, length in stretches:
                a = int(start * params.framerate) * 2
                b = int((start + length) * params.framerate) * 2
                frames[a:b] = struct.pack('<h', -24576) * ((b - a) // 2)
            with wave.open(self.path(name), 'wb') as w:
                w.setparams(params)
                w.writeframes(bytes(frames))
            return self.path(name)
        one = copy('one.wav', (game['data'][0] + 1.0, 0.3))
        two = copy('two.wav', (game['data'][1] + 1.0, 0.3))
        three = copy('three.wav', (loader['data'][0] + 0.01, 0.04),
                     (game['data'][0] + 3.0, 0.3))
        for rec in (one, two, three):
            files = parse_list(self.tool('tape', 'list', rec)[0])
            self.assertTrue(any(f['errors'] or f['incomplete'] for f in files),
                            rec)
        out, err = self.tool('tape', 'merge', '-o', self.path('m.tap'),
                             one, two, three, '--stats')
        self.assertEqual(out.splitlines(), [
            'recording 1: ' + one,
            'recording 2: ' + two,
            'recording 3: ' + three,
            '%4d  %-28s %8d bytes  %s' % (1, 'loader.bas', len(LOADER),
                                          'read directly (recording 1)'),
            '      header 1, data 1',
            '%4d  %-28s %8d bytes  %s' % (2, 'game.bin', len(GAME), 'merged'),
            '      header 1, data 2, 1'])
        self.assertEqual(self.read('m.tap'), self.read('std.tap'))
        stats = (r'^tamrovex-tool: merge stats: blocks-tried=\d+ '
                 r'candidates=\d+ accepted=\d+ step-searches=\d+ '
                 r'steps-found=\d+ rescue-blocks=(\d+) '
                 r'rescue-candidates=(\d+) rescue-accepted=\d+ '
                 r'expected-wrong=\S+\n$')
        self.assertRegex(err, stats)
        # silence leaves the second reader nothing to read, but it tried;
        # --strict reads each copy with the standard decoder alone
        self.assertNotEqual(re.match(stats, err).group(2), '0')
        strict_out, strict_err = self.tool(
            'tape', 'merge', '--strict', '-o', self.path('s.tap'), one, two,
            three, '--stats')
        self.assertEqual(strict_out, out)
        self.assertEqual(self.read('s.tap'), self.read('std.tap'))
        self.assertEqual(re.match(stats, strict_err).groups(), ('0', '0'))
        # game.bin's second chunk damaged in both copies: still damaged,
        # written all the same, and said so
        out, err = self.tool('tape', 'merge', '-o', self.path('d.tap'),
                             two, two, status=3)
        self.assertRegex(out, r'\n   2  game\.bin +\d+ bytes  still damaged\n'
                         r'      header 1, data 1, 1 damaged\n$')
        self.assertIn('tamrovex-tool: warning: file 2 (game.bin) is still '
                      'damaged', err)
        self.assertTrue(os.path.exists(self.path('d.tap')))
        # what is refused, and leaves no output behind
        before = self.listing()
        cases = [
            (['-o', self.path('x.tap'), one], 2,
             'tape merge needs at least two recordings of the tape'),
            ([one, two], 2, '--output is required'),
            (['-o', self.path('m.tap'), one, two], 1,
             "'%s': output file exists (--force replaces it)" % self.path('m.tap')),
            (['-o', self.path('x.tap'), one, self.path('none.wav')], 1,
             "'%s': error opening tape file: No such file or directory"
             % self.path('none.wav')),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                self.fails(['tape', 'merge'] + args, status, message)
                self.assertEqual(self.listing(), before)
        # --force replaces the output
        self.tool('tape', 'merge', '-o', self.path('d.tap'), one, two, '--force')
        self.assertEqual(self.read('d.tap'), self.read('std.tap'))
        # the tape on the standard output, the report beside it
        p = subprocess.run([TOOL, 'tape', 'merge', '-o', '-', one, two],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=120)
        self.assertEqual((p.returncode, p.stdout), (0, self.read('std.tap')))
        self.assertIn(b'game.bin', p.stderr)
        # each copy loses one of game.bin's chunks without a trace (leader
        # and all): the first copy's gap shows where its chunk is missing
        lost = [copy('lost-1.wav', (game['data'][0] - 2.3,
                                    game['data'][1] - game['data'][0])),
                copy('lost-2.wav', (game['data'][1] - 2.3, 6.0))]
        out = self.tool('tape', 'merge', '-o', self.path('l.tap'), *lost)[0]
        self.assertEqual(out.splitlines()[4:], [
            '%4d  %-28s %8d bytes  %s' % (2, 'game.bin', len(GAME), 'merged'),
            '      header 1, data 2, 1'])
        self.assertEqual(self.read('l.tap'), self.read('std.tap'))
        # both syncs of loader.bas silenced: its tone gave no chunk. Merged
        # with itself, what was lost is said, and where, with status 3; a
        # recording that holds loader.bas fills it
        gone = copy('gone.wav', (loader['header'] - 0.06, 0.12),
                    (loader['data'][0] - 0.06, 0.12))
        out, err = self.tool('tape', 'merge', '-o', self.path('g.tap'), gone,
                             gone, status=3)
        self.assertNotIn('loader.bas', out)
        lost_tone = (r"tamrovex-tool: warning: file 1 \(game\.bin\): data "
                     r"lost: '%s' at [\d.]+ s: leader tone of [\d.]+ s gave no "
                     r"chunk; no other recording holds what it lost\n"
                     % re.escape(gone))
        self.assertRegex(err, lost_tone)
        self.assertEqual(len(re.findall(lost_tone, err)), 2)
        out, err = self.tool('tape', 'merge', '-o', self.path('h.tap'), gone,
                             two)
        self.assertNotIn('data lost', err)
        self.assertEqual(self.read('h.tap'), self.read('std.tap'))
        # every sync silenced: a recording that gives no file, only notes of
        # tone that gave none; merged with a copy that holds only damaged
        # files, its losses are told on the first merged file
        nothing = copy('nothing.wav', *[(t - 0.06, 0.12) for t in
                                        [loader['header']] + loader['data']
                                        + [game['header']] + game['data']])
        self.assertEqual(parse_list(self.tool('tape', 'list', nothing)[0]), [])
        bad = copy('bad.wav', (loader['data'][0] + 0.005, 0.1),
                   (game['data'][1] + 1.0, 0.3))
        out, err = self.tool('tape', 'merge', '-o', self.path('n.tap'),
                             nothing, bad, status=3)
        self.assertRegex(err, r"warning: file 1 \(loader\.bas\): data lost: "
                         r"'%s' at [\d.]+ s: leader tone of" % re.escape(nothing))


class SpectrumImages(ToolTest):
    """TZX and TAP files written by fuse-emulator-utils."""

    def test_tzx_of_a_recording(self):
        tape = self.standard_tape()
        ref = parse_list(self.tool('tape', 'list', tape)[0])
        self.tool('tape', 'render', tape, self.path('s.wav'))
        # tapeconv turns the recording into a TZX direct recording block
        subprocess.run(['tapeconv', self.path('s.wav'), self.path('s.tzx')],
                       check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        files = parse_list(self.tool('tape', 'list', self.path('s.tzx'))[0])
        # (tapeconv's direct recording starts about 0.14 s later)
        self.assert_standard_files(files, (ref, 1.0, 0.2))
        self.extract_and_compare(self.path('s.tzx'))
        self.tool('tape', 'convert', self.path('s.tzx'), self.path('c.tap'))
        self.assertEqual(self.read('c.tap'), self.read('std.tap'))
        self.tool('tape', 'render', self.path('s.tzx'), self.path('t.wav'))
        self.assert_standard_files(
            parse_list(self.tool('tape', 'list', self.path('t.wav'))[0]),
            (ref, 1.0, 0.2))

    def test_tap_of_spectrum_blocks(self):
        # a Spectrum header and data block, passed through tapeconv twice
        def block(flag, payload):
            data = bytes([flag]) + payload
            check = 0
            for b in data:
                check ^= b
            data += bytes([check])
            return struct.pack('<H', len(data)) + data
        header = bytes([3]) + b'prog      ' + struct.pack('<HHH', 300, 32768, 0)
        self.write('in.tap', block(0, header) + block(0xFF, bytes(range(256)) + bytes(44)))
        for src, dst in (('in.tap', 'made.tzx'), ('made.tzx', 'made.tap')):
            subprocess.run(['tapeconv', self.path(src), self.path(dst)],
                           check=True, timeout=60, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        for name in ('made.tap', 'made.tzx'):
            with self.subTest(image=name):
                # a Spectrum signal holds no Enterprise files
                self.assertEqual(self.tool('tape', 'list', self.path(name))[0],
                                 self.path(name) + ': 0 files\n')
                # the rendering holds the data and sync pulses that tape2pulses
                # lists, each as long as there (to a sample at 44100 Hz); the
                # pilot tones (pulses of 2168 cycles) are left out, as their
                # length is the player's own (5643 pulses for every block)
                wav = self.path(name + '.wav')
                self.tool('tape', 'render', self.path(name), wav)
                p = subprocess.run(['tape2pulses', self.path(name), '-'],
                                   check=True, stdout=subprocess.PIPE,
                                   timeout=60)
                cycles = [int(l.split(':')[0]) for l in
                          p.stdout.decode().splitlines() if ':' in l]
                # per block (blocks end in pauses); a block's last pulse runs
                # into the pause
                blocks = [[]]
                for c in cycles:
                    if c >= 100000:
                        blocks.append([])
                    elif c != 2168:
                        blocks[-1].append(c * 44100 / 3500000)
                expected = [b[:-1] for b in blocks if b]
                with wave.open(wav, 'rb') as w:
                    n = w.getnframes()
                    samples = struct.unpack('<%dh' % n, w.readframes(n))
                changes = [i for i in range(1, n) if samples[i] != samples[i - 1]]
                got = [[]]
                for a, b in zip(changes, changes[1:]):
                    if b - a >= 100:
                        got.append([])
                    elif abs(b - a - 2168 * 44100 / 3500000) > 1.01:
                        got[-1].append(b - a)
                got = [b for b in got if b]
                self.assertEqual(len(got), 2)
                self.assertEqual(len(expected), 2)
                self.assertEqual(len(expected[1]), 2 + 2 * 8 * 302 - 1)
                for g, e in zip(got, expected):
                    self.assertIn(len(g) - len(e), (0, 1, 2))
                    for x, y in zip(g, e):
                        self.assertAlmostEqual(x, y, delta=1.01)


class Compression(ToolTest):
    def test_round_trips(self):
        rnd = random.Random(11)
        cases = {
            'empty': b'',
            'byte': b'A',
            'text': b'the quick brown fox jumps over the lazy dog\n' * 500,
            'random': bytes(rnd.getrandbits(8) for _ in range(70000)),
            'mixed': b''.join(bytes(rnd.getrandbits(8) for _ in range(50)) * 20
                              for _ in range(60)),
        }
        for name, data in cases.items():
            with self.subTest(data=name):
                self.write(name, data)
                self.tool('compress', self.path(name), self.path(name + '.c'))
                self.tool('decompress', self.path(name + '.c'),
                          self.path(name + '.d'))
                self.assertEqual(self.read(name + '.d'), data)
        self.assertLess(len(self.read('text.c')), len(cases['text']) // 20)
        self.assertLess(len(self.read('mixed.c')), len(cases['mixed']) // 5)

    def test_bad_streams_and_existing_outputs(self):
        data = b'the quick brown fox jumps over the lazy dog\n' * 500
        self.write('in', data)
        self.tool('compress', self.path('in'), self.path('good'))
        good = self.read('good')
        self.write('cut', good[:len(good) // 2])
        bad = bytearray(good)
        for i in range(0, len(bad), 7):
            bad[i] ^= 0x5A
        self.write('garbled', bytes(bad))
        self.write('keep', b'keep')
        before = self.listing()
        def stream_error(name):
            return ["'%s': %s" % (self.path(name), m) for m in
                    ('unexpected end of compressed data',
                     'error in compressed data')]
        cases = [
            (['decompress', self.path('cut'), self.path('out')],
             stream_error('cut')),
            (['decompress', self.path('garbled'), self.path('out')],
             stream_error('garbled')),
            (['decompress', self.path('missing'), self.path('out')],
             ("'%s': cannot open: No such file or directory" % self.path('missing'),)),
            (['compress', self.dir, self.path('out')],
             ("'%s': cannot read: Is a directory" % self.dir,)),
            (['compress', self.path('in'), self.path('keep')],
             ("'%s': output file exists (--force replaces it)" % self.path('keep'),)),
            (['decompress', self.path('good'), self.path('keep')],
             ("'%s': output file exists (--force replaces it)" % self.path('keep'),)),
        ]
        for args, messages in cases:
            with self.subTest(args=args):
                out, err = self.tool(*args, status=1)
                self.assertIn(err, ['tamrovex-tool: %s\n' % m for m in messages])
                self.assertEqual(self.listing(), before)
                self.assertEqual(self.read('keep'), b'keep')
        self.tool('decompress', self.path('good'), self.path('keep'), '-f')
        self.assertEqual(self.read('keep'), data)


    def test_input_above_the_stream_limit(self):
        # one byte more than a stream can hold is refused before anything is
        # written: a sparse file by its size, a device and a pipe once the
        # limit is passed (no 64 MiB file on disk)
        limit = 64 * 1024 * 1024
        with open(self.path('sparse'), 'wb') as f:
            f.truncate(limit + 1)
        message = ('larger than 64 MiB (67108864 bytes), the most that a '
                   'compressed stream holds')
        before = self.listing()
        for source, args, stdin in (
                ("'%s'" % self.path('sparse'), [self.path('sparse')], None),
                ("'/dev/zero'", ['/dev/zero'], None),
                ('standard input', ['-'], '/dev/zero')):
            for target in (self.path('out'), '-'):
                with self.subTest(source=source, target=target):
                    with open(stdin or os.devnull, 'rb') as f:
                        p = subprocess.run([TOOL, 'compress'] + args + [target],
                                           stdin=f, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual(p.returncode, 1)
                    self.assertEqual(p.stdout, b'')
                    self.assertEqual(p.stderr.decode(), 'tamrovex-tool: %s: %s\n'
                                     % (source, message))
                    self.assertEqual(self.listing(), before)


class LargeInputs(ToolTest):
    def test_stream_limit_is_accepted(self):
        # exactly 64 MiB still makes a stream that decompresses
        limit = 64 * 1024 * 1024
        with open(self.path('sparse'), 'wb') as f:
            f.truncate(limit)
        self.tool('compress', self.path('sparse'), self.path('c'))
        p = subprocess.run([TOOL, 'decompress', self.path('c'), '-'],
                           stdout=subprocess.PIPE, timeout=120)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(len(p.stdout), limit)
        self.assertEqual(p.stdout.count(0), limit)


class Outputs(ToolTest):
    """Where outputs go: devices, FIFOs, links, the standard streams."""

    def small_tape(self):
        self.write('small.bin', b'small')
        self.tool('tape', 'build', self.path('small.tap'), self.path('small.bin'))
        return self.path('small.tap')

    def reference_outputs(self, tape):
        """The bytes each command writes into a new regular file."""
        self.write('data', b'some data ' * 1000)
        self.tool('tape', 'render', tape, self.path('ref.wav'))
        self.tool('compress', self.path('data'), self.path('ref.c'))
        self.tool('tape', 'convert', tape, self.path('ref.tap'))
        return {'render': (['tape', 'render', tape], self.read('ref.wav')),
                'compress': (['compress', self.path('data')],
                             self.read('ref.c')),
                'decompress': (['decompress', self.path('ref.c')],
                               self.read('data')),
                'convert': (['tape', 'convert', tape], self.read('ref.tap'))}

    def device(self, name, minor):
        """The null or full device (minor number 3 or 7) to write. Run as
        root, a fault that replaced the node would replace the system's own,
        so the test then makes a node of the same device in its directory;
        anyone else cannot replace the system's nodes."""
        if os.geteuid() != 0:
            return '/dev/' + name
        try:
            os.mknod(self.path(name), 0o666 | stat.S_IFCHR, os.makedev(1, minor))
            open(self.path(name), 'wb').close()
        except OSError:
            self.skipTest('run as root without a device node of its own')
        return self.path(name)

    def test_devices_are_written_directly(self):
        # (tape render -f big.tap /dev/full once made /dev/full a file)
        tape = self.small_tape()
        refs = self.reference_outputs(tape)
        null, full = self.device('null', 3), self.device('full', 7)
        for command, (args, data) in refs.items():
            with self.subTest(command=command):
                # an existing device needs --force like any output
                self.fails(args + [null], 1, "'%s': output file exists "
                           "(--force replaces it)" % null)
                self.tool(*(args + [null, '-f']))
                self.fails(args + [full, '-f'], 1,
                           "'%s': error writing file - is the disk full ?: No "
                           "space left on device" % full)
                for device in (null, full):
                    self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode))

    def test_fifos_get_the_same_bytes(self):
        tape = self.small_tape()
        refs = self.reference_outputs(tape)
        os.mkfifo(self.path('fifo'))
        before = self.listing()
        for command, (args, data) in refs.items():
            with self.subTest(command=command):
                # both ends are open before the tool runs (the test's own
                # writer keeps the reader from seeing the end of the data
                # before the tool has written it, and from waiting for ever
                # when it writes nothing)
                read_end = os.open(self.path('fifo'), os.O_RDONLY | os.O_NONBLOCK)
                own_writer = os.open(self.path('fifo'), os.O_WRONLY)
                os.set_blocking(read_end, True)
                got = []
                def read_all():
                    with os.fdopen(read_end, 'rb') as f:
                        got.append(f.read())
                reader = threading.Thread(target=read_all, daemon=True)
                reader.start()
                try:
                    self.tool(*(args + [self.path('fifo'), '-f']))
                finally:
                    os.close(own_writer)
                reader.join(60)
                self.assertEqual(got, [data])
                self.assertTrue(stat.S_ISFIFO(os.lstat(self.path('fifo')).st_mode))
                self.assertEqual(self.listing(), before)

    def test_links_and_modes_stay(self):
        tape = self.small_tape()
        refs = self.reference_outputs(tape)
        os.mkdir(self.path('real'))
        for command, (args, data) in refs.items():
            with self.subTest(command=command):
                # a link to an existing file: the file is replaced and keeps
                # its mode; a dangling link: the file it names is made
                self.write('real/old', b'old')
                os.chmod(self.path('real/old'), 0o640)
                os.symlink('real/old', self.path('link'))
                os.symlink('real/new', self.path('dangling'))
                self.fails(args + [self.path('link')], 1, "'%s': output file "
                           "exists (--force replaces it)" % self.path('link'))
                self.fails(args + [self.path('dangling')], 1, "'%s': output "
                           "file exists (--force replaces it)"
                           % self.path('dangling'))
                self.tool(*(args + [self.path('link'), '-f']))
                self.tool(*(args + [self.path('dangling'), '-f']))
                for link, name in (('link', 'old'), ('dangling', 'new')):
                    self.assertEqual(os.readlink(self.path(link)),
                                     'real/' + name)
                    self.assertEqual(self.read('real/' + name), data)
                self.assertEqual(stat.S_IMODE(os.stat(self.path('real/old'))
                                              .st_mode), 0o640)
                self.assertEqual(sorted(os.listdir(self.path('real'))),
                                 ['new', 'old'])
                for name in ('link', 'dangling', 'real/old', 'real/new'):
                    os.remove(self.path(name))

    def test_standard_streams(self):
        tape = self.small_tape()
        refs = self.reference_outputs(tape)
        before = self.listing()
        for command, (args, data) in refs.items():
            with self.subTest(command=command):
                p = subprocess.run([TOOL] + args + ['-'], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((p.returncode, p.stderr), (0, b''))
                self.assertEqual(p.stdout, data)
                self.assertEqual(self.listing(), before)
        # the standard input of compress, decompress and build
        def piped(args, data):
            p = subprocess.run([TOOL] + args, input=data, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=60)
            self.assertEqual((p.returncode, p.stderr), (0, b''))
            return p.stdout
        packed = piped(['compress', '-', '-'], self.read('data'))
        self.assertEqual(packed, self.read('ref.c'))
        self.assertEqual(piped(['decompress', '-', '-'], packed),
                         self.read('data'))
        piped(['tape', 'build', self.path('in.tap'), self.path('data'), '-',
               '--name', 'piped.bin'], b'from a pipe')
        piped(['tape', 'build', self.path('unnamed.tap'), '-'], b'no name')
        self.assertEqual([(f['name'], f['size']) for f in parse_list(
            self.tool('tape', 'list', self.path('in.tap'),
                      self.path('unnamed.tap'))[0])],
                         [('data', 10000), ('piped.bin', 11),
                          ('__unnamed_file__', 7)])
        self.tool('tape', 'extract', self.path('in.tap'), '2', '-o',
                  self.path('x'))
        self.assertEqual(self.read('x/piped.bin'), b'from a pipe')
        # the standard input is read once, and --name names it
        for args, message in (
                (['-', '-'], "the standard input ('-') can be read only once"),
                ([self.path('data'), '--name', 'x'],
                 "--name names the file read from the standard input ('-')")):
            with self.subTest(args=args):
                out, err = self.tool('tape', 'build', self.path('u.tap'), *args,
                                     status=2)
                self.assertEqual(err.splitlines()[0], 'tamrovex-tool: ' + message)
        self.assertFalse(os.path.exists(self.path('u.tap')))

    def test_tape_list_of_the_standard_input(self):
        """'tape list -' reads the image from a pipe through a temporary
        file in TMPDIR that nothing leaves behind; its listing is the file's
        under the name '-', its failures name the standard input."""
        tape = self.standard_tape()
        spool = self.path('spool')
        os.mkdir(spool)
        env = dict(os.environ, TMPDIR=spool)

        def piped(args, data, status):
            p = subprocess.run([TOOL] + args, input=data, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=120)
            self.assertEqual(p.returncode, status, p.stderr)
            self.assertEqual(os.listdir(spool), [])
            return p.stdout.decode(), p.stderr.decode()

        listed = self.tool('tape', 'list', tape)[0]
        self.tool('tape', 'render', tape, self.path('std.wav'))
        wav = self.tool('tape', 'list', self.path('std.wav'))[0]
        for image, listing in ((tape, listed), (self.path('std.wav'), wav)):
            with self.subTest(image=image):
                out, err = piped(['tape', 'list', '-'], self.read(image), 0)
                self.assertEqual(err, '')
                self.assertEqual(out, listing.replace(image + ':', '-:'))
        # among other images, in its place
        out, err = piped(['tape', 'list', tape, '-', tape], self.read(tape), 0)
        self.assertEqual(out, listed + listed.replace(tape + ':', '-:') + listed)
        cases = [
            (b'ZXTape!\x1a\x02\x00\x12\x00\x01\x01\x00', 1,
             'tamrovex-tool: standard input: invalid tape file header: TZX '
             'version 2.00 (only 1.xx is read)\n'),
            (b'x' * 3000, 0, 'tamrovex-tool: note: no reader recognises '
             'standard input: read as raw one-bit samples, 1.000 s of tape\n'),
        ]
        for data, status, message in cases:
            with self.subTest(message=message):
                self.assertEqual(piped(['tape', 'list', '-'], data, status)[1],
                                 message)
        out, err = piped(['tape', 'list', '-', '-'], self.read(tape), 2)
        self.assertEqual(err.splitlines()[0], 'tamrovex-tool: the standard '
                         "input ('-') can be read only once")

    def test_extract_into_dash_is_refused(self):
        """'-o -' would make a directory named '-': it is refused before
        the image is read, and './-' names such a directory."""
        tape = self.standard_tape()
        before = self.listing()
        r, out, err = run(['tape', 'extract', tape, '-o', '-'], cwd=self.dir)
        self.assertEqual(r, 2)
        self.assertEqual(err.splitlines()[0],
                         'tamrovex-tool: -o -: the files of a tape are written '
                         "into a directory, not to the standard output (a "
                         "directory named '-' is './-')")
        self.assertEqual(self.listing(), before)
        self.tool('tape', 'extract', tape, '-o', './-', cwd=self.dir)
        self.assertEqual(self.read('-/game.bin'), GAME)


class DamageReports(ToolTest):
    """Exit statuses and warnings for damaged and incomplete files."""

    def test_statuses_and_warnings(self):
        good = self.standard_tape()
        # the tape cut in game.bin's second data chunk
        with open(good, 'rb') as f:
            data = f.read()
        cut = self.write('cut.tap', data[:len(data) * 8 // 10])
        warning = ('tamrovex-tool: warning: file 2 (game.bin) is damaged '
                   '(reading failed at ')
        cases = [
            # args, status, warnings on stderr (start of line)
            (['tape', 'list', good], 0, []),
            (['tape', 'list', '--check', good], 0, []),
            (['tape', 'list', cut], 0, []),
            (['tape', 'list', '--check', good, cut], 3, []),
            (['tape', 'extract', good, '-o', self.path('g')], 0, []),
            (['tape', 'extract', cut, '-o', self.path('c')], 3, [warning]),
            (['tape', 'extract', cut, '1', '-o', self.path('c1')], 0, []),
            (['tape', 'extract', cut, '2', '2', '-o', self.path('c2')], 3,
             [warning]),
            (['tape', 'convert', good, self.path('g.tap')], 0, []),
            (['tape', 'convert', cut, self.path('c.tap')], 3,
             [warning, "tamrovex-tool: warning: '%s': a native tape cannot "
              "carry the damage marks: these files read back from it as good "
              "ones" % self.path('c.tap')]),
        ]
        for args, status, warnings in cases:
            with self.subTest(args=args):
                out, err = self.tool(*args, status=status)
                lines = err.splitlines()
                self.assertEqual(len(lines), len(warnings), err)
                for line, start in zip(lines, warnings):
                    self.assertTrue(line.startswith(start), line)
        # every file was written all the same
        self.assertEqual(len(self.read('c/game.bin')), 4096)
        self.assertEqual(sorted(os.listdir(self.path('c2'))),
                         ['game-2.bin', 'game.bin'])
        # the converted tape holds the damaged file as a good one
        self.assertEqual([(f['size'], f['errors'], f['incomplete']) for f in
                          parse_list(self.tool('tape', 'list',
                                               self.path('c.tap'))[0])],
                         [(len(LOADER), False, False), (4096, False, False)])
        # an image that cannot be read outweighs damage; the others are
        # still listed
        for extra in ([], ['--check']):
            with self.subTest(extra=extra):
                out, err = self.tool('tape', 'list', *extra, cut,
                                     self.path('missing'), good, status=1)
                self.assertEqual(err, "tamrovex-tool: '%s': error opening tape "
                                 "file: No such file or directory\n"
                                 % self.path('missing'))
                self.assertIn(cut + ': 2 files\n', out)
                self.assertIn(good + ': 2 files\n', out)
                self.assertEqual(len(parse_list(out)), 4)


def json_layout(path=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                  '..', '..', 'doc', 'tape-json.md')):
    """The layout that doc/tape-json.md gives: {object name: [(field,
    type)]} from its field tables and {code set: set of codes} from its code
    tables, each table named by the heading above it ('ListDocument' and
    'MergeDocument' for the two documents)."""
    objects, codes, name, kind = {}, {}, None, None
    with open(path, encoding='utf-8') as f:
        for line in f:
            heading = re.match(r'^#+ (.*)$', line)
            if heading:
                title = heading.group(1)
                name = {'The document of `tape list`': 'ListDocument',
                        'The document of `tape merge`': 'MergeDocument'}.get(
                            title, title)
                kind = None
                continue
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if not line.startswith('|') or set(cells[0]) <= set('-'):
                continue
            if cells[0] in ('field', 'code'):
                kind = cells[0]
                continue
            word = cells[0].strip('`')
            if kind == 'field':
                objects.setdefault(name, []).append((word, cells[1]))
            elif kind == 'code':
                codes.setdefault(name, set()).add(word)
    return objects, codes


class JsonReports(ToolTest):
    """tape list --json and tape merge --json: one document per run that
    the json module reads and that has exactly the fields, types and codes
    of doc/tape-json.md; what it says is what the listing and the report
    say, with the same standard error stream and exit status."""

    OBJECTS, CODES = json_layout()
    NUMBER_TYPES = {'integer': int, 'number': (int, float), 'string': str,
                    'boolean': bool}

    def conforms(self, value, kind, where):
        """value is of the type the document names kind."""
        if kind.endswith(' or null'):
            if value is None:
                return
            kind = kind[:-len(' or null')]
        if kind.startswith('array of '):
            self.assertIsInstance(value, list, where)
            for i, item in enumerate(value):
                self.conforms(item, kind[len('array of '):], '%s[%d]' % (where, i))
        elif kind in self.OBJECTS:
            self.assertIsInstance(value, dict, where)
            fields = self.OBJECTS[kind]
            self.assertEqual(list(value), [f for f, _ in fields], where)
            for field, field_kind in fields:
                self.conforms(value[field], field_kind, where + '.' + field)
        elif kind in self.CODES:
            self.assertIn(value, self.CODES[kind], where)
        else:
            self.assertIn(kind, self.NUMBER_TYPES, where)
            self.assertIsInstance(value, self.NUMBER_TYPES[kind], where)
            # a bool is no number here, and no number is NaN or infinite
            if kind != 'boolean':
                self.assertNotIsInstance(value, bool, where)
            if isinstance(value, float):
                self.assertTrue(math.isfinite(value), where)
            # seconds to the millisecond, as the listing prints them
            if 'seconds' in where and kind == 'number':
                self.assertEqual(value, float('%.3f' % value), where)

    def document(self, raw, kind):
        """The one JSON document of a run's standard output (bytes), read
        as strict UTF-8 and checked against the layout."""
        text = raw.decode('utf-8')
        # control characters only as escapes: the raw text has none but
        # the line breaks of its indentation
        self.assertFalse(re.search(r'[\x00-\x09\x0b-\x1f]', text))
        self.assertTrue(text.endswith('}\n'))
        doc = json.loads(text)
        self.conforms(doc, kind, kind)
        return doc

    def both(self, options, images, status, data=None):
        """Runs 'tape list OPTIONS IMAGES' with and without --json: the same
        status and standard error stream; returns the document, checked
        against the listing and the doc's rules, and that stream."""
        args = options + images
        runs = []
        for extra in ([], ['--json']):
            p = subprocess.run([TOOL, 'tape', 'list'] + extra + args,
                               input=data, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=120)
            runs.append(p)
        plain, js = runs
        self.assertEqual((plain.returncode, js.returncode), (status, status),
                         js.stderr)
        self.assertEqual(js.stderr, plain.stderr)
        doc = self.document(js.stdout, 'ListDocument')
        self.assertEqual(doc['schema'], 'tamrovex-tape-list')
        self.assertEqual(doc['reading']['strict'], '--strict' in args)
        self.assertEqual([image['path'] for image in doc['images']], images)
        self.assertEqual(self.listing_of(doc), plain.stdout.decode())
        for image in doc['images']:
            self.assert_image_rules(image, '--strict' in args)
        # --check: 1 for an unreadable image, else 3 for a damaged one
        results = {image['result'] for image in doc['images']}
        if '--check' in args:
            self.assertEqual(status, 1 if 'unreadable' in results else
                             3 if 'damaged' in results else 0)
        return doc, plain.stderr.decode()

    def assert_image_rules(self, image, strict):
        """What the doc says of an image's fields together."""
        self.assertEqual(image['readable'], image['result'] != 'unreadable')
        self.assertEqual(image['error'] is None, image['readable'])
        if not image['readable']:
            self.assertEqual((image['duration_seconds'], image['second_reader'],
                              image['files'], image['notes']),
                             (None, None, [], []))
            return
        self.assertEqual(image['second_reader']['enabled'], not strict)
        notes = image['notes'] + [n for f in image['files'] for n in f['notes']]
        for note in notes:
            self.assertEqual(note['data_lost'], note['kind'] not in
                             ('versions-kept-apart', 'other'), note)
        damaged = any(n['data_lost'] for n in notes) or any(
            {'damaged', 'incomplete'} & set(f['marks']) for f in image['files'])
        self.assertEqual(image['result'], 'damaged' if damaged else 'good')
        for f in image['files']:
            order = ['damaged', 'incomplete', 'recovered', 'partly-recovered']
            self.assertEqual(f['marks'], [m for m in order if m in f['marks']])
            bad = bool({'damaged', 'incomplete'} & set(f['marks']))
            self.assertNotIn('partly-recovered' if not bad else 'recovered',
                             f['marks'])

    @staticmethod
    def listing_of(doc):
        """The listing that 'tape list' prints, made from the document."""
        out = []

        def seconds(t):
            return '%.3f s' % t

        def notes(ns):
            for n in ns:
                at = '' if n['at_seconds'] is None else ' at ' + seconds(n['at_seconds'])
                out.append('      note%s: %s' % (at, n['text']))
        for image in doc['images']:
            if not image['readable']:
                continue
            files = image['files']
            out.append('%s: %d file%s' % (image['path'], len(files),
                                          '' if len(files) == 1 else 's'))
            notes(image['notes'])
            for f in files:
                marks = f['marks']
                out.append('%4d  %-28s %8d bytes%s%s%s' % (
                    f['number'], f['name'], f['length_bytes'],
                    '  errors' if 'damaged' in marks else '',
                    '  incomplete' if 'incomplete' in marks else '',
                    '  recovered' if 'recovered' in marks else
                    '  partly recovered' if 'partly-recovered' in marks else ''))
                data = f['data_seconds']
                out.append('      header %s, data%s%s' % (
                    'none' if f['header_seconds'] is None else seconds(f['header_seconds']),
                    ' none' if not data else ' ' + ', '.join(map(seconds, data)),
                    '' if f['failed_seconds'] is None else
                    ', failed at ' + seconds(f['failed_seconds'])))
                notes(f['notes'])
            if image['end_note'] is not None:
                out.append('%s: %s' % (image['path'], image['end_note']))
        return ''.join(line + '\n' for line in out)

    # ---- fixtures ----

    def native(self, name, source, *stretches, fill=None):
        """A native tape (1 bit a sample at 24000 Hz after its 4096-byte
        header: doc/native-tape.md) with each (start, length) in seconds
        silenced, or its bytes inverted with fill='invert'."""
        data = bytearray(self.read(source))
        for start, length in stretches:
            a = 4096 + int(start * 3000)
            for k in range(a, a + max(1, int(length * 3000))):
                data[k] = data[k] ^ 0xFF if fill == 'invert' else 0
        return self.write(name, bytes(data))

    def worn(self):
        """The standard tape as a recording whose speed swings by 10 % at
        2 Hz: the standard decoder fails on game.bin, the second reader
        reads it again."""
        self.tool('tape', 'render', self.tape, self.path('n.wav'),
                  '--rate', '24000')
        with wave.open(self.path('n.wav'), 'rb') as w:
            src = struct.unpack('<%dh' % w.getnframes(),
                                w.readframes(w.getnframes()))
        out, t, i = [], 0.0, 0
        while int(t * 24000) < len(src):
            out.append(src[int(t * 24000)])
            t += (1 + 0.1 * math.sin(2 * math.pi * 2 * i / 44100)) / 44100
            i += 1
        self.worn_samples = out
        return self.wav('worn.wav', out)

    def wav(self, name, samples):
        with wave.open(self.path(name), 'wb') as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(44100)
            w.writeframes(struct.pack('<%dh' % len(samples), *samples))
        return self.path(name)

    def setUp(self):
        super().setUp()
        self.tape = self.standard_tape()
        self.times = [(f['header'], f['data'])
                      for f in parse_list(self.tool('tape', 'list', self.tape)[0])]

    def test_list_documents_say_what_the_listing_says(self):
        (lh, (ld,)), (gh, (gd0, gd1)) = self.times
        worn = self.worn()
        # game.bin's second chunk silenced in the worn recording: the first
        # is recovered, the second lost
        second = parse_list(self.tool('tape', 'list', worn)[0])[1]['data'][1]
        samples = list(self.worn_samples)
        a = int((second + 1.0) * 44100)
        samples[a:a + 13230] = [-24576] * 13230
        partly = self.wav('partly.wav', samples)
        sox('-n', '-r', '44100', '-c', '1', '-b', '16', self.path('quiet.wav'),
            'synth', '2', 'sine', '1000', 'vol', '0')
        # game.bin's header, then 5.6 s of another tape's bits without a
        # sync: a save over an older tape
        self.write('other.bin', bytes(random.Random(8).getrandbits(8)
                                      for _ in range(5000)))
        self.tool('tape', 'build', self.path('b.tap'), self.path('other.bin'))
        other = self.read('b.tap')
        _bh, (bd, _) = [(f['header'], f['data']) for f in parse_list(
            self.tool('tape', 'list', self.path('b.tap'))[0])][0]
        splice = self.write('splice.tap', self.read('std.tap')[:4096 + int((gh + 0.3) * 3000)]
                            + other[4096 + int((bd + 7.5) * 3000):])
        header = self.native('header.tap', 'std.tap', (lh + 0.05, 0.01),
                             fill='invert')
        nodata = self.native('nodata.tap', 'std.tap', (ld + 0.012, 0.003),
                             fill='invert')
        # loader.bas's data chunk gone, the tape cut 2 s after it: no file,
        # the notes belong to the image
        only = self.write('only.tap', self.read('nodata.tap')[:4096 + int((ld + 2.0) * 3000)])
        nochunk = self.native('nochunk.tap', 'std.tap', (gd0 - 2.3, gd1 - gd0))
        nosync = self.native('nosync.tap', 'std.tap', (ld - 0.05, 0.1))
        # the document's marks and notes kinds, and what decides them
        cases = [
            # image, options, {file name: marks}, note kinds (image's first)
            (self.tape, [], {'loader.bas': [], 'game.bin': []}, []),
            (worn, [], {'loader.bas': [], 'game.bin': ['recovered']}, []),
            (worn, ['--strict'], {'loader.bas': [],
                                  'game.bin': ['damaged', 'incomplete'],
                                  '__unnamed_file__': ['damaged', 'incomplete']}, []),
            (partly, [], {'loader.bas': [], 'game.bin': [
                'damaged', 'incomplete', 'partly-recovered']}, []),
            (self.path('quiet.wav'), [], {}, []),
            (splice, [], {'loader.bas': [], 'game.bin': ['damaged', 'incomplete']},
             ['signal-without-chunk']),
            (header, ['--strict'], {'__unnamed_file__': ['incomplete'],
                                    'game.bin': []}, ['damaged-header']),
            (nodata, ['--strict'], {'game.bin': []},
             ['header-without-data', 'damaged-chunk']),
            (only, ['--strict'], {}, ['header-without-data', 'damaged-chunk']),
            (nochunk, [], {'loader.bas': [], 'game.bin': ['damaged', 'incomplete']},
             ['missing-chunk']),
            (nosync, [], {'game.bin': []}, ['header-without-data', 'lost-leader']),
        ]
        kinds = set()
        # with --check, whose status and warnings the document must match
        # too (the formats test runs without it)
        for image, options, marks, notes in cases:
            with self.subTest(image=image, options=options):
                damaged = bool(notes) or any(
                    {'damaged', 'incomplete'} & set(m) for m in marks.values())
                doc, err = self.both(options + ['--check', '--stats'], [image],
                                     3 if damaged else 0)
                listed = doc['images'][0]
                self.assertEqual({f['name']: f['marks'] for f in listed['files']},
                                 marks)
                found = [n['kind'] for n in listed['notes']] + [
                    n['kind'] for f in listed['files'] for n in f['notes']]
                self.assertEqual(found[:len(notes)], notes)
                kinds.update(found)
                self.assertEqual(listed['result'], 'damaged' if damaged else 'good')
                # an image without files keeps its notes itself
                if not marks:
                    self.assertEqual(len(listed['notes']), len(notes))
                # the second reader's figures are those of --stats
                line = re.search(r'^tamrovex-tool: stats: %s: (.*)$'
                                 % re.escape(image), err, re.M).group(1)
                figures = dict(kv.split('=') for kv in line.split())
                self.assertEqual({k.replace('-', '_'): int(v)
                                  for k, v in figures.items()},
                                 {k: v for k, v in listed['second_reader'].items()
                                  if k != 'enabled'})
                if 'recovered' in str(marks):
                    self.assertGreater(listed['second_reader']['recovered'], 0)
        self.assertEqual(kinds, {'signal-without-chunk', 'damaged-header',
                                 'header-without-data', 'damaged-chunk',
                                 'missing-chunk', 'lost-leader'})

    def test_formats_lengths_and_unreadable_images(self):
        """Every format with its length as its reader plays it, and images
        that cannot be read among readable ones, standard input too."""
        self.tool('tape', 'render', self.tape, self.path('std.wav'))
        subprocess.run(['tapeconv', self.path('std.wav'), self.path('s.tzx')],
                       check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        end = os.path.getsize(self.path('s.tzx'))
        with open(self.path('s.tzx'), 'ab') as f:
            f.write(bytes([0x19, 5, 0, 0, 0]) + bytes(5))
        epte = bytearray(512)
        epte[128:160] = b'ENTERPRISE 128K TAPE FILE       '
        self.write('e.ep', bytes(epte) + bytes(range(100)))
        # without data it still plays its 5 s leader
        self.write('empty.ep', bytes(epte))
        self.write('raw.bin', bytes(random.Random(5).getrandbits(8)
                                    for _ in range(3000)))
        self.write('v2.tzx', b'ZXTape!\x1a\x02\x00' + bytes([0x12, 0, 1, 1, 0]))
        os.mkdir(self.path('dir'))
        for name in ('s.tzx', 'e.ep'):
            self.tool('tape', 'render', self.path(name), self.path(name + '.wav'))
        images = [
            # image, format, length (s), error
            (self.tape, 'native', (len(self.read('std.tap')) - 4096) * 8 / 24000, None),
            (self.path('std.wav'), 'sound-file', wav_info(self.path('std.wav'))[3], None),
            (self.path('s.tzx'), 'tzx', wav_info(self.path('s.tzx.wav'))[3], None),
            (self.path('e.ep'), 'epte', wav_info(self.path('e.ep.wav'))[3], None),
            (self.path('empty.ep'), 'epte', 5.0, None),
            (self.path('raw.bin'), 'raw', 1.0, None),
            (self.path('missing.wav'), None, None,
             "'%s': error opening tape file: No such file or directory"
             % self.path('missing.wav')),
            (self.path('v2.tzx'), 'tzx', None, "'%s': invalid tape file header: "
             "TZX version 2.00 (only 1.xx is read)" % self.path('v2.tzx')),
            (self.path('dir'), None, None, "'%s': error opening tape file: Is a "
             "directory" % self.path('dir')),
        ]
        for check in ([], ['--check']):
            doc, err = self.both(check, [i[0] for i in images], 1)
            for (path, fmt, seconds, error), listed in zip(images, doc['images']):
                with self.subTest(image=path, check=check):
                    self.assertEqual((listed['path'], listed['format'],
                                      listed['error']), (path, fmt, error))
                    if seconds is None:
                        self.assertIsNone(listed['duration_seconds'])
                    else:
                        self.assertAlmostEqual(listed['duration_seconds'], seconds,
                                               delta=0.0011)
                    if error:
                        self.assertIn('tamrovex-tool: %s\n' % error, err)
            tzx = doc['images'][2]
            self.assertEqual(tzx['end_note'], 'TZX block 0x19 at offset %d: the '
                             'tape ends here' % end)
            self.assertEqual([f['name'] for f in tzx['files']],
                             ['loader.bas', 'game.bin'])
        # the standard input, alone and among other images
        for args in (['-'], [self.path('missing.wav'), '-', self.tape]):
            with self.subTest(args=args):
                doc = self.both([], args, 1 if len(args) > 1 else 0,
                                data=self.read('std.wav'))[0]
                piped = doc['images'][args.index('-')]
                self.assertEqual((piped['path'], piped['format']), ('-', 'sound-file'))
                self.assertEqual([f['name'] for f in piped['files']],
                                 ['loader.bas', 'game.bin'])
        doc = self.both([], ['-'], 1, data=self.read('v2.tzx'))[0]
        self.assertEqual(doc['images'][0]['error'], 'standard input: invalid tape '
                         'file header: TZX version 2.00 (only 1.xx is read)')

    def test_paths_in_json_text(self):
        """Control characters, quotes and backslashes of a path are escaped
        and a byte that is not UTF-8 becomes U+FFFD, in the path and in a
        message that names it. (A tape's file names hold only A-Z, 0-9, '.',
        '-' and '_' once read.)"""
        base = os.fsencode(self.dir) + b'/'
        odd = base + b'odd\x01\t"\\\xff\xc3\xa9\x7f\n.tap'
        with open(odd, 'wb') as f:
            f.write(self.read('std.tap'))
        missing = base + b'\xfe\x1f.wav'
        p = subprocess.run([TOOL, 'tape', 'list', '--json', odd, missing],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        self.assertEqual(p.returncode, 1, p.stderr)
        doc = self.document(p.stdout, 'ListDocument')
        good, bad = doc['images']
        self.assertEqual(good['path'], self.dir + '/odd\x01\t"\\\ufffd\u00e9\x7f\n.tap')
        self.assertEqual([f['name'] for f in good['files']],
                         ['loader.bas', 'game.bin'])
        self.assertEqual(bad['path'], self.dir + '/\ufffd\x1f.wav')
        self.assertEqual(bad['error'], "'%s/\ufffd\x1f.wav': error opening tape "
                         "file: No such file or directory" % self.dir)
        self.assertIn('odd\\u0001\\t\\"\\\\\ufffd\u00e9\x7f\\n.tap'.encode(),
                      p.stdout)
        self.assertIn('\ufffd\\u001f.wav'.encode(), p.stdout)

    def test_merge_documents_say_what_the_report_says(self):
        (lh, (ld,)), (gh, (gd0, gd1)) = self.times
        one = self.native('one.tap', 'std.tap', (gd0 + 1.0, 0.3))
        two = self.native('two.tap', 'std.tap', (gd1 + 1.0, 0.3))
        three = self.native('three.tap', 'std.tap', (ld + 0.01, 0.04),
                            (gd0 + 3.0, 0.3))
        os.mkdir(self.path('b'))
        self.write('b/game.bin', bytes(random.Random(9).getrandbits(8)
                                       for _ in range(5000)))
        self.tool('tape', 'build', self.path('v.tap'), self.path('loader.bas'),
                  self.path('b/game.bin'))
        gone = self.native('gone.tap', 'std.tap', (lh - 0.06, 0.12),
                           (ld - 0.06, 0.12))

        def merged(inputs, status, *options):
            runs = []
            for n, extra in enumerate(([], ['--json'])):
                p = subprocess.run([TOOL, 'tape', 'merge', '--stats', '-o',
                                    self.path('m%d.tap' % n), '-f'] + list(options)
                                   + extra + inputs, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=120)
                runs.append(p)
            plain, js = runs
            self.assertEqual((plain.returncode, js.returncode), (status, status))
            self.assertEqual(js.stderr.replace(b'm1.tap', b'm0.tap'), plain.stderr)
            self.assertEqual(self.read('m1.tap'), self.read('m0.tap'))
            doc = self.document(js.stdout, 'MergeDocument')
            self.assertEqual((doc['schema'], doc['output'], doc['result']),
                             ('tamrovex-tape-merge', self.path('m1.tap'),
                              'damaged' if status else 'good'))
            self.assertEqual(self.report_of(doc), plain.stdout.decode())
            stats = re.search(r'merge stats: (.*)', plain.stderr.decode()).group(1)
            figures = dict(kv.split('=') for kv in stats.split())
            self.assertEqual('%.3g' % doc['stats'].pop('expected_wrong'),
                             figures.pop('expected-wrong'))
            self.assertEqual(doc['stats'], {k.replace('-', '_'): int(v)
                                            for k, v in figures.items()})
            return doc

        doc = merged([one, two, three], 0)
        self.assertEqual([(f['name'], f['result'], f['direct_recording'])
                          for f in doc['files']],
                         [('loader.bas', 'read-directly', 1),
                          ('game.bin', 'merged', None)])
        self.assertEqual(doc['files'][1]['data'][0]['recordings'][0], 2)
        doc = merged([two, two], 3)
        self.assertEqual((doc['files'][1]['result'], doc['files'][1]['marks'],
                          doc['files'][1]['data'][1]['damaged']),
                         ('still-damaged', ['damaged', 'incomplete'], True))
        # two saves of game.bin, kept apart, each naming the other
        doc = merged([self.tape, self.path('v.tap')], 0)
        self.assertEqual([[(n['kind'], n['data_lost'], n['at_seconds'])
                           for n in f['notes']] for f in doc['files']],
                         [[], [('versions-kept-apart', False, None)],
                          [('versions-kept-apart', False, None)]])
        # what a recording lost and none holds
        doc = merged([gone, gone], 3, '--strict')
        self.assertEqual(doc['reading']['strict'], True)
        self.assertEqual({(n['kind'], n['data_lost']) for n in doc['files'][0]['notes']},
                         {('lost-leader', True)})
        # no document where the merge fails or the tape takes the standard
        # output
        before = self.listing()
        for args, status, message in (
                (['-o', '-', one, two], 2, '--json writes the report to the '
                 'standard output, which -o - gives to the tape'),
                (['-o', self.path('x.tap'), one, self.path('none.wav')], 1,
                 "'%s': error opening tape file: No such file or directory"
                 % self.path('none.wav'))):
            with self.subTest(args=args):
                out = self.fails(['tape', 'merge', '--json'] + args, status, message)
                self.assertEqual(out, '')
                self.assertEqual(self.listing(), before)

    @staticmethod
    def report_of(doc):
        """The report that 'tape merge' prints, made from the document."""
        def source(s):
            numbers = '+'.join(str(r) for r in s['recordings']) or 'missing'
            return (numbers + (' combined' if s['combined'] else '')
                    + (' damaged' if s['damaged'] and s['recordings'] else ''))
        out = ['recording %d: %s' % (r['number'], r['path'])
               for r in doc['recordings']]
        for f in doc['files']:
            how = {'read-directly': 'read directly (recording %s)'
                   % f['direct_recording'], 'merged': 'merged',
                   'still-damaged': 'still damaged'}[f['result']]
            out.append('%4d  %-28s %8d bytes  %s' % (f['number'], f['name'],
                                                     f['length_bytes'], how))
            out.append('      header %s, data%s' % (
                'none' if f['header'] is None else source(f['header']),
                ' none' if not f['data'] else
                ' ' + ', '.join(source(s) for s in f['data'])))
            out += ['      note: ' + n['text'] for n in f['notes']]
        return ''.join(line + '\n' for line in out)


class StateFiles(ToolTest):
    def setUp(self):
        super().setUp()
        if not os.environ.get('CONFIG_INSTALLER'):
            self.skipTest('needs --installer')
        home = self.path('home')
        os.mkdir(home)
        self.inst = self.path('inst')
        env = dict(os.environ, HOME=home,
                   TAMROVEX_ROM_URL='http://127.0.0.1:9/none',
                   TAMROVEX_ROM_FALLBACK_URL='http://127.0.0.1:9/none')
        env.pop('DISPLAY', None)
        env.pop('WAYLAND_DISPLAY', None)
        subprocess.run([os.environ['CONFIG_INSTALLER'], '-f', self.inst],
                       env=env, check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.data = os.path.join(home, 'Library', 'Application Support',
                                 'tamrovex')

    def dump(self, name):
        out = self.tool('state', 'dump', os.path.join(self.data, name))[0]
        lines = out.split('\n')
        m = re.match(r'^chunk 1: type 0x45508007 \(configuration\), (\d+) '
                     r'bytes, checksum correct$', lines[0])
        self.assertIsNotNone(m, out[:200])
        # the text configuration file form: key TAB value lines in key
        # order, then one empty line
        self.assertEqual(lines[-2:], ['', ''])
        body = lines[1:-2]
        keys = [l.split('\t', 1)[0] for l in body]
        self.assertEqual(keys, sorted(keys, key=lambda k: k.encode()))
        self.assertTrue(all('\t' in l for l in body))
        return int(m.group(1)), dict(l.split('\t', 1) for l in body)

    def test_dump_installer_files(self):
        size, gui = self.dump('gui_cfg.dat')
        self.assertEqual(gui['gui.configDirectory'],
                         '"%s"' % os.path.join(self.inst, 'config'))
        size, ep = self.dump('ep128cfg.dat')
        self.assertEqual(ep['fileio.workingDirectory'],
                         '"%s"' % os.path.join(self.inst, 'files'))
        self.assertIn(ep['vm.enableFileIO'], ('Yes', 'No'))
        self.assertGreater(len(ep), 100)
        # the payload size is the file's: signature, chunk frame and the end
        # chunk around it
        self.assertEqual(os.path.getsize(os.path.join(self.data,
                                                      'ep128cfg.dat')),
                         size + 12 + 12 + 16)
        for name in ('zx128cfg.dat', 'cpc_cfg.dat', 'tvc_cfg.dat'):
            with self.subTest(file=name):
                self.dump(name)

    def test_damaged_state_files(self):
        with open(os.path.join(self.data, 'gui_cfg.dat'), 'rb') as f:
            good = f.read()
        flipped = bytearray(good)
        flipped[40] ^= 1
        self.write('flipped.dat', bytes(flipped))
        out = self.fails(['state', 'dump', self.path('flipped.dat')], 1,
                         "'%s': CRC error in file data"
                         % self.path('flipped.dat'))
        self.assertRegex(out, r'^chunk 1: type 0x45508007 \(configuration\), '
                              r'\d+ bytes, checksum wrong\n$')
        cases = [
            ('truncated.dat', good[:len(good) - 20], 'unexpected end of file'),
            ('noend.dat', good[:len(good) - 12],
             "file is truncated (missing 'end of file' chunk)"),
            ('short.dat', good[:10], 'invalid file header'),
        ]
        for name, data, message in cases:
            with self.subTest(file=name):
                self.write(name, data)
                out = self.fails(['state', 'dump', self.path(name)], 1,
                                 "'%s': %s" % (self.path(name), message))
                if name == 'noend.dat':
                    self.assertIn('checksum correct', out)
        self.fails(['state', 'dump', self.path('missing.dat')], 1,
                   "'%s': error opening or reading file: No such file or "
                   "directory" % self.path('missing.dat'))


class CommandLine(ToolTest):
    def test_help_version_and_usage_errors(self):
        out = self.tool('--version')[0]
        self.assertRegex(out, r'^tamrovex-tool \d+\.\d+\.\d+\n$')
        helps = [[], ['tape'], ['tape', 'list'], ['tape', 'extract'],
                 ['tape', 'build'], ['tape', 'convert'], ['tape', 'render'],
                 ['tape', 'plot'],
                 ['compress'], ['decompress'], ['state'], ['state', 'dump']]
        for words in helps:
            with self.subTest(help=words):
                out = self.tool(*(words + ['--help']))[0]
                self.assertIn('Usage: tamrovex-tool', out.replace('\n', ' '))
                self.assertRegex(out, r'(?m)^  tamrovex-tool ')
        out = self.tool('tape', 'render', '--help')[0]
        for option in ('--rate', '--force', '--channel', '--min-freq',
                       '--max-freq'):
            self.assertIn(option, out)
        usage = [[], ['tape'], ['tape', 'list'],
                 ['tape', 'build', 'x.tap'], ['compress', 'a'],
                 ['tape', 'list', '--channel', '256', 'x'],
                 ['tape', 'list', '--min-freq', '10', 'x'],
                 ['tape', 'render', 'a', 'b', '--rate', 'fast'],
                 ['tape', 'extract', 'a', '0'], ['state', 'dump', 'a', 'b']]
        for args in usage:
            with self.subTest(args=args):
                out, err = self.tool(*args, status=2, cwd=self.dir)
                self.assertEqual(out, '')
                self.assertTrue(err.startswith('tamrovex-tool: '), err)
        self.assertEqual(self.listing(), set())
        # the exit statuses in the footer
        self.assertIn('Exit status: 0 success, 1 failure, 2 command line '
                      'error, 3 written', self.tool('--help')[0])
        # output that cannot be written is a failure
        tape = self.standard_tape()
        for args in (['--version'], ['tape', 'list', tape], ['--help']):
            with self.subTest(full=args):
                with open('/dev/full', 'w') as full:
                    p = subprocess.run([TOOL] + args, stdout=full,
                                       stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(p.stderr.decode(), 'tamrovex-tool: error '
                                 'writing to the standard output\n')

    def test_plain_messages(self):
        cases = [
            # args, message (first line); each is a usage error
            (['bogus'], "unknown command 'bogus'"),
            (['tape', 'bogus', 'x'], "unknown command 'tape bogus'"),
            (['state', 'list'], "unknown command 'state list'"),
            (['tape', 'list', '--min-freq', '10', 'x'],
             '--min-freq: Value 10 not in range 50 to 1200'),
            (['tape', 'list', '--max-freq', '1e300', 'x'],
             '--max-freq: Value 1e300 not in range 1500 to 12000'),
            (['tape', 'list', '--min-freq', 'nan', 'x'],
             '--min-freq: Value nan not in range 50 to 1200'),
            (['tape', 'extract', 'x', '0'],
             'indexes: Value 0 is not a file number (1 or more)'),
            (['tape', 'extract', 'x', '-3'],
             'indexes: Value -3 is not a file number (1 or more)'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                out, err = self.tool(*args, status=2, cwd=self.dir)
                self.assertEqual(err.splitlines(),
                                 ['tamrovex-tool: ' + message,
                                  'Run with --help for more information.'])
        self.assertEqual(self.listing(), set())

    def test_output_directory_is_made(self):
        tape = self.standard_tape()
        out = self.tool('tape', 'extract', tape, '-o', self.path('new/sub'))[0]
        self.assertEqual(out.splitlines(), [self.path('new/sub/loader.bas'),
                                            self.path('new/sub/game.bin')])
        self.assertEqual(self.read('new/sub/game.bin'), GAME)
        # a failed extraction leaves no directory that it made
        before = self.listing()
        self.write('plain', b'')
        self.fails(['tape', 'extract', tape, '3', '-o', self.path('other')], 1,
                   "'%s': no file 3 on the tape (it has 2)" % tape)
        # a file where a directory must go is named
        self.fails(['tape', 'extract', tape, '-o', self.path('plain/sub')], 1,
                   "'%s': exists and is not a directory" % self.path('plain'))
        named = self.named_tape('OK.BIN', '..')
        self.fails(['tape', 'extract', named, '-o', self.path('made/sub')], 1,
                   "'%s': invalid file name" % self.path('made/sub/..'))
        self.assertEqual(self.listing(), before | {'plain', 'n.tap'})

    def test_interrupted_commands_leave_nothing(self):
        # the input is a FIFO that nobody writes: the command waits with its
        # temporary output file made, and is ended by a signal
        import signal
        import time
        os.mkfifo(self.path('fifo'))
        self.write('keep.wav', b'keep')
        commands = [['tape', 'render', self.path('fifo'), self.path('out.wav')],
                    ['tape', 'render', self.path('fifo'), self.path('keep.wav'),
                     '--force'],
                    ['compress', self.path('fifo'), self.path('out.c')]]
        for args in commands:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(args=args, signal=sig):
                    p = subprocess.Popen([TOOL] + args, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
                    deadline = time.time() + 30
                    while (len(self.listing()) < 3 and p.poll() is None
                           and time.time() < deadline):
                        time.sleep(0.01)
                    self.assertEqual(len(self.listing()), 3)   # the temporary file
                    p.send_signal(sig)
                    p.communicate(timeout=30)
                    self.assertEqual(p.returncode, -sig)
                    self.assertEqual(self.listing(), {'fifo', 'keep.wav'})
                    self.assertEqual(self.read('keep.wav'), b'keep')

    def test_progress_only_on_a_terminal(self):
        tape = self.standard_tape()
        out, err = self.tool('tape', 'list', tape)
        self.assertEqual(err, '')
        out, err = self.tool('tape', 'list', tape, stderr_tty=True)
        self.assertIn('100%', err)
        self.assertIn('[' + '#' * 40 + ']', err)
        self.assertEqual(len(parse_list(out)), 2)
        out, err = self.tool('tape', 'render', tape, self.path('x.wav'),
                             stderr_tty=True)
        self.assertIn('%', err)
        # a failure on a terminal: the bar's line is cleared before the
        # message
        out, err = self.tool('tape', 'list', self.path('nothing'), status=1,
                             stderr_tty=True)
        self.assertTrue(err.replace('\r\x1b[K', '').endswith(
            "tamrovex-tool: '%s': error opening tape file: No such file or "
            "directory\r\n" % self.path('nothing')), repr(err))


class Plots(ToolTest):
    """tape plot: pictures of a damaged and of a clean recording, read back
    pixel by pixel, and the inputs it refuses."""

    # The colours that the picture marks a failure, a chunk the second
    # reader recovered and its time axis with (doc/signal-view.md).
    FAILURE = bytes([214, 39, 152])
    RECOVERED = bytes([0, 150, 170])
    AXIS = bytes([32, 32, 32])

    def setUp(self):
        super().setUp()
        # one file of 2000 bytes: its header at 2.75 s, its data chunk from
        # 5.38 s to about 13 s (a short recording: it is decoded often)
        self.write('game.bin', GAME[:2000])
        self.tape = self.path('plot.tap')
        self.tool('tape', 'build', self.tape, self.path('game.bin'))
        self.wav = self.path('plot.wav')
        self.tool('tape', 'render', self.tape, self.wav)
        # 4 ms at one level inside the data chunk: the period there is far
        # out of its window
        self.damage_at = 9.0
        with wave.open(self.wav, 'rb') as w:
            params = w.getparams()
            frames = bytearray(w.readframes(w.getnframes()))
        a = int(self.damage_at * params.framerate) * 2
        b = a + int(0.004 * params.framerate) * 2
        frames[a:b] = struct.pack('<h', -24576) * ((b - a) // 2)
        self.damaged = self.path('damaged.wav')
        with wave.open(self.damaged, 'wb') as w:
            w.setparams(params)
            w.writeframes(bytes(frames))

    @staticmethod
    def pixels_of(colour, row):
        """The columns of a row whose pixel has that colour."""
        found, at = [], row.find(colour)
        while at >= 0:
            if at % 3 == 0:
                found.append(at // 3)
            at = row.find(colour, at + 1)
        return found

    def lanes(self, rows):
        """The first and one past the last column of the lanes, and the
        axis row: the longest run of the axis colour in a row."""
        best = (0, 0, 0)
        for y, row in enumerate(rows):
            for m in re.finditer(re.escape(self.AXIS) + b'+', row):
                start, end = (m.start() + 2) // 3, m.end() // 3
                if end - start > best[1] - best[0]:
                    best = (start, end, y)
        return best

    def failure_columns(self, rows, axis_y, colour=FAILURE):
        """Columns (from the lanes' left) in which the failure colour (or
        another) runs over most of the lanes' height: the failure mark."""
        left = self.lanes(rows)[0]
        counts = {}
        for y in range(axis_y):
            for x in self.pixels_of(colour, rows[y]):
                counts[x] = counts.get(x, 0) + 1
        return sorted(x - left for x, n in counts.items() if n > axis_y // 2)

    def plot(self, image, *args, width=700, height=260):
        out = self.path('p.png')
        if os.path.exists(out):
            os.remove(out)
        self.tool('tape', 'plot', image, '-o', out, '--width', str(width),
                  '--height', str(height), *args)
        w, h, rows = read_png(out)
        self.assertEqual((w, h), (width, height))
        left, right, axis_y = self.lanes(rows)
        self.assertGreater(right - left, width * 3 // 4)
        return rows, right - left, axis_y

    def test_the_failure_shows_where_it_is(self):
        files = parse_list(self.tool('tape', 'list', self.damaged)[0])
        self.assertTrue(files[0]['errors'])
        self.assertGreater(files[0]['failed'], self.damage_at)
        # A stretch of 0.2 s around the damage: the mark lies where the
        # level stopped changing, within a period (at most 1 ms) before it.
        for width, height in ((600, 240), (1100, 300)):
            with self.subTest(size=(width, height)):
                rows, lane, axis_y = self.plot(
                    self.damaged, '--from', '%.3f' % (self.damage_at - 0.1),
                    '--to', '%.3f' % (self.damage_at + 0.1), width=width,
                    height=height)
                marks = self.failure_columns(rows, axis_y)
                self.assertTrue(marks, 'no failure mark')
                lo = (0.1 - 0.0015) / 0.2 * lane
                hi = (0.1 + 0.0005) / 0.2 * lane
                self.assertGreaterEqual(marks[0], int(lo))
                self.assertLessEqual(marks[0], hi + 1)
                # the mark is 2 pixels wide; nothing else spans the lanes
                self.assertLessEqual(marks[-1] - marks[0], 1)
        # By default the first failure, 40 % into the picture.
        rows, lane, axis_y = self.plot(self.damaged)
        marks = self.failure_columns(rows, axis_y)
        self.assertTrue(marks, 'no failure mark')
        self.assertAlmostEqual(marks[0] / lane, 0.4, delta=0.01)
        # The file: the mark near its end, where reading stopped.
        rows, lane, axis_y = self.plot(self.damaged, '--file', '1')
        marks = self.failure_columns(rows, axis_y)
        self.assertTrue(marks, 'no failure mark')
        self.assertGreater(marks[0] / lane, 0.9)
        self.assertLess(marks[0] / lane, 0.99)
        # The SVG of the same, with the mark in its colour.
        self.tool('tape', 'plot', self.damaged, '--svg', '-o',
                  self.path('p.svg'))
        doc = self.read('p.svg').decode()
        self.assertTrue(doc.startswith('<?xml'))
        svg = xml.dom.minidom.parseString(doc).documentElement
        self.assertEqual((svg.tagName, svg.getAttribute('width'),
                          svg.getAttribute('height')), ('svg', '1200', '480'))
        self.assertIn('fill="#d62798"', doc)
        self.assertTrue(doc.endswith('</svg>\n'))

    def test_a_clean_recording_shows_no_failure(self):
        # the whole tape (nothing failed), and file 1 of it
        for args in ([], ['--file', '1'], ['--from', '5', '--to', '6']):
            with self.subTest(args=args):
                rows, lane, axis_y = self.plot(self.wav, *args)
                for y in range(axis_y):
                    self.assertEqual(self.pixels_of(self.FAILURE, rows[y]), [],
                                     'failure colour in row %d' % y)

    def test_what_the_second_reader_recovered(self):
        # The clean recording at 24000 Hz played into 44100 Hz with a speed
        # swinging by 10 % at 2 Hz: the standard decoder fails in the data
        # chunk, the second reader reads it.
        self.tool('tape', 'render', self.tape, self.path('n.wav'),
                  '--rate', '24000')
        with wave.open(self.path('n.wav'), 'rb') as w:
            src = struct.unpack('<%dh' % w.getnframes(),
                                w.readframes(w.getnframes()))
        out, t, i = [], 0.0, 0
        while int(t * 24000) < len(src):
            out.append(src[int(t * 24000)])
            t += (1 + 0.1 * math.sin(2 * math.pi * 2 * i / 44100)) / 44100
            i += 1
        worn = self.path('worn.wav')
        with wave.open(worn, 'wb') as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(44100)
            w.writeframes(struct.pack('<%dh' % len(out), *out))
        files = parse_list(self.tool('tape', 'list', worn)[0])
        self.assertEqual([(f['errors'], f['recovered']) for f in files],
                         [(False, 'recovered')])
        # By default the first failure is still framed, 40 % in, its mark
        # in the recovered colour, and the chunk read again (in the lowest
        # row of the chunks lane, just above the axis) in it up to the
        # picture's end; no failure colour is left. With --strict the same
        # place shows the failure alone: the decoder's failed block, in the
        # failure colour, ends at the mark, where it stopped reading.
        cases = (([], self.RECOVERED, self.FAILURE, True),
                 (['--strict'], self.FAILURE, self.RECOVERED, False))
        for args, mark, absent, goes_on in cases:
            with self.subTest(args=args):
                rows, lane, axis_y = self.plot(worn, *args)
                marks = self.failure_columns(rows, axis_y, mark)
                self.assertTrue(marks, 'no mark')
                self.assertAlmostEqual(marks[0] / lane, 0.4, delta=0.01)
                self.assertLessEqual(marks[-1] - marks[0], 1)
                left = self.lanes(rows)[0]
                lowest = [x - left
                          for x in self.pixels_of(mark, rows[axis_y - 4])]
                after = [x for x in lowest if x > marks[-1]]
                self.assertEqual(len(after) > lane // 2, goes_on, lowest)
                self.assertGreater(len(lowest), lane // 3)
                for y in range(axis_y):
                    self.assertEqual(self.pixels_of(absent, rows[y]), [],
                                     'unexpected colour in row %d' % y)
        # The file: framed up to the end of the chunk read again, which
        # ends inside the picture, before its margin on the right.
        rows, lane, axis_y = self.plot(worn, '--file', '1')
        left = self.lanes(rows)[0]
        lowest = [x - left
                  for x in self.pixels_of(self.RECOVERED, rows[axis_y - 4])]
        self.assertTrue(lowest, 'nothing recovered in the file\'s picture')
        self.assertGreater(max(lowest) / lane, 0.9)
        self.assertLess(max(lowest) / lane, 0.99)

    def test_bad_inputs_leave_no_picture(self):
        out = self.path('out.png')
        bad = self.write('bad.wav', b'RIFF\x24\x00\x00\x00WAVEfmt '
                         b'\x10\x00\x00\x00garbage')
        missing = self.path('missing.wav')
        cases = [
            (['--from', '100'], self.wav, 1,
             "'%s': --from 100 s lies past the end of the signal (" % self.wav),
            (['--from', '5', '--to', '4'], self.wav, 2,
             '--to must lie after --from'),
            (['--from', '-1'], self.wav, 2,
             '--from: Value -1 is not a place on the tape (0 or more seconds)'),
            (['--width', '0'], self.wav, 2,
             '--width: Value 0 not in range 240 to 10000'),
            (['--height', '0'], self.wav, 2,
             '--height: Value 0 not in range 200 to 4000'),
            (['--file', '2'], self.wav, 1,
             "'%s': no file 2 on the tape (it has 1)" % self.wav),
            (['--file', '1', '--to', '4'], self.wav, 2,
             '--file excludes --to'),
            ([], bad, 1, "'%s': error opening tape file" % bad),
            ([], missing, 1, "'%s': error opening tape file: No such file or "
             "directory" % missing),
            ([], self.dir, 1, "'%s': error opening tape file: Is a directory"
             % self.dir),
        ]
        before = self.listing()
        for args, image, status, message in cases:
            with self.subTest(args=args, image=image):
                err = self.tool('tape', 'plot', image, '-o', out, *args,
                                status=status)[1]
                self.assertTrue(err.startswith('tamrovex-tool: ' + message), err)
                self.assertEqual(self.listing(), before)
        # an existing picture stays without --force, and is replaced with it
        self.write('out.png', b'old')
        self.fails(['tape', 'plot', self.wav, '-o', out], 1,
                   "'%s': output file exists (--force replaces it)" % out)
        self.assertEqual(self.read('out.png'), b'old')
        self.tool('tape', 'plot', self.wav, '-o', out, '--force')
        self.assertEqual(read_png(out)[:2], (1200, 480))


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument('--tool', required=True)
    parser.add_argument('--installer')
    parser.add_argument('--named-tape')
    args, rest = parser.parse_known_args()
    TOOL = os.path.abspath(args.tool)
    if args.named_tape:
        os.environ['NAMED_TAPE'] = os.path.abspath(args.named_tape)
    if args.installer:
        os.environ['CONFIG_INSTALLER'] = os.path.abspath(args.installer)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
