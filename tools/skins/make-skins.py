#!/usr/bin/env python3
"""Draws the four ButtonEx skins of Quillbrook's windows: 55 x 31 pixel, 24-bit BMP faces of
a rounded, pill-shaped button (up: raised light bluish grey, lit from the top left, shadow at
the right and bottom; over: the same lighter; down: sunken, shadow at the top and left;
focus: the up face ringed in dark blue, which shows against both the face and the window,
so that the button the keyboard is on can be seen).
Pixels outside the pill take the windows' background colour 0xCCAAAA (RGB 170, 170, 204), so
the button blends with the window whatever its transparent colour; no pixel is 0xFFC0C0.

    tools/skins/make-skins.py assets/skins
"""
import math
import os
import struct
import sys

W, H = 55, 31
BACKGROUND = (170, 170, 204)        # RGB of the windows' 0xCCAAAA
AVOID = (192, 192, 255)             # RGB of the transparent colour 0xFFC0C0
RADIUS = H / 2.0
LEFT_CENTRE, RIGHT_CENTRE, MIDDLE = RADIUS, W - RADIUS, H / 2.0
LIGHT = (-0.6, -0.8)                # light comes from above, a little from the left
FOCUS_RING = (26, 35, 126)          # dark blue; contrast above 7:1 with the face and 4.5:1 with the window
FOCUS_WIDTH = 2.0                   # pixels, just inside the outline

FACES = {
    # name: (face top, face bottom, lit rim, shadow rim, sunken)
    "SkinUp": ((222, 228, 240), (188, 196, 216), (250, 252, 255), (104, 112, 140), False),
    "SkinOver": ((236, 240, 250), (206, 214, 232), (255, 255, 255), (120, 128, 156), False),
    "SkinDown": ((182, 190, 210), (208, 214, 230), (248, 250, 255), (96, 104, 132), True),
}
FACES["SkinFocus"] = FACES["SkinUp"]
RINGED = {"SkinFocus"}


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def pill_geometry(px, py):
    """Distance of a point from the pill's spine and the outward normal there."""
    cx = min(max(px, LEFT_CENTRE), RIGHT_CENTRE)
    dx, dy = px - cx, py - MIDDLE
    d = math.hypot(dx, dy)
    return d, ((dx / d, dy / d) if d else (0.0, -1.0))


def shade(name):
    top, bottom, lit, shadow, sunken = FACES[name]
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            # Coverage of the pixel by the pill, sampled 4 x 4 for smooth corners.
            inside = 0
            for sy in range(4):
                for sx in range(4):
                    d, _ = pill_geometry(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
                    inside += d <= RADIUS
            coverage = inside / 16.0
            d, (nx, ny) = pill_geometry(x + 0.5, y + 0.5)
            colour = mix(top, bottom, y / (H - 1))
            rim = RADIUS - d  # distance from the outline inwards
            if rim < 2.5:
                facing = nx * LIGHT[0] + ny * LIGHT[1]  # > 0: turned towards the light
                if sunken:
                    facing = -facing
                edge = lit if facing > 0 else shadow
                strength = min(1.0, abs(facing) * 1.4) * (1.0 - max(0.0, rim - 0.5) / 2.0)
                colour = mix(colour, edge, max(0.0, min(1.0, strength)))
            if name in RINGED:
                # Sampled like the outline, so that the ring's inner edge is smooth too.
                ring = 0
                for sy in range(4):
                    for sx in range(4):
                        d, _ = pill_geometry(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
                        ring += RADIUS - FOCUS_WIDTH < d <= RADIUS
                colour = mix(colour, FOCUS_RING, ring / max(1, inside))
            colour = mix(BACKGROUND, colour, coverage)
            rgb = tuple(int(round(c)) for c in colour)
            if rgb == AVOID:
                rgb = (rgb[0], rgb[1], rgb[2] - 1)
            row.append(rgb)
        rows.append(row)
    return rows


def write_bmp(path, rows):
    stride = (W * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/skins"
    os.makedirs(out, exist_ok=True)
    for name in FACES:
        write_bmp(os.path.join(out, name + ".bmp"), shade(name))
        print(os.path.join(out, name + ".bmp"))


if __name__ == "__main__":
    main()
