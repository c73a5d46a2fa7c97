#!/usr/bin/python3
"""Writes a small MJ.BND for the Windows end-to-end run.

The archive holds a few entries of every form the tool decodes, so that both
BMP and PIC output have something to show:

  TITLE   a bare N2 stream: one 16-bit picture (64 x 48)
  FACES   a pack of kind 0: two 16-bit pictures, a piece that is no picture,
          and an 8-bit picture (16 colours)
  MAP     a bare N2 stream: one 8-bit picture (32 colours, 40 x 30)
  GJ01D   a pack of a composite screen: three 320 x 240 pieces (640 x 480)
  ALC12   a pack of a composite screen: two 320 x 240 pieces (320 x 480)

Layout:
  byte 0       header: bytes 20-21 = sector field of the directory (0)
  sector 0     (byte 2048) the directory: 507 records of 24 bytes
  sector 6 on  the entries, each starting on a sector boundary; records
               past the entries point at a blank sector, which no
               admission test lets through
Every N2 stream is literals only: "N2", 14 zero bytes, then groups of a flag
word (bit 15 first, set = literal) and up to 16 two-byte tokens, ending with
the end word 00 00 under a clear flag bit.

With --high-names, TITLE and MAP are named by bytes above 0x7F, as the
game may name entries: 93 FA 96 7B (two kanji in code page 932, four signs
in 1252) and B1 B2 (two half-width katakana in 932, "\u00b1\u00b2" in 1252).

Usage: make_archive.py [--high-names] OUT_PATH
"""
import struct
import sys

SECTOR = 2048
RECORDS = 507
DIRECTORY_SECTOR = 0
FIRST_ENTRY_SECTOR = 6  # the directory's 12,168 bytes fill sectors 0 to 5


def n2_literals(data):
    if len(data) % 2:
        data += b"\0"
    tokens = [data[i:i + 2] for i in range(0, len(data), 2)]
    tokens.append(None)  # the end word
    out = bytearray(b"N2" + bytes(14))
    for g in range(0, len(tokens), 16):
        group = tokens[g:g + 16]
        flags = 0
        for i, t in enumerate(group):
            if t is not None:
                flags |= 0x8000 >> i
        out += struct.pack("<H", flags)
        for t in group:
            out += t if t is not None else b"\0\0"
    return bytes(out)


def tim16(width, height, pixels):
    head = bytearray(20)
    head[0] = 0x10
    head[4] = 2
    struct.pack_into("<I", head, 8, 12 + 2 * len(pixels))
    struct.pack_into("<HH", head, 16, width, height)
    return bytes(head) + struct.pack("<%dH" % len(pixels), *pixels)


