#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_tape_decoder and fuzz_tape_decoder_wav (see
the script codes in TapeDecoderFuzz.hpp and fuzz_tape_decoder_wav.cpp)."""
import os

def crc(data):
    c = 0
    for b in data:
        for i in range(8):
            t = c ^ (((b >> i) & 1) << 15)
            c = ((t << 1) ^ 0x1021) & 0xFFFF if t & 0x8000 else (t << 1) & 0xFFFF
    return c

def lit(data):
    """The bytes as literals: every code of either target (0xF4 ... 0xFC)
    behind 0xF8."""
    out = bytearray()
    for b in data:
        if 0xF4 <= b <= 0xFC:
            out.append(0xF8)
        out.append(b)
    return bytes(out)

def block(data):
    c = crc(data)
    return lit(bytes([len(data) & 0xFF]) + bytes(data) + bytes([c & 0xFF, c >> 8]))

def header(name, flags=0):
    h = bytes([flags, len(name)]) + name
    return lit(b"\xff") + block(h)

def data_chunk(data):
    out = bytearray(b"\xf6")
    n = (len(data) + 255) // 256
    out += lit(bytes([n]))
    for i in range(0, len(data), 256):
        out += block(data[i:i + 256])
    return bytes(out)

def as_halves(data, stretched):
    """The bytes as pairs of half periods (0xF5 codes), bit 0 first; the
    bit numbered stretched (a 1) takes 4 + 6 samples instead of 4 + 4: out
    of the standard decoder's window, but still a 1 to the second reader."""
    out = bytearray()
    k = 0
    for b in data:
        for i in range(8):
            one = (b >> i) & 1
            first, second = (4, 4) if one else (6, 6)
            if k == stretched:
                assert one
                second = 6
            out += bytes([0xF5, first - 1, 0xF5, second - 1])
            k += 1
    return bytes(out)

def header_block_bytes(name):
    h = bytes([0, len(name)]) + name
    c = crc(h)
    return bytes([len(h)]) + h + bytes([c & 0xFF, c >> 8])

def trap_blocks():
    data = bytes((i // 256 * 37 + (i % 256) * 101 + 5) % 256 if i % 256 < 3
                 else 255 - i % 256 for i in range(4097))
    full = data_chunk(data[:4096])
    # the glitches go just before block 5's length byte (the chunk's bytes
    # are literals, so the offset is found in them)
    c = crc(data[1024:1280])
    mark = lit(bytes([c & 0xFF, c >> 8]) + b"\x00" + data[1280:1282])
    at = full.index(mark) + len(lit(bytes([c & 0xFF, c >> 8])))
    full = full[:at] + b"\xf5\x00\xf5\x00" + full[at:]
    return header(b"TRAP.BIN") + b"\xf7" + full + b"\xf7" + data_chunk(data[4096:])

seeds = {
    "file": header(b"GAME.BAS") + b"\xf7" + data_chunk(bytes(range(40))),
    "two_blocks": header(b"X", 0x5A) + data_chunk(bytes(300 * [0x33])),
    "bad_count": lit(b"\x11") + data_chunk(b"abc"),
    "timing_damage": header(b"T") + b"\xf6" + lit(b"\x01\x04ab") + b"\xf5\x30" + lit(b"cd"),
    "long_header": lit(b"\xff") + block(bytes([0, 29]) + b"N" * 29) + data_chunk(b"z"),
    "headerless": lit(b"\x01") + block(b"hello") + b"\xf6" + lit(b"\x00"),
    # for the second reader: a header with one bit out of window, and tone
    # that gave no chunk before a file
    "stretched_bit": lit(b"\xff") + as_halves(header_block_bytes(b"AB"), 17)
    + b"\xf7" + data_chunk(b"xyz"),
    "tone_then_file": b"\xf7\xf4\xf7" + header(b"C") + b"\xf7"
    + data_chunk(b"q" * 20),
    # a full chunk whose blocks are made so that a reader that followed a
    # misread length byte would land on the next block (byte j of each is
    # 255 - j), with two one-sample glitches in the length byte of block 5
    "trap_blocks": trap_blocks(),
}
# fuzz_tape_decoder_wav's own codes.
def click(width, peak_eighths, up):
    """A click of width file samples, its peak peak_eighths / 8 times the
    level (8 ... 71), upwards or down."""
    return bytes([0xF9, width - 1, (peak_eighths - 8) | (0x80 if up else 0)])

def lost(n):
    return bytes([0xFA, n - 1])

def noise(d):
    return bytes([0xFB, d])

def level(a):
    return bytes([0xFC, a])

def with_every(script_bytes, every, extra):
    """The literal bytes, extra inserted after every `every` of them."""
    out = bytearray()
    for i in range(0, len(script_bytes), every):
        out += lit(script_bytes[i:i + every]) + extra
    return bytes(out)

def raw_data_chunk(data):
    """The bytes of a data chunk after its sync: the count and the blocks."""
    n = (len(data) + 255) // 256
    out = bytearray([n])
    for i in range(0, len(data), 256):
        b = data[i:i + 256]
        c = crc(b)
        out += bytes([len(b) & 0xFF]) + b + bytes([c & 0xFF, c >> 8])
    return bytes(out)

def raw_header(name):
    h = bytes([0, len(name)]) + name
    c = crc(h)
    return b"\xff" + bytes([len(h)]) + h + bytes([c & 0xFF, c >> 8])

data300 = bytes((i * 37 + 11) % 256 for i in range(300))
wav_seeds = {
    "file": header(b"WAV.BAS") + b"\xf7" + data_chunk(data300),
    # clicks against the level, every few bytes: the standard decoder
    # loses the chunks, the second reader reads them declicked
    "clicks": with_every(raw_header(b"CLICK"), 3, click(4, 40, False))
    + b"\xf7\xf6" + with_every(raw_data_chunk(data300), 5, click(5, 40, False)),
    "lost_samples": header(b"LOST") + b"\xf7\xf6"
    + with_every(raw_data_chunk(data300), 40, lost(4)),
    "lost_sample": header(b"LOST1") + b"\xf7\xf6"
    + with_every(raw_data_chunk(data300), 60, lost(1)),
    "noise": noise(60) + header(b"NOISE") + b"\xf7" + data_chunk(data300)
    + noise(0),
    "levels": level(15) + header(b"QUIET") + b"\xf7" + level(200)
    + data_chunk(data300),
    # a header with one bit out of the standard decoder's window and a click
    "stretched_click": lit(b"\xff") + as_halves(header_block_bytes(b"AB"), 17)
    + click(3, 48, False) + b"\xf7" + data_chunk(b"xyz"),
}

here = os.path.dirname(os.path.abspath(__file__))
for corpus, entries in (("tape_decoder", seeds), ("tape_decoder_wav", wav_seeds)):
    out = os.path.join(here, "corpus", corpus)
    os.makedirs(out, exist_ok=True)
    for name, data in entries.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
