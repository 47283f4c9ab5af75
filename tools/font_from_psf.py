#!/usr/bin/env python3
"""Turn an 8-pixel-wide PSF console font with a Unicode table into the glyph text file the
build reads (src/platform/font_8x16.txt): one glyph per code page 437 code, found through the
font's Unicode table. A code the font has no glyph for is written as "= XX none": the
interpreter then draws the 8 x 8 glyph at double height.

    tools/font_from_psf.py /usr/share/consolefonts/FullGreek-Terminus16.psf.gz \
        /usr/share/consolefonts/Uni2-Terminus16.psf.gz > src/platform/font_8x16.txt

The first font gives each glyph it really has; the later ones fill the gaps. A glyph a font
uses for two codes (its stand-in for a character it lacks) counts only for its own code.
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


def load(path):
    """The glyphs, the Unicode table (code point -> glyph index) and the height of a font."""
    data = gzip.open(path).read()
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
    return glyphs, table, height


def true_glyphs(table):
    """Code page 437 code -> glyph index, for the codes the font really draws. Console fonts
    map characters they lack to a similar glyph (a double-line corner to the single one, an
    accented letter to the plain one): a glyph that serves two codes is taken for neither
    but the one it belongs to: the code whose character has the lowest code point."""
    by_glyph = {}
    for code in range(1, 255):
        index = table.get(code_point(code))
        if index is not None:
            by_glyph.setdefault(index, []).append(code)
    result = {}
    for index, codes in by_glyph.items():
        if len(codes) == 1 or codes[0] == 0x20:
            result[codes[0]] = index
        else:
            # The glyph's own character is taken to be the one of the lowest code point.
            owner = min(codes, key=lambda c: sorted(
                u for u, i in table.items() if i == index).index(code_point(c)))
            result[owner] = index
    return result


def main():
    fonts = [load(path) for path in sys.argv[1:]]
    if not fonts or len({height for _, _, height in fonts}) != 1:
        sys.exit("usage: font_from_psf.py FONT.psf.gz [FALLBACK.psf.gz ...] (fonts of one height)")
    height = fonts[0][2]
    chosen = [true_glyphs(table) for _, table, _ in fonts]
    names = ", then ".join(path.split("/")[-1] for path in sys.argv[1:])
    out = sys.stdout
    out.write("# Code page 437 in 8 x %d cells, taken from %s\n" % (height, names))
    out.write("# (Terminus Font, SIL Open Font License 1.1: see font_8x16-OFL.txt) by\n")
    out.write("# tools/font_from_psf.py. Each glyph is \"= XX\" and its %d rows, '#' lit; \"= XX none\"\n" % height)
    out.write("# where no font has such a character (the 8 x 8 glyph is drawn at double height).\n")
    for code in range(256):
        glyph = None
        lookup = 0x20 if code in (0, 0xFF) else None
        for (glyphs, table, _), true in zip(fonts, chosen):
            index = table.get(lookup) if lookup is not None else true.get(code)
            if index is not None:
                glyph = glyphs[index]
                break
        if glyph is None:
            out.write("= %02X none\n" % code)
            continue
        out.write("= %02X\n" % code)
        for row in glyph[:height]:
            out.write("".join("#" if row & (0x80 >> i) else "." for i in range(8)) + "\n")


main()
