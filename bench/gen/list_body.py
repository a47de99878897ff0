#!/usr/bin/python3
"""Writes one JSON list body of at most BYTES bytes (default 64 MiB, the request body limit) for
the list routes:

  empty    [{},{},...]                           objects with no field at all
  nested   [[[[...]]]]                           one array inside the next, half the body deep
  price    [{"productId":"17","unitPrice":"1.25"},...]                   updateUnitPriceShenHeBatch
  stock    [{"productId":"17","unitsInStock":"1","orderId":"1","subTotal":"12.5"},...]
                                                                         batchUpdateStockAndSubTotal
  import   [{"userCode":"A10017","barcode":"84...","productName":...},...]  insertExcelData

The valid kinds name the products of the shop database DB in turn (starting again after the
last), so every item finds its product; "stock" names purchase ORDER. The body is written in
pieces, so the generator itself stays small. Prints the body's size and item count.

With --items N the list stops after N items even if it is shorter than BYTES.

Usage: list_body.py OUT KIND [--bytes N] [--items N] [--db shop.db] [--order ID]
"""
import argparse
import itertools
import json
import sqlite3

CHUNK = 1 << 20


def products(db):
    con = sqlite3.connect(db)
    try:
        rows = con.execute("SELECT ProductID, UserCode, BarCode FROM Products ORDER BY ProductID").fetchall()
    finally:
        con.close()
    if not rows:
        raise SystemExit(f"no products in {db}")
    return rows


def item_texts(kind, a):
    if kind == "empty":
        return itertools.repeat("{}")
    rows = products(a.db)
    if kind == "price":
        return (json.dumps({"productId": str(p), "unitPrice": f"{1 + i % 97 / 4:.2f}"},
                           separators=(",", ":"))
                for i, (p, _, _) in enumerate(itertools.cycle(rows)))
    if kind == "stock":
        return (json.dumps({"productId": str(p), "unitsInStock": "1", "orderId": str(a.order),
                            "subTotal": "12.5"}, separators=(",", ":"))
                for p, _, _ in itertools.cycle(rows))
    if kind == "import":
        return (json.dumps({"userCode": u, "barcode": b, "productName": f"Articulo {u}",
                            "productName2": "名", "quantity": "2", "unitPrice": "1.5",
                            "pricePurchase": "2.75", "subTotal": "3", "discount": "5",
                            "tax": "21"}, separators=(",", ":"), ensure_ascii=False)
                for _, u, b in itertools.cycle(rows))
    raise SystemExit(f"unknown kind {kind}")


def write_list(out, items, limit, most):
    """'[' item (',' item)* ']' with as many items as fit in limit bytes, at most `most`."""
    size, count, buf = 1, 0, ["["]
    for text in itertools.islice(items, most):
        piece = text.encode()
        need = len(piece) + (1 if count else 0)
        if size + need + 1 > limit:
            break
        if count:
            buf.append(",")
        buf.append(text)
        size += need
        count += 1
        if len(buf) > 4096:
            out.write("".join(buf).encode())
            buf = []
    buf.append("]")
    out.write("".join(buf).encode())
    return size + 1, count


def write_nested(out, limit):
    depth = limit // 2
    for c in (b"[", b"]"):
        left = depth
        while left:
            n = min(left, CHUNK)
            out.write(c * n)
            left -= n
    return 2 * depth, depth


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("kind", choices=["empty", "nested", "price", "stock", "import"])
    ap.add_argument("--bytes", type=int, default=64 << 20)
    ap.add_argument("--items", type=int)
    ap.add_argument("--db")
    ap.add_argument("--order", type=int, default=1)
    a = ap.parse_args()
    if a.kind in ("price", "stock", "import") and not a.db:
        ap.error(f"{a.kind} needs --db")
    with open(a.out, "wb") as out:
        if a.kind == "nested":
            size, count = write_nested(out, a.bytes)
        else:
            size, count = write_list(out, item_texts(a.kind, a), a.bytes, a.items)
    print(size, count)


if __name__ == "__main__":
    main()
