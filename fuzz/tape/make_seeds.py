#!/usr/bin/env python3
# Writes the small seed corpora of the tape fuzz targets (corpus/<name>/).
import os, struct, sys

here = os.path.dirname(os.path.abspath(__file__))

def put(name, fname, data):
    d = os.path.join(here, 'corpus', name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, fname), 'wb') as f:
        f.write(data)

def u16(n): return struct.pack('<H', n)
def u24(n): return struct.pack('<I', n)[:3]
def u32(n): return struct.pack('<I', n)

def tapBlock(flag, payload):
    body = bytes([flag]) + payload
    crc = 0
    for b in body: crc ^= b
    body += bytes([crc])
    return u16(len(body)) + body

header = tapBlock(0, bytes([3]) + b'seed      ' + u16(4) + u16(0x8000) + u16(4))
data = tapBlock(0xFF, bytes([1, 2, 0x55, 0xAA]))

# TZX: every supported block kind, and a few that end the tape.
tzx = b'ZXTape!\x1a\x01\x14'
put('tzx', 'standard.tzx', tzx + b'\x10' + u16(1000) + header[:2] + header[2:]
    + b'\x10' + u16(0) + data)
put('tzx', 'turbo.tzx', tzx + b'\x11' + u16(1000) + u16(300) + u16(320)
    + u16(400) + u16(800) + u16(20) + bytes([5]) + u16(2) + u24(3)
    + bytes([0xF0, 0x0F, 0xFF]))
put('tzx', 'tone_seq_data.tzx', tzx + b'\x12' + u16(1000) + u16(5)
    + b'\x13\x03' + u16(500) + u16(600) + u16(700) + b'\x13\x00'
    + b'\x14' + u16(855) + u16(1710) + bytes([3]) + u16(10) + u24(2)
    + b'\xA5\xE0')
put('tzx', 'direct.tzx', tzx + b'\x15' + u16(79) + u16(5) + bytes([4])
    + u24(3) + b'\xF0\x0F\xA0' + b'\x20' + u16(3) + b'\x20' + u16(0)
    + b'\x2B' + u32(1) + b'\x01' + b'\x12' + u16(100) + u16(4))
put('tzx', 'loop_info.tzx', tzx + b'\x21\x02ab' + b'\x24' + u16(3)
    + b'\x12' + u16(300) + u16(3) + b'\x25' + b'\x22'
    + b'\x30\x04text' + b'\x31\x05\x02hi' + b'\x32' + u16(3) + b'\x01\x01x'
    + b'\x33\x01\x00\x01\x02' + b'\x35' + b'customid..' + u32(2) + b'zz'
    + b'\x5AXTape!\x1a\x01\x14' + b'\x2A' + u32(0) + b'\x12' + u16(200)
    + u16(2) + b'\x19' + u32(0))
put('tzx', 'empty_loop.tzx', tzx + b'\x24' + u16(5) + b'\x30\x01x' + b'\x25')
put('tzx', 'truncated.tzx', tzx + b'\x11' + u16(1000) + u16(300))

# TAP: the fuzz target puts its own header block in front.
put('tap', 'blocks.tap', data + tapBlock(0xFF, b'') + u16(3) + b'\x00\x01')
put('tap', 'truncated.tap', u16(200) + b'\xFF\x01\x02')
put('tap', 'empty.tap', b'')

# EPTE: block table, signature at 128, data from 512.
def epte(table, payload):
    t = b''.join(u32(x) for x in table)
    h = t + bytes(128 - len(t)) + b'ENTERPRISE 128K TAPE FILE       '
    h += bytes(512 - len(h))
    return h + payload
# The fuzz target keeps the signature only when the first byte is even.
put('epte', 'one_block.tap', epte([0], bytes(range(40))))
put('epte', 'two_blocks.tap', epte([0, 10], bytes(range(20))))
put('epte', 'bad_table.tap', epte([4, 2000, 100], bytes(range(30))))
put('epte', 'no_data.tap', epte([], b''))

# Native: header with cue points and packed data, and headerless files.
def native(bits, rate, cues, payload):
    h = struct.pack('>IIII', 0x0275CD72, 0x1C445126, bits, rate)
    cues = list(cues) + [0xFFFFFFFF] * (1020 - len(cues))
    h += b''.join(struct.pack('>I', c) for c in cues)
    return h + payload
put('native', 'one_bit.tape', native(1, 24000, [10, 300, 5000], bytes([0xB1]) * 700))
put('native', 'eight_bit.tape', native(8, 44100, [0, 4096], bytes(range(256)) * 17))
put('native', 'unsorted_cues.tape', native(2, 10000, [900, 5, 70], b'\x1b' * 1100))
put('native', 'headerless.tape', b'plain text is raw one-bit samples\n' * 3)
