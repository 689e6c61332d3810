#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

The seeds are small well-formed inputs from which the fuzzer mutates: a tape,
snapshots of each version, C texts of each verb and request sequences that
touch every letter. Run it again after changing a target's input layout.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def tap_block(flag, data):
    checksum = flag
    for b in data:
        checksum ^= b
    return struct.pack("<H", len(data) + 2) + bytes([flag]) + bytes(data) + bytes([checksum])


def pattern(count, seed):
    return bytes((i * 7 + seed * 13 + (i >> 3)) & 0xFF for i in range(count))


def runs_of(value, count):
    """Compressed data for count copies of value: runs of at most 255."""
    out = b""
    while count > 0:
        n = min(count, 255)
        out += bytes([0xED, 0xED, n, value])
        count -= n
    return out


def z80_header(pc, compressed):
    header = bytearray(30)
    header[0] = 0x12  # A
    struct.pack_into("<H", header, 6, pc)
    struct.pack_into("<H", header, 8, 0x8000)  # SP
    header[12] = (0x20 if compressed else 0) | (2 << 1)  # border 2
    header[27] = 1  # IFF1
    header[29] = 1  # IM 1
    return bytes(header)


def z80_paged(extra_length, hardware_mode, pages):
    extra = bytearray(extra_length)
    struct.pack_into("<H", extra, 0, 0x8000)  # PC
    extra[2] = hardware_mode
    out = z80_header(0, True) + struct.pack("<H", extra_length) + bytes(extra)
    for block in pages:
        page, data = block[0], block[1]
        length = block[2] if len(block) > 2 else len(data)  # 0xFFFF: stored as it is
        out += struct.pack("<H", length) + bytes([page]) + data
    return out


def text(s):
    s = s.encode("latin-1")
    return bytes([len(s)]) + s


