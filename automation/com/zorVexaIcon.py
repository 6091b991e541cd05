#!/usr/bin/env python3
"""Writes zorVexa.bmp, the design-time icon of the control zorVexa: a card
terminal (dark body, green display, key pad) with a card in its slot,
24 x 24 pixels, 24 bits per pixel, uncompressed. Deterministic: the same
file on every run.

Usage: zorVexaIcon.py [output file]   (default: zorVexa.bmp beside this script)
"""
import os
import struct
import sys

W = H = 24
BACK = (0xF0, 0xF0, 0xF0)    # light grey around the terminal
BODY = (0x30, 0x34, 0x3C)    # terminal body
EDGE = (0x10, 0x10, 0x18)    # outline
SCREEN = (0x3C, 0xC8, 0x50)  # display
TEXT = (0x10, 0x50, 0x20)    # text line on the display
KEY = (0xD8, 0xD8, 0xE0)     # keys
OK_KEY = (0x20, 0xB0, 0x30)  # green key
NO_KEY = (0xD0, 0x30, 0x30)  # red key
CARD = (0x20, 0x60, 0xD0)    # card
STRIPE = (0xF0, 0xC0, 0x20)  # card chip


def picture():
    px = [[BACK] * W for _ in range(H)]  # px[y][x], y = 0 at the top

    def rect(x0, y0, x1, y1, colour):  # inclusive bounds
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = colour

    rect(5, 0, 14, 6, CARD)        # card standing in the slot at the top
    rect(7, 2, 9, 4, STRIPE)       # its chip
    rect(3, 5, 20, 23, EDGE)       # terminal outline
    rect(4, 6, 19, 22, BODY)       # terminal body
    rect(6, 8, 17, 12, SCREEN)     # display
    rect(7, 10, 14, 10, TEXT)      # a line of text on it
    for row in range(3):           # 3 x 3 key pad
        for col in range(3):
            x = 6 + col * 4
            y = 14 + row * 2
            rect(x, y, x + 2, y, KEY)
    rect(6, 20, 8, 21, NO_KEY)     # cancel key
    rect(15, 20, 17, 21, OK_KEY)   # confirm key
    return px


def bmp(px):
    row_size = (W * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(W):
            r, g, b = px[y][x]
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        pixels += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "zorVexa.bmp")
    with open(out, "wb") as f:
        f.write(bmp(picture()))


if __name__ == "__main__":
    main()
