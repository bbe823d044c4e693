#!/usr/bin/python3
"""Draws the pictures of the template-style fidelity pages into pages/ (run once; the
pictures are committed). Needs Python 3 with PIL."""
import os
from PIL import Image, ImageDraw

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")


def gradient(w, h, top, bottom):
    im = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(im)
    for y in range(h):
        t = y / max(1, h - 1)
        d.line([(0, y), (w, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return im


def save(im, name, **kw):
    im.save(os.path.join(here, name), **kw)


# A logo drawn at twice its shown size (shown at 150 x 40).
logo = Image.new("RGBA", (300, 80), (0, 0, 0, 0))
d = ImageDraw.Draw(logo)
d.rounded_rectangle([4, 8, 72, 72], 14, fill=(231, 76, 60))
d.ellipse([20, 24, 56, 56], fill=(255, 255, 255))
d.rectangle([90, 22, 290, 36], fill=(44, 62, 80))
d.rectangle([90, 46, 230, 58], fill=(127, 140, 141))
save(logo, "logo@2x.png")

# Hero pictures: wide landscapes that cover their boxes.
hero = gradient(1200, 500, (52, 152, 219), (155, 89, 182))
d = ImageDraw.Draw(hero)
d.polygon([(0, 500), (300, 250), (520, 420), (800, 180), (1200, 500)], fill=(39, 60, 117))
d.ellipse([900, 60, 1020, 180], fill=(241, 196, 15))
save(hero.convert("RGB"), "hero.jpg", quality=90)

hero2 = gradient(1000, 600, (230, 126, 34), (192, 57, 43))
d = ImageDraw.Draw(hero2)
for i in range(8):
    d.ellipse([i * 130 - 40, 380 - i * 20, i * 130 + 120, 540 - i * 20], fill=(120, 40, 30))
save(hero2.convert("RGB"), "sunset.jpg", quality=90)

# Product and article pictures.
colours = [(26, 188, 156), (52, 73, 94), (241, 196, 15), (142, 68, 173), (46, 204, 113), (231, 76, 60)]
for i, c in enumerate(colours):
    im = Image.new("RGB", (280, 180), c)
    d = ImageDraw.Draw(im)
    d.rectangle([30, 30, 250, 150], outline=(255, 255, 255), width=6)
    d.ellipse([100, 50, 180, 130], fill=tuple(min(255, v + 60) for v in c))
    save(im, f"photo{i + 1}.png")

# Small icons.
for name, c in [("icon-fb", (59, 89, 152)), ("icon-tw", (29, 161, 242)), ("icon-in", (0, 119, 181))]:
    im = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    ImageDraw.Draw(im).ellipse([0, 0, 63, 63], fill=c + (255,))
    save(im, name + "@2x.png")

# A divider and a tiled pattern.
save(gradient(600, 4, (200, 200, 200), (200, 200, 200)), "divider.png")
tile = Image.new("RGB", (40, 40), (250, 247, 240))
ImageDraw.Draw(tile).ellipse([16, 16, 24, 24], fill=(230, 220, 200))
save(tile, "dots.png")
