#!/usr/bin/python3
"""Writes the demo prefix: registry files in Wine's format, the two drive links, and a
folder of stationery of our own making with its pictures (drawn here with PIL).

    /usr/bin/python3 assets/demo/make-prefix.py   # rewrites assets/demo/prefix (needs python3-pil)

The result is committed; run this again only to change the demo.
"""
import math
import os
import random
import shutil
import sys

from PIL import Image, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
PREFIX = os.path.join(HERE, "prefix")
STATIONERY_WIN = r"C:\Program Files\Common Files\Microsoft Shared\Stationery"
STATIONERY = os.path.join(PREFIX, "drive_c", "Program Files", "Common Files", "Microsoft Shared", "Stationery")
IDENTITY = "{3F2A6C1E-8B4D-4E27-9C51-7A0D2B6E4F19}"
FIRST = "Ivy.htm"  # the stationery the identity already uses
STAMP = 1797111354  # a fixed last-write time keeps the files the same from run to run

rng = random.Random(1905)


# ---------------------------------------------------------------- registry files

def filetime(unix):
    return "%x" % ((unix + 11644473600) * 10_000_000)


def reg_key(path, values=()):
    lines = ["[%s] %d" % (path.replace("\\", "\\\\"), STAMP), "#time=" + filetime(STAMP)]
    for name, data in sorted(values, key=lambda v: v[0].lower()):
        lines.append('"%s"=%s' % (name, data))
    return "\n".join(lines)


