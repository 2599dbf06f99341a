#!/usr/bin/env python3
"""Draws the sample map's aerial texture (flyfoto.jpg) and writes it as a
baseline JPEG, with the standard library only.

The committed flyfoto.jpg was made with this script; the build does not run
it (floating-point rounding could change a byte on another machine, and the
build data carries the image's SHA-256). Run it by hand when the picture
should change, then update "tekstur_sha256" in byggedata.json.
"""
import math
import struct
import sys

BREDDE, HOYDE = 96, 64  # pixels; the image covers 120 m x 80 m


def farge(px, py):
    """Colour of one pixel: grass, a lake, a road and three roofs, drawn in
    map metres (x east, y north; image row 0 is the north edge)."""
    x = (px + 0.5) * 120.0 / BREDDE
    y = 80.0 - (py + 0.5) * 80.0 / HOYDE
    if (x - 92) ** 2 / 14 ** 2 + (y - 60) ** 2 / 10 ** 2 <= 1:
        return (52, 96, 150)  # lake
    if 34 <= y <= 40:
        return (120, 120, 118)  # road
    for x0, y0, x1, y1 in ((10, 48, 24, 60), (30, 50, 42, 62), (12, 10, 30, 22)):
        if x0 <= x <= x1 and y0 <= y <= y1:
            return (150, 70, 60)  # roof
    rute = (int(x / 7) + int(y / 7)) % 2
    return (86 + 10 * rute, 128 + 8 * rute, 62)


def ycbcr(r, g, b):
    return (0.299 * r + 0.587 * g + 0.114 * b,
            -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
            0.5 * r - 0.418688 * g - 0.081312 * b + 128)


LUMA = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
        14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
KROMA = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
         47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
# A zigzag order of (row, column) index i = 8*row + column: along each
# anti-diagonal, upwards for even sums and downwards for odd ones.
ZIGZAG = sorted(range(64), key=lambda i: (i // 8 + i % 8, -(i // 8) if (i // 8 + i % 8) % 2 == 0 else i // 8))


def skalert(tabell, kvalitet=90):
    s = 5000 / kvalitet if kvalitet < 50 else 200 - 2 * kvalitet
    return [min(255, max(1, int((q * s + 50) / 100))) for q in tabell]


# Huffman tables of our own: every DC category at 4 bits and every AC symbol
# (run 0..15, size 1..10, end of block, zero run) at 8 bits. Valid, if not
# the smallest possible, and far simpler than carrying the standard tables.
DC_SYMBOLER = list(range(12))
AC_SYMBOLER = [0x00, 0xF0] + [(r << 4) | s for r in range(16) for s in range(1, 11)]


def koder(symboler, lengde):
    return {sym: (i, lengde) for i, sym in enumerate(symboler)}


DC_KODER = koder(DC_SYMBOLER, 4)
AC_KODER = koder(AC_SYMBOLER, 8)


class Bitskriver:
    def __init__(self):
        self.ut = bytearray()
        self.buffer = 0
        self.antall = 0

    def skriv(self, verdi, lengde):
        for i in range(lengde - 1, -1, -1):
            self.buffer = (self.buffer << 1) | ((verdi >> i) & 1)
            self.antall += 1
            if self.antall == 8:
                self.ut.append(self.buffer)
                if self.buffer == 0xFF:
                    self.ut.append(0)
                self.buffer = 0
                self.antall = 0

    def avslutt(self):
        if self.antall:
            self.skriv((1 << (8 - self.antall)) - 1, 8 - self.antall)


def kategori(v):
    return 0 if v == 0 else int(abs(v)).bit_length()


def bitsAv(v, k):
    return v if v >= 0 else v + (1 << k) - 1


COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]


def dct(blokk):
    ut = [0.0] * 64
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(8):
                for x in range(8):
                    s += blokk[8 * y + x] * COS[u][x] * COS[v][y]
            cu = 1 / math.sqrt(2) if u == 0 else 1
            cv = 1 / math.sqrt(2) if v == 0 else 1
            ut[8 * v + u] = 0.25 * cu * cv * s
    return ut


def kod_blokk(bits, blokk, tabell, forrige_dc):
    koef = dct([p - 128 for p in blokk])
    q = [int(round(koef[i] / tabell[i])) for i in range(64)]
    z = [q[i] for i in ZIGZAG]
    diff = z[0] - forrige_dc
    k = kategori(diff)
    bits.skriv(*DC_KODER[k])
    if k:
        bits.skriv(bitsAv(diff, k), k)
    null = 0
    for v in z[1:]:
        if v == 0:
            null += 1
            continue
        while null > 15:
            bits.skriv(*AC_KODER[0xF0])
            null -= 16
        k = kategori(v)
        bits.skriv(*AC_KODER[(null << 4) | k])
        bits.skriv(bitsAv(v, k), k)
        null = 0
    if null:
        bits.skriv(*AC_KODER[0x00])
    return z[0]


def segment(markor, data):
    return struct.pack(">BBH", 0xFF, markor, len(data) + 2) + data


def dht(klasse, ident, symboler, lengde):
    antall = [0] * 16
    antall[lengde - 1] = len(symboler)
    return bytes([(klasse << 4) | ident]) + bytes(antall) + bytes(symboler)


def main(ut):
    luma, kroma = skalert(LUMA), skalert(KROMA)
    piksler = [[ycbcr(*farge(px, py)) for px in range(BREDDE)] for py in range(HOYDE)]
    bits = Bitskriver()
    dc = [0, 0, 0]
    for by in range(0, HOYDE, 8):
        for bx in range(0, BREDDE, 8):
            for c in range(3):
                blokk = [piksler[by + y][bx + x][c] for y in range(8) for x in range(8)]
                dc[c] = kod_blokk(bits, blokk, luma if c == 0 else kroma, dc[c])
    bits.avslutt()
    jpeg = b"\xff\xd8"
    jpeg += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    jpeg += segment(0xDB, bytes([0]) + bytes(luma[i] for i in ZIGZAG) + bytes([1]) + bytes(kroma[i] for i in ZIGZAG))
    jpeg += segment(0xC0, struct.pack(">BHHB", 8, HOYDE, BREDDE, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    jpeg += segment(0xC4, dht(0, 0, DC_SYMBOLER, 4) + dht(1, 0, AC_SYMBOLER, 8) +
                    dht(0, 1, DC_SYMBOLER, 4) + dht(1, 1, AC_SYMBOLER, 8))
    jpeg += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    jpeg += bytes(bits.ut) + b"\xff\xd9"
    with open(ut, "wb") as f:
        f.write(jpeg)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "flyfoto.jpg")
