#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_state_file into corpus/state_file/.

The first byte of every seed selects the file name extension used by the
fuzz target (0 ".dat", 1 ".sna", 2 ".z80", 3 ".SNA", 4 ".Z80", 5 ".cpc");
the rest is the file. Formats: doc/state-file.md, doc/compressed-stream.md.

One seed is not made here: compressed_lz is a selector byte 0 followed by a
state file with two configuration chunks written by File::writeFile with
compression enabled (so it holds real compressed blocks with matches).
"""
import os
import struct

SIGNATURE = bytes([0x5D, 0x12, 0xE4, 0xF4, 0xC9, 0xDA, 0xB6, 0x42,
                   0x01, 0x33, 0xDE, 0x07, 0xD2, 0x34, 0xF2, 0x22])


def hash_32(data):
    h = 1
    for i in range(0, len(data), 4):
        w = int.from_bytes(data[i:i + 4], 'little')
        p = (h ^ w) * 0xC2B0C3CC
        h = (p & 0xFFFFFFFF) ^ (p >> 32)
    return h


def chunk(type_code, payload):
    head = struct.pack('>II', type_code, len(payload)) + payload
    return head + struct.pack('>I', hash_32(head))


END = chunk(0, b'')


def state_file(*chunks):
    return SIGNATURE + b''.join(chunks) + END


def config_records():
    r = b''
    r += struct.pack('>I', 1) + b'display.enabled\0' + b'\x01'
    r += struct.pack('>I', 5) + b'gui.configDirectory\0' + b'config/\0'
    r += struct.pack('>I', 3) + b'memory.ram.size\0' + struct.pack('>I', 128)
    r += struct.pack('>I', 4) + b'sound.volume\0' + struct.pack('>iI', 0, 0xB3333333)
    r += struct.pack('>I', 2) + b'vm.cpuClockFrequency\0' + struct.pack('>i', 4000000)
    # unknown key, and a known key with another type: both skipped
    r += struct.pack('>I', 2) + b'no.such.key\0' + struct.pack('>i', 7)
    r += struct.pack('>I', 5) + b'sound.volume\0' + b'loud\0'
    return r


def compress_stored(data):
    """A compressed stream made only of stored blocks."""
    out = bytearray([0])
    state = {'bit_byte': None, 'used': 8}

    def bit(b):
        if state['used'] == 8:
            out.append(0)
            state['bit_byte'] = len(out) - 1
            state['used'] = 0
        if b:
            out[state['bit_byte']] |= 0x80 >> state['used']
        state['used'] += 1

    def bits(value, n):
        for k in range(n - 1, -1, -1):
            bit((value >> k) & 1)

    pos = 0
    while True:
        n = min(65536, len(data) - pos)
        last = pos + n >= len(data)
        bits(n - 1, 16)
        bit(1 if last else 0)
        bit(0)
        out.extend(data[pos:pos + n])
        pos += n
        if last:
            break
    a = 0xFF
    for x in reversed(out[1:]):
        a ^= x
        a = ((a << 1) | (a >> 7)) & 0xFF
        a = (a - 0x54) & 0xFF
    out[0] = a ^ 0x6A
    return bytes(out)


assert compress_stored(b'abc') == bytes([0xD3, 0x00, 0x02, 0x80, 0x61, 0x62, 0x63])

CONFIG = 0x45508007
seeds = {
    'empty': b'\0' + state_file(),
    'config': b'\0' + state_file(chunk(CONFIG, config_records())),
    'two_chunks': b'\0' + state_file(chunk(0x11223344, b'xyz'),
                                     chunk(CONFIG, config_records()[:40])),
    'truncated': b'\0' + state_file(chunk(CONFIG, config_records()))[:-5],
    'z80': b'\x02' + bytes((i * 37) & 0xFF for i in range(1054)),
    'compressed_empty': b'\0' + compress_stored(state_file()),
    'compressed_config': b'\0' + compress_stored(
        state_file(chunk(CONFIG, config_records()))),
}

here = os.path.dirname(os.path.abspath(__file__))
dest = os.path.join(here, 'corpus', 'state_file')
os.makedirs(dest, exist_ok=True)
for name, content in seeds.items():
    with open(os.path.join(dest, name), 'wb') as f:
        f.write(content)