def reg_sz(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def reg_file(relative_to, keys):
    head = "WINE REGISTRY Version 2\n;; All keys relative to %s\n\n#arch=win64\n\n" % relative_to
    return head + "\n\n".join(keys) + "\n"


def write_registry():
    oe = "Identities\\%s\\Software\\Microsoft\\Outlook Express\\6.0" % IDENTITY
    user = reg_file("REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000", [
        reg_key("Identities", [
            ("Default User ID", reg_sz(IDENTITY)),
            ("Last User ID", reg_sz(IDENTITY)),
            ("Last Username", reg_sz("Main Identity")),
        ]),
        reg_key("Identities\\" + IDENTITY, [
            ("User ID", reg_sz(IDENTITY)),
            ("Username", reg_sz("Main Identity")),
        ]),
        reg_key(oe + "\\Mail", [
            ("Compose Use Stationery", "dword:00000000"),
            ("Message Send HTML", "dword:00000000"),
            ("Wide Stationery Name", reg_sz(STATIONERY_WIN + "\\" + FIRST)),
        ]),
        reg_key(oe + "\\Recent Stationery List"),
        reg_key(oe + "\\Recent Stationery Wide List"),
    ])
    system = reg_file("REGISTRY\\\\Machine", [
        reg_key("Software\\Microsoft\\Shared Tools\\Stationery", [
            ("Stationery Folder", reg_sz(STATIONERY_WIN)),
        ]),
    ])
    for name, text in (("user.reg", user), ("system.reg", system)):
        with open(os.path.join(PREFIX, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)


def write_links():
    devices = os.path.join(PREFIX, "dosdevices")
    os.makedirs(devices, exist_ok=True)
    os.symlink("../drive_c", os.path.join(devices, "c:"))
    os.symlink("/", os.path.join(devices, "z:"))


# ---------------------------------------------------------------- pictures

def save(img, name, **kw):
    path = os.path.join(STATIONERY, name)
    if name.endswith(".gif"):
        img.convert("P", palette=Image.ADAPTIVE, colors=kw.pop("colors", 32)).save(path, optimize=True)
    elif name.endswith(".jpg"):
        img.convert("RGB").save(path, quality=kw.pop("quality", 80), optimize=True)
    else:
        img.save(path, optimize=True)


def leaf(draw, cx, cy, size, angle, fill, vein):
    pts = []
    for i in range(24):
        t = 2 * math.pi * i / 24
        r = size * (0.55 + 0.45 * abs(math.cos(1.5 * t)))
        x, y = r * math.cos(t) * 0.8, r * math.sin(t)
        ca, sa = math.cos(angle), math.sin(angle)
        pts.append((cx + x * ca - y * sa, cy + x * sa + y * ca))
    draw.polygon(pts, fill=fill)
    draw.line([(cx, cy), (cx + size * 0.9 * math.cos(angle + math.pi / 2), cy + size * 0.9 * math.sin(angle + math.pi / 2))],
              fill=vein, width=1)


def ivy_border():
    # A strip as wide as a wide screen, repeated down the page: ivy on the left, white beyond.
    img = Image.new("RGB", (1600, 96), "white")
    d = ImageDraw.Draw(img)
    d.line([(38, 0), (34, 30), (42, 60), (38, 96)], fill=(92, 64, 36), width=4)
    for cy, side in ((14, -1), (44, 1), (76, -1)):
        leaf(d, 38 + side * 18, cy, 16, side * 0.6, (46, 120, 52), (170, 210, 150))
    d.line([(84, 0), (84, 96)], fill=(120, 170, 110), width=2)
    save(img, "Ivy Border.gif", colors=16)


def parchment():
    img = Image.new("RGB", (128, 128), (236, 222, 184))
    px = img.load()
    for y in range(128):
        for x in range(128):
            n = rng.randint(-14, 10)
            r, g, b = px[x, y]
            px[x, y] = (r + n, g + n, b + n // 2)
    img = img.filter(ImageFilter.GaussianBlur(1.2))
    save(img, "Parchment.jpg", quality=70)


def gingham():
    img = Image.new("RGB", (32, 32), "white")
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 15, 31], fill=(240, 170, 170))
    d.rectangle([0, 0, 31, 15], fill=(240, 170, 170))
    d.rectangle([0, 0, 15, 15], fill=(214, 84, 84))
    save(img, "Gingham.gif", colors=4)


def stars():
    img = Image.new("RGB", (96, 96), (16, 24, 72))
    d = ImageDraw.Draw(img)
    for _ in range(26):
        x, y = rng.randrange(96), rng.randrange(96)
        c = rng.choice([(255, 255, 255), (255, 240, 170), (200, 210, 255)])
        d.point((x, y), fill=c)
    for x, y in ((20, 30), (70, 64)):
        d.line([(x - 4, y), (x + 4, y)], fill=(255, 236, 140))
        d.line([(x, y - 4), (x, y + 4)], fill=(255, 236, 140))
    save(img, "Night Sky.gif", colors=16)


def moon():
    img = Image.new("RGBA", (90, 90), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse([8, 8, 82, 82], fill=(255, 236, 150, 255))
    d.ellipse([28, 0, 98, 70], fill=(0, 0, 0, 0))
    save(img, "Moon.png")


def autumn():
    img = Image.new("RGB", (120, 120), (255, 248, 232))
    d = ImageDraw.Draw(img)
    for _ in range(5):
        c = rng.choice([(214, 96, 32), (190, 60, 30), (230, 160, 40), (150, 90, 40)])
        leaf(d, rng.randrange(10, 110), rng.randrange(10, 110), rng.randrange(8, 13), rng.random() * 6, c, (255, 220, 170))
    save(img, "Autumn Leaves.gif", colors=16)


def snow():
    img = Image.new("RGB", (100, 100), (214, 234, 250))
    d = ImageDraw.Draw(img)
    for cx, cy, r in ((24, 26, 10), (72, 70, 8), (80, 18, 5), (20, 80, 6)):
        for k in range(6):
            a = k * math.pi / 3
            d.line([(cx, cy), (cx + r * math.cos(a), cy + r * math.sin(a))], fill="white", width=2)
    save(img, "Snowflakes.gif", colors=8)


def waves():
    # A band along the top of the page (repeated sideways), sky above sea.
    img = Image.new("RGB", (80, 140), (255, 255, 255))
    d = ImageDraw.Draw(img)
    for y in range(140):
        t = y / 139
        d.line([(0, y), (79, y)], fill=(int(40 + 200 * t), int(120 + 125 * t), int(200 + 55 * t)))
    for row, c in ((70, (255, 255, 255)), (95, (220, 240, 255))):
        d.line([(x, row + 6 * math.sin(x / 80 * 2 * math.pi)) for x in range(81)], fill=c, width=3)
    save(img, "Waves.jpg", quality=75)


def flowers_corner():
    img = Image.new("RGBA", (120, 120), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for cx, cy, c in ((30, 30, (236, 96, 140)), (70, 22, (250, 190, 60)), (24, 72, (180, 110, 220))):
        for k in range(5):
            a = k * 2 * math.pi / 5
            d.ellipse([cx + 11 * math.cos(a) - 8, cy + 11 * math.sin(a) - 8, cx + 11 * math.cos(a) + 8,
                       cy + 11 * math.sin(a) + 8], fill=c)
        d.ellipse([cx - 5, cy - 5, cx + 5, cy + 5], fill=(255, 230, 90))
    leaf(d, 60, 60, 12, 0.8, (70, 150, 70), (200, 240, 200))
    save(img, "Garden Corner.png")


def ruled():
    img = Image.new("RGB", (1600, 24), (252, 250, 255))
    d = ImageDraw.Draw(img)
    d.line([(0, 23), (1599, 23)], fill=(176, 196, 236))
    d.line([(64, 0), (64, 23)], fill=(226, 120, 160))
    d.line([(68, 0), (68, 23)], fill=(226, 120, 160))
    save(img, "Lavender Lines.gif", colors=8)


def citrus():
    img = Image.new("RGB", (72, 72), (250, 255, 232))
    d = ImageDraw.Draw(img)
    for cx, cy, rind in ((18, 18, (236, 200, 30)), (54, 54, (140, 196, 40))):
        d.ellipse([cx - 14, cy - 14, cx + 14, cy + 14], fill=rind)
        d.ellipse([cx - 11, cy - 11, cx + 11, cy + 11], fill=(255, 246, 170))
        for k in range(8):
            a = k * math.pi / 4
            d.line([(cx, cy), (cx + 11 * math.cos(a), cy + 11 * math.sin(a))], fill=rind, width=1)
    save(img, "Citrus.gif", colors=16)


def bamboo():
    img = Image.new("RGB", (1600, 120), (248, 252, 240))
    d = ImageDraw.Draw(img)
    for x, w in ((10, 14), (32, 10), (50, 12)):
        d.rectangle([x, 0, x + w, 119], fill=(120, 170, 70))
        d.rectangle([x + 2, 0, x + 4, 119], fill=(170, 210, 110))
        for y in (36, 92):
            d.rectangle([x - 1, y, x + w + 1, y + 3], fill=(80, 120, 50))
    leaf(d, 70, 60, 10, 1.2, (90, 150, 60), (200, 230, 170))
    save(img, "Bamboo.gif", colors=16)


def balloons():
    img = Image.new("RGBA", (180, 130), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for cx, cy, c in ((40, 40, (230, 50, 70)), (90, 30, (60, 120, 230)), (140, 46, (250, 200, 40))):
        d.line([(cx, cy + 28), (90, 128)], fill=(120, 120, 120), width=1)
        d.ellipse([cx - 22, cy - 28, cx + 22, cy + 28], fill=c)
        d.ellipse([cx - 12, cy - 18, cx - 4, cy - 8], fill=(255, 255, 255, 160))
    save(img, "Balloons.png")


def confetti():
    img = Image.new("RGB", (80, 80), (255, 252, 246))
    d = ImageDraw.Draw(img)
    for _ in range(14):
        x, y = rng.randrange(80), rng.randrange(80)
        c = rng.choice([(230, 50, 70), (60, 120, 230), (250, 200, 40), (80, 190, 90)])
        d.rectangle([x, y, x + 3, y + 2], fill=c)
    save(img, "Confetti.gif", colors=8)


def music():
    img = Image.new("RGB", (160, 60), (255, 253, 245))
    d = ImageDraw.Draw(img)
    for k in range(5):
        d.line([(0, 12 + 6 * k), (159, 12 + 6 * k)], fill=(200, 190, 170))
    for x, y in ((30, 27), (80, 21), (125, 33)):
        d.ellipse([x - 4, y - 3, x + 4, y + 3], fill=(90, 60, 40))
        d.line([(x + 4, y), (x + 4, y - 18)], fill=(90, 60, 40), width=1)
    save(img, "Music Staff.gif", colors=8)


def blueprint():
    img = Image.new("RGB", (40, 40), (28, 72, 140))
    d = ImageDraw.Draw(img)
    d.line([(0, 0), (39, 0)], fill=(90, 140, 210))
    d.line([(0, 0), (0, 39)], fill=(90, 140, 210))
    d.line([(0, 20), (39, 20)], fill=(50, 100, 170))
    d.line([(20, 0), (20, 39)], fill=(50, 100, 170))
    save(img, "Blueprint Grid.gif", colors=4)


def heart_strip():
    # A border strip along the top (repeated sideways).
    img = Image.new("RGB", (48, 40), (255, 240, 244))
    d = ImageDraw.Draw(img)
    d.ellipse([10, 8, 24, 22], fill=(220, 60, 100))
    d.ellipse([22, 8, 36, 22], fill=(220, 60, 100))
    d.polygon([(11, 18), (35, 18), (23, 32)], fill=(220, 60, 100))
    d.line([(0, 38), (47, 38)], fill=(220, 120, 150), width=2)
    save(img, "Hearts.gif", colors=8)


def marble():
    img = Image.new("RGB", (128, 128))
    px = img.load()
    for y in range(128):
        for x in range(128):
            v = math.sin((x + 1.8 * y) / 11 + 2.2 * math.sin(y / 17) + math.sin(x / 23))
            g = int(222 + 26 * v)
            px[x, y] = (g, g - 4, g + 2)
    save(img, "Marble.jpg", quality=70)


# ---------------------------------------------------------------- stationery pages

LETTER = "Dear friend,<br><br>It was lovely to hear from you. Write again soon!"


def page(name, head, body_attrs, content):
    html = ("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
            "<HTML><HEAD>\n<META http-equiv=Content-Type content=\"text/html; charset=windows-1252\">\n"
            "<TITLE>%s</TITLE>\n%s</HEAD>\n<BODY %s>\n%s\n</BODY></HTML>\n") % (name, head, body_attrs, content)
    with open(os.path.join(STATIONERY, name + ".htm"), "w", encoding="cp1252", newline="\r\n") as f:
        f.write(html)


def style(css):
    return "<STYLE>\n%s\n</STYLE>\n" % css


def write_pages():
    page("Ivy", style("BODY { margin-left: 100px; font-family: Georgia, serif; color: #1f4f26; "
                      "background-repeat: repeat-y; }"),
         'background="Ivy Border.gif" bgColor=#ffffff',
         '<FONT face="Georgia" size=3 color=#2e6b2e>%s</FONT>' % LETTER)
    page("Parchment", "", 'background="Parchment.jpg" text=#5a3a1a',
         '<P><FONT face="Times New Roman" size=4><I>My dearest,</I></FONT></P>'
         '<P><FONT face="Times New Roman" size=3>The candles are lit and the ink is fresh.</FONT></P>')
    page("Gingham Picnic", "", 'background="Gingham.gif"',
         '<TABLE align=center width="80%" bgColor=#fffef4 border=0 cellpadding=18 cellspacing=0>'
         '<TR><TD><FONT face="Comic Sans MS, Arial" size=3 color=#a02020>'
         'Come to our picnic on Saturday!<br>Bring a basket.</FONT></TD></TR></TABLE>')
    page("Starry Night", "", 'background="Night Sky.gif" text=#fff4c0',
         '<IMG src="Moon.png" align=right width=90 height=90>'
         '<FONT face="Trebuchet MS, Verdana" size=3>Good night and sweet dreams.</FONT>')
    page("Autumn Leaves", style("BODY { background: #fff8e8 url('Autumn Leaves.gif') repeat; "
                                "font: 11pt Verdana, sans-serif; color: #7a3210; }"), "",
         '<DIV style="background-color: rgba(255,255,255,0.8); margin: 24px; padding: 12px; '
         'border: 2px solid #d66020">%s</DIV>' % LETTER)
    page("Snowflakes", "", 'background="Snowflakes.gif" text=#1c3c78',
         '<CENTER><FONT face="Arial" size=5><B>Season\'s Greetings</B></FONT></CENTER>'
         '<HR color=#6a8cc8 width="60%%" size=2><P><FONT face="Arial" size=2>%s</FONT></P>' % LETTER)
    page("Ocean Waves", style("BODY { background-image: url('Waves.jpg'); background-repeat: repeat-x; "
                              "background-color: #f2fbff; margin-top: 150px; font-family: Tahoma, sans-serif; "
                              "color: #0b4a7a; }"), "",
         '<P>Greetings from the seaside.</P>')
    page("Garden Party", style("TD { font-family: 'Book Antiqua', Palatino, serif; color: #6a2d6a; }"),
         'bgColor=#fdf3fa',
         '<TABLE width="100%" border=0 cellspacing=0 cellpadding=0>'
         '<TR><TD width=120 height=120 vAlign=top><IMG src="Garden Corner.png" width=120 height=120 border=0></TD>'
         '<TD vAlign=middle align=center><FONT size=5><U>Garden Party</U></FONT></TD></TR>'
         '<TR><TD></TD><TD><FONT size=3>You are invited to tea on the lawn.</FONT></TD></TR></TABLE>')
    page("Lavender Lines", style("BODY { background: url('Lavender Lines.gif') repeat-y; margin-left: 80px; "
                                 "line-height: 24px; font-family: 'Courier New', monospace; color: #4b3b7a; }"), "",
         '<P>Notes for today:<br>- write letters<br>- water the plants</P>')
    page("Citrus", "", 'background="Citrus.gif" text=#2f6a1a',
         '<TABLE align=center bgColor=#ffffff border=3 cellpadding=10 width="70%">'
         '<TR><TD align=center><FONT face="Verdana" size=4><B>Fresh news!</B></FONT></TD></TR></TABLE>')
    page("Bamboo", style("BODY { background: #f8fcf0 url('Bamboo.gif') repeat-y left top; "
                         "padding-left: 90px; font-family: 'Lucida Sans', Verdana, sans-serif; color: #35521c; }"),
         "", "<P>Quiet thoughts from the garden.</P>")
    page("Birthday Balloons", "", 'background="Confetti.gif" text=#8a1f3a',
         '<CENTER><IMG src="Balloons.png" width=180 height=130><BR>'
         '<FONT face="Comic Sans MS, Arial" size=6 color=#d02040><B>Happy Birthday!</B></FONT></CENTER>')
    page("Music Notes", style("BODY { background-image: url('Music Staff.gif'); color: #5a3a20; "
                              "font-family: Garamond, serif; font-size: 13pt; }"), "",
         "<P><S>No more scales</S> Concert on Friday at eight.</P>")
    page("Blueprint", style("BODY { background: #1c488c url('Blueprint Grid.gif'); color: #e8f0ff; "
                            "font-family: 'Courier New', monospace; }"), "",
         "<PRE>PROJECT: weekend plans\nSCALE:   1:1</PRE>")
    page("Sweethearts", style("BODY { background: #fff0f4 url('Hearts.gif') repeat-x top; margin-top: 56px; }"),
         "",
         '<FONT face="Brush Script MT, cursive" size=5 color=#c0306a>With love,</FONT>')
    page("Marble", "", 'background="Marble.jpg"',
         '<TABLE width="100%" cellpadding=20><TR><TD align=center>'
         '<FONT face="Times New Roman" size=5 color=#3c3c50>In Memory</FONT><HR size=1 color=#8080a0>'
         '</TD></TR></TABLE>')


def main():
    if os.path.exists(PREFIX):
        shutil.rmtree(PREFIX)
    os.makedirs(STATIONERY)
    write_registry()
    write_links()
    for draw in (ivy_border, parchment, gingham, stars, moon, autumn, snow, waves, flowers_corner, ruled,
                 citrus, bamboo, balloons, confetti, music, blueprint, heart_strip, marble):
        draw()
    write_pages()
    total = 0
    for root, _dirs, files in os.walk(PREFIX):
        total += sum(os.path.getsize(os.path.join(root, f)) for f in files)
    print("demo prefix: %s, %d bytes" % (PREFIX, total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
