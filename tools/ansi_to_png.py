#!/usr/bin/python3
"""Turns an ANSI picture (tmux capture-pane -e -p -N, or a screen picture that the
tools write) into a PNG, so a person can look at a screen as a user sees it.
Needs Debian's python3-pil. Usage: ansi_to_png.py IN.ans OUT.png"""
import re
import sys

from PIL import Image, ImageDraw, ImageFont

# The VGA text palette in ANSI order (0 black, 1 red, 2 green, 3 brown/yellow,
# 4 blue, 5 magenta, 6 cyan, 7 light grey), then the bright forms.
PALETTE = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170),
           (0, 170, 170), (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85),
           (255, 255, 85), (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255)]
CELL_W, CELL_H, COLS, ROWS = 10, 20, 80, 25


def parse(text):
    rows, fg, bg = [], 7, 0
    for line in text.split("\n")[:ROWS]:
        cells = []
        for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
            if token.startswith("\x1b["):
                codes = [int(c) if c else 0 for c in token[2:-1].split(";")]
                for c in codes:
                    if c == 0:
                        fg, bg = 7, 0
                    elif 30 <= c <= 37:
                        fg = c - 30
                    elif 90 <= c <= 97:
                        fg = c - 90 + 8
                    elif 40 <= c <= 47:
                        bg = c - 40
                    elif c == 39:
                        fg = 7
                    elif c == 49:
                        bg = 0
            else:
                cells.append((token, fg, bg))
        rows.append(cells)
    return rows


def main():
    rows = parse(open(sys.argv[1], encoding="utf-8", errors="replace").read())
    img = Image.new("RGB", (COLS * CELL_W, ROWS * CELL_H), (0, 0, 0))
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 16)
    for y, cells in enumerate(rows):
        for x, (ch, fg, bg) in enumerate(cells[:COLS]):
            box = (x * CELL_W, y * CELL_H, (x + 1) * CELL_W - 1, (y + 1) * CELL_H - 1)
            draw.rectangle(box, fill=PALETTE[bg])
            # Blocks and shades drawn as shapes, so they tile without gaps.
            left, top, right, bottom = box
            if ch == "\u2588":
                draw.rectangle(box, fill=PALETTE[fg])
            elif ch == "\u2580":
                draw.rectangle((left, top, right, top + CELL_H // 2 - 1), fill=PALETTE[fg])
            elif ch == "\u2584":
                draw.rectangle((left, top + CELL_H // 2, right, bottom), fill=PALETTE[fg])
            elif ch == "\u258c":
                draw.rectangle((left, top, left + CELL_W // 2 - 1, bottom), fill=PALETTE[fg])
            elif ch == "\u2590":
                draw.rectangle((left + CELL_W // 2, top, right, bottom), fill=PALETTE[fg])
            elif ch != " ":
                draw.text((left, top + 1), ch, font=font, fill=PALETTE[fg])
    img.save(sys.argv[2])


if __name__ == "__main__":
    main()