def tim8(width, height, colours, indices):
    table = bytearray(20)
    table[0] = 0x10
    table[4] = 9
    block = 12 + 2 * len(colours)
    struct.pack_into("<I", table, 8, block)
    struct.pack_into("<HH", table, 16, len(colours), 1)
    table += struct.pack("<%dH" % len(colours), *colours)
    image = bytearray(12)
    struct.pack_into("<I", image, 0, 12 + len(indices))
    struct.pack_into("<HH", image, 8, width // 2, height)
    return bytes(table) + bytes(image) + bytes(indices)


def tim_other(flags):
    t = bytearray(20)
    t[0] = 0x10
    t[4] = flags
    return bytes(t)


def pack(streams):
    """ "PMIT", the streams from byte 16 on, then the piece table and a zero record."""
    body = bytearray(16)
    body[0:4] = b"PMIT"
    offsets = []
    for s in streams:
        offsets.append(len(body))
        body += s
    while len(body) % 4:
        body += b"\0"
    table = len(body)
    body[8:11] = table.to_bytes(3, "little")
    for off in offsets:
        body += off.to_bytes(3, "little") + b"\0"
    body += bytes(4)
    return bytes(body)


class Lcg:
    """A small deterministic generator, so the archive is the same on every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state >> 16


def colour(r, g, b):
    return (r & 31) | (g & 31) << 5 | (b & 31) << 10


def picture16(width, height, seed):
    """Gradients with flat bands and some noise: runs and changes for the PIC
    coder. The seed sets the band colour and the gradients' directions, so the
    pieces of a composite screen tell apart."""
    rnd = Lcg(seed)
    pixels = []
    for y in range(height):
        for x in range(width):
            if (y // 16) % 3 == 0:
                pixels.append(colour(seed * 7, (y // 16) * 3, 31 - seed * 5))
            else:
                across = (x * 31) // max(1, width - 1)
                down = (y * 31) // max(1, height - 1)
                if seed % 2:
                    across = 31 - across
                if seed % 3 == 0:
                    down = 31 - down
                noise = rnd.next() & 3
                pixels.append(colour(across + noise, down, seed * 5 + (x + y) // 8)
                              | ((rnd.next() & 1) << 15))
    return pixels


def picture8(width, height, count, seed):
    rnd = Lcg(seed)
    colours = [colour(i * 3 + seed, 31 - i, (i * 7) % 32) for i in range(count)]
    indices = []
    for y in range(height):
        for x in range(width):
            indices.append((x // 4 + y // 3 + (rnd.next() & 1)) % count)
    return colours, indices


def entries():
    title = n2_literals(tim16(64, 48, picture16(64, 48, 1)))
    faces_colours, faces_indices = picture8(24, 20, 16, 5)
    faces = pack([
        n2_literals(tim16(32, 32, picture16(32, 32, 2))),
        n2_literals(tim_other(0)),
        n2_literals(tim16(40, 24, picture16(40, 24, 3))),
        n2_literals(tim8(24, 20, faces_colours, faces_indices)),
    ])
    map_colours, map_indices = picture8(40, 30, 32, 7)
    map_entry = n2_literals(tim8(40, 30, map_colours, map_indices))
    gj = pack([n2_literals(tim16(320, 240, picture16(320, 240, s))) for s in (11, 12, 13)])
    alc = pack([n2_literals(tim16(320, 240, picture16(320, 240, s))) for s in (21, 22)])
    return [("TITLE", title), ("FACES", faces), ("MAP", map_entry), ("GJ01D", gj), ("ALC12", alc)]


HIGH_NAMES = {"TITLE": b"\x93\xfa\x96\x7b", "MAP": b"\xb1\xb2"}


def main():
    args = sys.argv[1:]
    high = args[:1] == ["--high-names"]
    if high:
        args = args[1:]
    if len(args) != 1:
        sys.exit("usage: make_archive.py [--high-names] OUT_PATH")
    body = bytearray()  # everything from FIRST_ENTRY_SECTOR on
    records = []
    for name, data in entries():
        if high:
            name = HIGH_NAMES.get(name, name)
        sector = FIRST_ENTRY_SECTOR + len(body) // SECTOR
        records.append((name, len(data), sector))
        body += data
        body += bytes(-len(body) % SECTOR)
    blank_sector = FIRST_ENTRY_SECTOR + len(body) // SECTOR
    body += bytes(SECTOR)
    while len(records) < RECORDS:
        records.append(("EMPTY%03d" % (len(records) % 1000), 32, blank_sector))

    header = bytearray(SECTOR)
    struct.pack_into("<H", header, 20, DIRECTORY_SECTOR)
    directory = bytearray()
    for name, size, sector in records:
        rec = bytearray(24)
        raw = name if isinstance(name, bytes) else name.encode("ascii")
        rec[0:8] = raw[:8].ljust(8, b" ")
        rec[12:15] = size.to_bytes(3, "little")
        struct.pack_into("<H", rec, 20, sector)
        directory += rec
    directory += bytes((FIRST_ENTRY_SECTOR - DIRECTORY_SECTOR) * SECTOR - len(directory))
    with open(args[0], "wb") as f:
        f.write(header + directory + body)


if __name__ == "__main__":
    main()