def main():
    # Z80: version 1 compressed, version 2 and 3 with compressed pages, one
    # for a 128K machine, one with a lone ED and a run across 0xC000.
    blank_v1 = z80_header(0x8000, True) + runs_of(0, 49152) + b"\x00\xED\xED\x00"
    write("z80_image_fuzz", "v1-compressed", blank_v1)
    straddle = runs_of(1, 32768 - 2) + runs_of(2, 4) + b"\x41\xED\x42" + runs_of(3, 16384 - 5)
    write("z80_image_fuzz", "v1-run-across-c000", z80_header(0x8000, True) + straddle + b"\x00\xED\xED\x00")
    page = runs_of(0x55, 16384)
    write("z80_image_fuzz", "v2", z80_paged(23, 0, [(4, page), (5, runs_of(0xAA, 16384)), (8, page)]))
    write("z80_image_fuzz", "v3", z80_paged(54, 1, [(8, page), (4, page), (5, page)]))
    write("z80_image_fuzz", "v3-128k", z80_paged(54, 4, [(4, page), (5, page), (8, page)]))
    write("z80_image_fuzz", "short", z80_header(0x8000, False)[:12])
    # Whole files: version 1 uncompressed, and one longer than the 49,990
    # bytes that are loaded, so that the fuzzer may reach the load limit.
    write("z80_image_fuzz", "v1-uncompressed", z80_header(0x8000, False) + pattern(49152, 5))
    write("z80_image_fuzz", "past-load-limit", z80_header(0x8000, False) + pattern(50070, 6))
    # A page stored as it is (length 0xFFFF), and a file for each refusal.
    write("z80_image_fuzz", "v3-stored-page", z80_paged(54, 0, [(4, page), (5, pattern(16384, 9), 0xFFFF), (8, page)]))
    write("z80_image_fuzz", "paged-header-only", z80_paged(23, 0, [])[:34])
    write("z80_image_fuzz", "page-twice", z80_paged(23, 0, [(4, page), (4, page), (8, page)]))
    write("z80_image_fuzz", "block-cut-off", z80_paged(23, 0, [(4, page), (5, page), (8, page)])[:-1])
    write("z80_image_fuzz", "fourth-block", z80_paged(23, 0, [(4, page), (5, page), (8, page), (3, b"\x00")]))
    write("z80_image_fuzz", "run-cut-off", z80_paged(23, 0, [(4, page), (5, page), (8, b"\xED\xED\xFF")]))
    write("z80_image_fuzz", "page-one-short", z80_paged(23, 0, [(4, page), (5, runs_of(0xAA, 16383)), (8, page)]))
    # Runs that give one byte for four fall behind their image: not in place.
    shrinking = b"\xED\xED\x01\x11" * 100 + bytes([0x22]) * (16384 - 100)
    write("z80_image_fuzz", "not-in-place", z80_paged(23, 0, [(4, shrinking), (5, page), (8, page)]))

    # SNA: a whole 48K one (its PC on the stack at 0x8000) and a header alone.
    sna = bytearray(27 + 49152)
    struct.pack_into("<H", sna, 23, 0x8000)  # SP
    sna[19] = 0x04  # IFF2
    sna[25] = 1  # IM 1
    sna[26] = 5  # border
    sna[27 + 0x4000:27 + 0x4002] = b"\x00\x90"  # the PC, 0x9000, on the stack
    write("sna_image_fuzz", "48k", bytes(sna))
    write("sna_image_fuzz", "header-only", bytes(sna[:27]))
    write("sna_image_fuzz", "past-load-limit", bytes(sna) + pattern(1000, 7))
    write("sna_image_fuzz", "128k", bytes(sna) + bytes(131103 - len(sna)))
    for name, sp in [("stack-in-stub", 0x4050), ("stack-at-top", 0xFFFF)]:
        refused = bytearray(sna)
        struct.pack_into("<H", refused, 23, sp)
        write("sna_image_fuzz", name, bytes(refused))

    # Tape loading: loads, their lengths, then the image.
    tape = tap_block(0x00, pattern(17, 1)) + tap_block(0xFF, pattern(300, 2)) + tap_block(0xFF, b"")
    write("tape_loading_fuzz", "three-blocks", bytes([3]) + struct.pack("<HHHH", 17, 300, 0, 17) + tape)
    write("tape_loading_fuzz", "long-request", bytes([1]) + struct.pack("<HH", 1000, 17) + tape)
    # A block longer than the 390 records a bulk read may take at a time.
    write("tape_loading_fuzz", "past-390-records", bytes([0]) + struct.pack("<H", 51000) + tap_block(0xFF, pattern(51000, 8)))
    write("tape_loading_fuzz", "stray-byte", bytes([3]) + struct.pack("<HHHH", 17, 17, 17, 17) + tap_block(0, pattern(17, 3)) + b"\x13")

    # TZX loading: loads, their lengths, then the image: data blocks of each
    # kind with blocks to step over between them, and damaged files.
    def tzx_standard(block):
        return b"\x10" + struct.pack("<HH", 1000, len(block)) + block

    def tzx_turbo(block):
        return b"\x11" + struct.pack("<HHHHHHBH", 2168, 667, 735, 855, 1710, 3223, 8, 500) + \
            struct.pack("<I", len(block))[:3] + block

    def tzx_pure(block):
        return b"\x14" + struct.pack("<HHBH", 855, 1710, 8, 0) + struct.pack("<I", len(block))[:3] + block

    tzx_header = b"ZXTape!\x1a\x01\x14"
    header = tap_block(0x00, pattern(17, 9))[2:]
    steps = (b"\x32" + struct.pack("<HB", 8, 1) + b"\x00\x05title" +   # archive information
             b"\x30\x04text" + b"\x12" + struct.pack("<HH", 2168, 800) +  # text, pure tone
             b"\x13\x02" + struct.pack("<HH", 667, 735) +                 # pulse sequence
             b"\x21\x05group" + b"\x22" + b"\x20" + struct.pack("<H", 1000) +
             b"\x24" + struct.pack("<H", 2) + b"\x25" + b"\x5aXTape!\x1a\x01\x14" +
             b"\x35" + b"POKEs".ljust(16) + struct.pack("<I", 3) + b"abc" +
             b"\x7e" + struct.pack("<I", 2) + b"\x10\x10")                # an ID TZX 1.20 does not define
    tzx = (tzx_header + steps + tzx_standard(header) + tzx_standard(tap_block(0xFF, pattern(300, 10))[2:]) +
           tzx_turbo(tap_block(0xFF, pattern(200, 11))[2:]) + b"\x30\x02hi" + tzx_pure(tap_block(0x55, pattern(40, 12))[2:]))
    write("tzx_loading_fuzz", "every-kind", bytes([5]) + struct.pack("<HHHHHH", 17, 300, 200, 40, 17, 0) + tzx)
    write("tzx_loading_fuzz", "past-390-records", bytes([1]) + struct.pack("<HH", 51000, 17) + tzx_header +
          tzx_turbo(tap_block(0xFF, pattern(51000, 13))[2:]) + tzx_standard(header))
    write("tzx_loading_fuzz", "cut-short", bytes([2]) + struct.pack("<HHH", 17, 17, 17) + tzx_header +
          tzx_standard(header) + b"\x15" + struct.pack("<HHB", 79, 0, 8) + b"\xff\xff\xff")
    write("tzx_loading_fuzz", "no-signature", bytes([0]) + struct.pack("<H", 17) + tap_block(0x00, pattern(17, 9)))

    # The TZX walk on memory alone, the image alone: blocks libspectrum reads
    # (so that it judges the data blocks), every kind of block, an empty data
    # block, and files the end cuts short in a block's fixed part and data.
    readable = (tzx_header + b"\x30\x04text" + tzx_standard(header) + b"\x12" + struct.pack("<HH", 2168, 800) +
                b"\x13\x02" + struct.pack("<HH", 667, 735) + tzx_turbo(tap_block(0xFF, pattern(30, 14))[2:]) +
                b"\x21\x05group" + tzx_standard(b"") + b"\x22" + b"\x15" + struct.pack("<HHBI", 79, 0, 8, 2)[:8] +
                b"\xf0\x0f" + b"\x24" + struct.pack("<H", 2) + tzx_pure(tap_block(0x55, pattern(12, 15))[2:]) +
                b"\x25" + b"\x20" + struct.pack("<H", 0))
    write("tzx_format_fuzz", "readable", readable)
    write("tzx_format_fuzz", "every-kind", tzx)
    write("tzx_format_fuzz", "data-cut-short", tzx_header + tzx_standard(header)[:12])
    write("tzx_format_fuzz", "head-cut-short", tzx_header + tzx_standard(header) + b"\x11" + bytes(9))

    # ReceiveText: texts upper-cased and as sent, one past 255 characters,
    # one past 256 (a count whose high byte is set), and one cut short.
    def counted(upper, s):
        return bytes([upper]) + struct.pack("<H", len(s)) + s
    write("receive_text_fuzz", "cd-tapes", counted(1, b"cd tapes") + counted(0, b"RD  GAMES") + counted(1, b""))
    write("receive_text_fuzz", "long-text", counted(0, b"A" * 300) + counted(1, b"b" * 256))
    write("receive_text_fuzz", "cut-short", counted(1, b"MD X") + b"\x00" + struct.pack("<H", 20) + b"CD")

    # C on a tree: every verb, drive letters, climbs and refusals.
    commands = b"".join(text(c) for c in ["MD TAPES", "cd tapes", "MD GAMES", "CD ..", "RD TAPES\\GAMES",
                                           "CD C:\\TEMP", "CD D:\\NONE", "CD", "CD ..\\..", "RD TEMP", "XY"])
    write("directory_command_fuzz", "every-verb", commands)

    # The DOS layer: host entries of every kind of name, then services.
    entries = [(1, "TAPES"), (0, "Manic Miner (1983).tap"), (0, "manic miner 2.tap"), (0, "game.tap"),
               (2, "LOCKED.TAP"), (1, "Sub Dir")]
    placed = bytes([len(entries)]) + b"".join(bytes([kind]) + text(name) for kind, name in entries)
    services = [(0 | 63 << 2, "*.*"), (4, "TAPES"), (0 | 16 << 2, "..\\*.*"), (5, "NEW"), (1, "NEW\\ONE.TAP"),
                (2, "..\\MANICM~1.TAP"), (3, "c:\\game.tap"), (4, "\\"), (6, "TAPES\\NEW"), (4, "..\\.."),
                (7, "SUBDIR~1"), (1, "a*b"), (2, "LOCKED.TAP"), (0 | 47 << 2, "d:*.*")]
    write("dos_path_fuzz", "tree", placed + b"".join(bytes([op]) + text(path) for op, path in services))
    # The same names and paths on memory alone, and names that clash in case
    # or alias.
    names = [name for _, name in entries] + ["Game.tap", "GAME.TAP", "manic miner 3.tap", "a.b.c", "x" * 40]
    write("dos_names_fuzz", "tree", bytes([len(names) | 3 << 4]) + b"".join(text(n) for n in names)
          + b"".join(text(path) for _, path in services))

    # The whole server: requests in order, then a raw stream.
    requests = b"".join([
        b"O" + text("game"),
        b"L" + struct.pack("<H", 17),
        b"L" + struct.pack("<H", 40),
        b"L" + struct.pack("<H", 6912),
        b"S" + struct.pack("<H", 6) + bytes([0xFF]) + pattern(7, 4),
        b"D" + text(""),
        b"D" + text("*.*"),
        b"C" + text("MD NEW"),
        b"C" + text("CD TAPES"),
        b"O" + text("one"),
        b"L" + struct.pack("<H", 300),
        b"C" + text("CD .."),
        b"O" + text("BLANK.Z80"),
        b"L",
        b"S" + struct.pack("<H", 200) + bytes([0xFF]),
        b"E" + text("game"),
        b"Q",
        b"X",
    ])
    write("server_fuzz", "every-letter", b"\x00" + requests)
    raw = bytes([0x00, ord("D"), 0x01, 0x00, 0x00]) + bytes([0xBF])
    write("server_fuzz", "raw-listing", b"\x01" + raw)


if __name__ == "__main__":
    main()
