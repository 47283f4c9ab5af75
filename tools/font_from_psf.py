#!/usr/bin/env python3
"""Turn an 8-pixel-wide PSF console font with a Unicode table into the glyph text file the
build reads (src/platform/font_8x16.txt): one glyph per code page 437 code, found through the
font's Unicode table. A code the font has no glyph for is written as "= XX none": the
interpreter then draws the 8 x 8 glyph at double height.

    tools/font_from_psf.py /usr/share/consolefonts/Uni2-Terminus16.psf.gz > src/platform/font_8x16.txt
"""
import gzip
import struct
import sys

LOW = [0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
       0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
       0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
       0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]


def code_point(code):
    if code < 0x20:
        return LOW[code]
    if code == 0x7F:
        return 0x2302
    return ord(bytes([code]).decode("cp437"))


def main():
    data = gzip.open(sys.argv[1]).read()
    table = {}
    if data[:2] == b"\x36\x04":  # PSF1: 256 or 512 glyphs, a table of 16-bit entries
        mode, height = data[2], data[3]
        count, size, header = (512 if mode & 1 else 256), height, 4
        if not mode & 2:
            sys.exit("the font has no Unicode table")
        glyphs = [data[header + i * size: header + (i + 1) * size] for i in range(count)]
        position = header + count * size
        for index in range(count):
            in_sequence = False
            while True:
                (value,) = struct.unpack("<H", data[position:position + 2])
                position += 2
                if value == 0xFFFF:
                    break
                if value == 0xFFFE:
                    in_sequence = True
                elif not in_sequence:
                    table.setdefault(value, index)
    else:
        magic, _, header, flags, count, size, height, width = struct.unpack("<8I", data[:32])
        if magic != 0x864AB572 or width != 8 or not flags & 1:
            sys.exit("need a PSF font 8 pixels wide with a Unicode table")
        glyphs = [data[header + i * size: header + (i + 1) * size] for i in range(count)]
        position = header + count * size
        for index in range(count):
            end = data.index(b"\xff", position)
            entry = data[position:end]
            position = end + 1
            # Single characters come before the first 0xFE (sequences follow it).
            for character in entry.split(b"\xfe")[0].decode("utf-8"):
                table.setdefault(ord(character), index)
    out = sys.stdout
    out.write("# Code page 437 in 8 x %d cells, taken from %s\n" % (height, sys.argv[1].split("/")[-1]))
    out.write("# (Terminus Font, SIL Open Font License 1.1: see font_8x16-OFL.txt) by\n")
    out.write("# tools/font_from_psf.py. Each glyph is \"= XX\" and its %d rows, '#' lit; \"= XX none\"\n" % height)
    out.write("# where the font has no such character (the 8 x 8 glyph is drawn at double height).\n")
    for code in range(256):
        index = table.get(code_point(code))
        if code == 0 or code == 0xFF:
            index = table.get(0x20)
        if index is None:
            out.write("= %02X none\n" % code)
            continue
        out.write("= %02X\n" % code)
        for row in glyphs[index][:height]:
            out.write("".join("#" if row & (0x80 >> i) else "." for i in range(8)) + "\n")


main()
