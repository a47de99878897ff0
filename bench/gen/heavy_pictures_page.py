#!/usr/bin/python3
"""Writes COUNT heavy article pictures of about MIB mebibytes each into DIR/pics and the
supplier's order page DIR/order-page.html listing them, row i with the article code and barcode
of order row i (order_codes.py, as csv_order.py writes them) and an <img> whose src is
PREFIX/pics/<file>?upload_id=...

Each picture is a PNG of sensor noise, square, sized so the file comes just under MIB: noise
does not compress, so the file is as large on the wire as its pixels are in memory. One picture
is drawn and written under every name (seeded: the same arguments give the same files).

Usage: heavy_pictures_page.py DIR PREFIX [COUNT, default 20] [MIB, default 19]
"""
import html
import math
import os
import random
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from order_codes import barcode, code  # noqa: E402


def noise_png(path, limit):
    side = int(math.sqrt(limit / 3))
    rnd = random.Random(20241215)
    while True:
        img = Image.frombytes("RGB", (side, side), rnd.randbytes(side * side * 3))
        img.save(path, "PNG", compress_level=1)
        if os.path.getsize(path) <= limit:
            return
        side -= 8


def main():
    out, prefix = sys.argv[1], sys.argv[2].rstrip("/")
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    mib = float(sys.argv[4]) if len(sys.argv) > 4 else 19
    pics = os.path.join(out, "pics")
    os.makedirs(pics, exist_ok=True)
    first = os.path.join(pics, f"{code(0)}.png")
    noise_png(first, int(mib * (1 << 20)))
    with open(first, "rb") as f:
        data = f.read()
    rows = []
    for i in range(count):
        name = f"{code(i)}.png"
        if i:
            with open(os.path.join(pics, name), "wb") as f:
                f.write(data)
        rows.append(f'<tr><td>{i + 1}</td><td>{code(i)}<br>{barcode(i)}</td>'
                    f'<td><img class="thumb" src="{prefix}/pics/{name}?upload_id={9000000 + i}" alt="{html.escape(code(i))}">'
                    f'</td><td>商品 {i + 1}</td></tr>')
    with open(os.path.join(out, "order-page.html"), "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>订单详情</title></head>'
                '<body>\n<table class="order">\n<thead><tr><th>#</th><th>货号/条码</th><th>图片</th>'
                '<th>品名</th></tr></thead>\n<tbody>\n' + "\n".join(rows) +
                '\n</tbody>\n</table>\n</body></html>\n')
    print(count, len(data))


if __name__ == "__main__":
    main()
