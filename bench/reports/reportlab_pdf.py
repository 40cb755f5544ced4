#!/usr/bin/python3
"""The sample report's PDF written with ReportLab: the rows of pdf_bench.cpp in the
layout of reports/SampleReport.lrf (A4, the same bands, fonts, sizes, colours, fills
and cut texts), the DejaVu faces embedded as subsets as our PDF does. Prints the CPU
seconds of laying out and writing (generating the rows is not counted), the pages and
the bytes, as pdf_bench does.
usage: reportlab_pdf.py ROWS OUT.pdf"""

import datetime
import os
import sys
import time

from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONTS = "/usr/share/fonts/truetype/dejavu/"
SHORTCUTS = ["SO", "KI", "SN", "CH", "OH", "TO", "CR", "CB", "DL",
             "GT", "BA", "KE", "VI", "TR", "SW", "PE", "FX"]
ARTISTS = ["The Quartet", "Lou Donaldson", "Various Artists", "Marlena Shaw",
           "The Meters", "Ramsey Lewis Trio"]
SCALES = ["Am", "C", "F#m", "Eb", "G", "Dm"]

PAGE_W, PAGE_H = 210.0, 297.0
LEFT, TOP, RIGHT, BOTTOM = 15.0, 12.0, 15.0, 12.0
TITLE_H, HEADER_H, DATA_H, FOOTER_H = 16.0, 7.0, 5.5, 8.0


def rows(count):
    for i in range(count):
        yield ("%s%05d" % (SHORTCUTS[i % 17], i), "Break %d take %d" % (i // 7, i % 7 + 1),
               str(80 + i % 60), SCALES[i % 6], "Night Walk part %d" % (i // 10),
               "Blue Moods vol. %d" % (i // 100), ARTISTS[(i // 100) % 6])


# (x, width, align, padding, font) of the data and header columns
COLUMNS = [(0, 20, "left", 1, "Mono"), (20, 42, "left", 1, "Sans"), (62, 10, "right", 1, "Sans"),
           (72, 14, "left", 2, "Sans"), (86, 30, "left", 1, "Sans"), (116, 36, "left", 1, "Sans"),
           (152, 28, "left", 1, "Sans")]
TITLES = ["MPC", "Sample title", "BPM", "Scale", "Song", "Record", "Artist"]


class Page:
    def __init__(self, c):
        self.c = c

    # y: millimetres from the paper's top edge, as the template counts
    def text(self, text, x, y, w, h, font, size, align="left", valign="center", padding=1.0,
             colour=(0, 0, 0)):
        c = self.c
        room = (w - 2 * padding) * mm
        width = pdfmetrics.stringWidth(text, font, size)
        if width > room:  # cut with an ellipsis, as our painter does
            while text and pdfmetrics.stringWidth(text + "\u2026", font, size) > room:
                text = text[:-1]
            text += "\u2026"
            width = pdfmetrics.stringWidth(text, font, size)
        face = pdfmetrics.getFont(font).face
        ascent, descent = face.ascent * size / 1000.0, -face.descent * size / 1000.0
        left = (LEFT + x + padding) * mm
        if align == "right":
            px = left + room - width
        else:
            px = left
        top = (TOP + y) * mm
        if valign == "bottom":
            baseline = top + h * mm - descent
        else:
            baseline = top + h * mm / 2 + (ascent - descent) / 2
        c.setFillColorRGB(*colour)
        c.setFont(font, size)
        c.drawString(px, PAGE_H * mm - baseline, text)

    def fill(self, x, y, w, h, colour):
        c = self.c
        c.setFillColorRGB(*colour)
        c.rect((LEFT + x) * mm, PAGE_H * mm - (TOP + y + h) * mm, w * mm, h * mm, stroke=0, fill=1)

    def line(self, x1, y, x2, width, colour):
        c = self.c
        c.setStrokeColorRGB(*colour)
        c.setLineWidth(width * mm)
        c.line((LEFT + x1) * mm, PAGE_H * mm - (TOP + y) * mm, (LEFT + x2) * mm, PAGE_H * mm - (TOP + y) * mm)


def grey(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


def main():
    count, out = int(sys.argv[1]), sys.argv[2]
    data = list(rows(count))
    start = time.process_time()
    pdfmetrics.registerFont(TTFont("Sans", FONTS + "DejaVuSans.ttf"))
    pdfmetrics.registerFont(TTFont("Sans-Bold", FONTS + "DejaVuSans-Bold.ttf"))
    pdfmetrics.registerFont(TTFont("Mono", FONTS + "DejaVuSansMono.ttf"))
    room = PAGE_H - TOP - BOTTOM - FOOTER_H
    pages = []
    at, first = 0, True
    while at < len(data) or not pages:
        n = int((room - (TITLE_H if first else 0) - HEADER_H) // DATA_H + 1e-9)
        pages.append((first, at, min(len(data), at + n)))
        at += n
        first = False
    c = canvas.Canvas(out, pagesize=(PAGE_W * mm, PAGE_H * mm))
    c.setTitle("Sample Report")
    today = datetime.date.today().strftime("%d.%m.%Y")
    total = len(pages)
    for number, (title, begin, end) in enumerate(pages, 1):
        p = Page(c)
        y = 0.0
        if title:
            p.text("Sample Report", 0, 0, 120, 10, "Sans-Bold", 18, valign="bottom", padding=0)
            p.text("MPC Tamboro \u00b7 " + today, 120, 0, 60, 10, "Sans", 8, align="right", valign="bottom",
                   padding=0, colour=grey("#555555"))
            p.line(0, 12, 180, 0.6, grey("#222222"))
            y = TITLE_H
        p.fill(0, y + 0.5, 180, 6, grey("#e4e7ec"))
        for (x, w, align, pad, _), t in zip(COLUMNS, TITLES):
            p.text(t, x, y + 0.5, w, 6, "Sans-Bold", 8, align=align, padding=pad)
        y += HEADER_H
        for r in range(begin, end):
            if r % 2 == 1:
                p.fill(0, y, 180, DATA_H, grey("#f3f5f8"))
            for (x, w, align, pad, font), t in zip(COLUMNS, data[r]):
                p.text(t, x, y, w, DATA_H, font, 8, align=align, padding=pad)
            y += DATA_H
        foot = PAGE_H - TOP - BOTTOM - FOOTER_H
        p.line(0, foot + 2, 180, 0.3, grey("#888888"))
        p.text("Sample Report", 0, foot + 3, 90, 5, "Sans", 7, padding=0, colour=grey("#555555"))
        p.text("Page %d of %d" % (number, total), 90, foot + 3, 90, 5, "Sans", 7, align="right", padding=0,
               colour=grey("#555555"))
        c.showPage()
    c.save()
    print("%.3f %d %d" % (time.process_time() - start, total, os.path.getsize(out)))


if __name__ == "__main__":
    main()
