#!/usr/bin/env python3
"""The data and the sequential client of bench/writes.sh, one subcommand per step:

  inputs     from the soak plan: the line IDs, the product codes and the return products, one file
             each, as bench/writes.lua and bench/loops/desk_writes.c read them
  reads-db   a copy of the shop with PURCHASES more settled purchases (listed by /purchase/all)
             and one purchase of LINES lines; prints that purchase's OrderID
  bodies     request bodies, one a line: N stock takes, or N returns of ITEMS items each (as
             bench/writes.lua makes them)
  import     the rows of one import commit: half of them existing products (their codes as the
             shop has them), half new; the JSON body and the same rows tab-separated for the C loop
  seq        POSTs every body of a file, one after another on one kept-alive connection; prints
             the seconds in all, the latency of a call (p50, p99, max, microseconds) and the
             statuses
  state      what the write checks compare: the sum of received quantities, the number of
             purchases and lines, the distinct delivery-note numbers, the sum of the stock, as JSON
  check      two states against what was sent, as JSON {"check": text, "check_ok": bool}
  report     the run's records (one JSON line per run) as tables with the targets, appended to
             the results file
"""
import argparse
import datetime
import http.client
import os
import statistics
import json
import random
import shutil
import sqlite3
import sys
import time


def cmd_inputs(a):
    ids, codes, rets = [], [], []
    for row in open(a.plan):
        kind, *v = row.split()
        if kind == "line":
            ids.append(v[0])
        elif kind == "code":
            codes.append(v[0])
        elif kind == "ret":
            rets.append(f"{v[0]} {v[1]}")
    for path, rows in ((a.ids, ids), (a.codes, codes), (a.rets, rets)):
        with open(path, "w") as f:
            f.writelines(r + "\n" for r in rows)
    print(f"{len(ids)} lines, {len(codes)} codes, {len(rets)} return products")


def cmd_reads_db(a):
    shutil.copy(a.base, a.db)
    con = sqlite3.connect(a.db)
    con.row_factory = sqlite3.Row
    header = dict(con.execute("SELECT * FROM Purchase ORDER BY OrderID LIMIT 1").fetchone())
    del header["OrderID"]
    albaran = con.execute("SELECT MAX(AlbaranID) FROM Purchase").fetchone()[0]
    cols = ", ".join(f"[{c}]" for c in header)
    marks = ", ".join("?" for _ in header)
    rng = random.Random(20261218)
    rows = []
    for k in range(a.purchases):
        albaran += 1
        total = round(rng.uniform(20, 900), 2)
        header.update(AlbaranID=albaran, SupplierID=1 + k % 6, SubTotal=total, Cash=total,
                      Status="已结账", Remark=f"albarán {albaran}")
        rows.append(list(header.values()))
    con.executemany(f"INSERT INTO Purchase ({cols}) VALUES ({marks})", rows)
    # The long purchase: the newest one, with LINES lines of distinct products.
    albaran += 1
    header.update(AlbaranID=albaran, SupplierID=3, SubTotal=1.0, Cash=1.0, Remark="pedido grande")
    order = con.execute(f"INSERT INTO Purchase ({cols}) VALUES ({marks})",
                        list(header.values())).lastrowid
    line = dict(con.execute("SELECT * FROM [Purchase Details] ORDER BY ID LIMIT 1").fetchone())
    del line["ID"]
    products = con.execute("SELECT MAX(ProductID) FROM Products").fetchone()[0]
    lcols = ", ".join(f"[{c}]" for c in line)
    lmarks = ", ".join("?" for _ in line)
    for i, pid in enumerate(rng.sample(range(1, products + 1), a.lines)):
        p = con.execute("SELECT * FROM Products WHERE ProductID = ?", (pid,)).fetchone()
        line.update(OrderID=order, ProductID=pid, UserCode=p["UserCode"], BarCode=p["BarCode"],
                    ProductName=p["ProductName"], Quantity=float(6 + i % 12), Tax=p["Tax"],
                    UnitPrice=p["PricePurchase"], PriceSale=p["UnitPrice"], Entrada=None)
        con.execute(f"INSERT INTO [Purchase Details] ({lcols}) VALUES ({lmarks})",
                    list(line.values()))
    con.commit()
    con.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    con.close()
    print(order)


def cmd_bodies(a):
    rng = random.Random(a.seed)
    inputs = [r.strip() for r in open(a.input) if r.strip()]
    with open(a.out, "w") as out:
        for _ in range(a.n):
            if a.kind == "stocktake":
                body = {"productId": rng.choice(inputs), "unitsInStock": str(rng.randint(0, 199))}
            else:
                items = []
                for k in range(a.items):
                    pid, bar = rng.choice(inputs).split()
                    items.append({"amount": -1 - k % 2, "nombre": "", "precio": 1.5, "type": k % 2,
                                  "value": pid if k % 2 == 0 else bar})
                body = {"empresaId": "3", "articuloList": items}
            out.write(json.dumps(body, ensure_ascii=False, separators=(",", ":")) + "\n")


def cmd_import(a):
    """Rows of an invoice: the odd ones existing products (UserCode and BarCode as stored), the
    even ones new codes."""
    rng = random.Random(a.seed)
    con = sqlite3.connect(a.db)
    n_products = con.execute("SELECT MAX(ProductID) FROM Products").fetchone()[0]
    existing = con.execute(
        f"SELECT UserCode, BarCode, ProductName, ProductName2 FROM Products WHERE ProductID IN "
        f"({','.join(map(str, rng.sample(range(1, n_products + 1), a.rows // 2)))})").fetchall()
    con.close()
    rows = []
    for i in range(a.rows):
        quantity, price = rng.randint(1, 48), round(rng.uniform(0.2, 30), 2)
        if i % 2 and existing:
            user, bar, name, name2 = existing.pop()
        else:
            user, bar = f"IMP{a.seed}{i:06d}", f"84999{a.seed % 100:02d}{i:06d}"
            name, name2 = f"Artículo importado {i}", f"进口商品{i}"
        rows.append({"userCode": user, "barcode": bar, "productName": name,
                     "productName2": name2 or "", "quantity": str(quantity),
                     "unitPrice": f"{price:.2f}", "pricePurchase": "",
                     "subTotal": f"{quantity * price:.2f}", "discount": "0", "tax": "21"})
    with open(a.json_out, "w") as f:
        json.dump(rows, f, ensure_ascii=False, separators=(",", ":"))
    fields = ("userCode", "barcode", "productName", "productName2", "quantity", "unitPrice",
              "subTotal", "discount", "tax")
    with open(a.tsv_out, "w") as f:
        for r in rows:
            f.write("\t".join(r[k] for k in fields) + "\n")


def percentile(sorted_values, q):
    return sorted_values[int((len(sorted_values) - 1) * q)] if sorted_values else 0


def cmd_seq(a):
    bodies = [b.rstrip("\n").encode() for b in open(a.bodies, encoding="utf-8") if b.strip()]
    conn = http.client.HTTPConnection("127.0.0.1", a.port, timeout=60)
    lat, statuses = [], {}
    t0 = time.monotonic()
    for body in bodies:
        t = time.monotonic()
        conn.request("POST", a.path, body=body, headers={"Content-Type": "application/json"})
        r = conn.getresponse()
        answer = r.read()
        lat.append((time.monotonic() - t) * 1e6)
        try:
            message = json.loads(answer).get("message", "")
        except ValueError:
            message = answer[:60].decode("utf-8", "replace")
        key = f"{r.status} {message}"
        statuses[key] = statuses.get(key, 0) + 1
    total = time.monotonic() - t0
    conn.close()
    lat.sort()
    print(json.dumps({"calls": len(bodies), "seconds": round(total, 3),
                      "p50": round(percentile(lat, 0.5)), "p99": round(percentile(lat, 0.99)),
                      "max": round(lat[-1]) if lat else 0,
                      "ok": sum(n for k, n in statuses.items() if k.startswith("200 ")),
                      "answers": statuses}, ensure_ascii=False))


def cmd_state(a):
    con = sqlite3.connect(a.db, timeout=60)
    one = lambda sql: con.execute(sql).fetchone()[0]  # noqa: E731
    print(json.dumps({
        "entrada": one("SELECT TOTAL(Entrada) FROM [Purchase Details]"),
        "purchases": one("SELECT COUNT(*) FROM Purchase"),
        "albaranes": one("SELECT COUNT(DISTINCT AlbaranID) FROM Purchase"),
        "lines": one("SELECT COUNT(*) FROM [Purchase Details]"),
        "products": one("SELECT COUNT(*) FROM Products"),
        "stock": one("SELECT TOTAL(UnitsInStock) FROM Products"),
    }))
    con.close()


def return_amounts(items):
    """What a return of `items` items takes from the stock: -1 and -2 alternately."""
    return sum(-1 - k % 2 for k in range(items))


def cmd_check(a):
    """Entrada: every request sent added 1. Stock take: one document with its own number and one
    line per request. Return: one document with its own number, `items` lines and the stock
    lowered by the amounts per request. Import: `sent` is 1 when the commit answered 200, and it
    made one document, a line per row and a product per new row (half of them)."""
    b, f, n, k = json.loads(a.before), json.loads(a.after), a.sent, a.items
    d = {key: f[key] - b[key] for key in f}
    answered = "" if a.answered is None else f" ({a.answered} answered 200)"
    if a.kind == "entrada":
        ok = abs(d["entrada"] - n) < 1e-6
        text = f"Entrada +{d['entrada']:g} for {n} sent{answered}"
    elif a.kind == "stocktake":
        ok = d["purchases"] == n and d["lines"] == n and d["albaranes"] == n
        text = (f"{d['purchases']} documents ({d['albaranes']} new numbers), {d['lines']} lines for "
                f"{n} sent{answered}")
    elif a.kind == "returns":
        want_stock = n * return_amounts(k)
        ok = (d["purchases"] == n and d["albaranes"] == n and d["lines"] == n * k
              and abs(d["stock"] - want_stock) < 1e-6)
        text = (f"{d['purchases']} documents ({d['albaranes']} new numbers), {d['lines']} lines, "
                f"stock {d['stock']:+g} (want {want_stock:+g}) for {n} sent{answered}")
    else:
        ok = n == 1 and d["purchases"] == 1 and d["lines"] == k and d["products"] == k - k // 2
        text = (f"{d['purchases']} document, {d['lines']} lines, {d['products']} new products for "
                f"{k} rows")
    print(json.dumps({"check": text, "check_ok": ok}, ensure_ascii=False))


# ------------------------------------------------------------------------------------- report

def ms(us):
    return f"{us / 1000:.1f}" if us >= 1000 else f"{us / 1000:.2f}"


def listed(values, fmt=str):
    return ", ".join(fmt(v) for v in values)


def verdict(ok):
    return "met" if ok else "MISSED"


def load_records(path):
    with open(path) as f:
        return [json.loads(row) for row in f if row.strip()]


def others(rows):
    """CPUs busy / taken by other processes, % per run; * a run taken again after a disturbed one."""
    return listed([f"{r.get('busy', '?')}/{r.get('others', '?')}" + ("*" if "rerun_after_others" in r else "")
                   for r in rows])


def write_loads(out, recs, case, title, route, builds):
    """Rows of one kind of load: per connection count, per build, against the C loop of the same
    round."""
    rows = [r for r in recs if r["case"] == case]
    if not rows:
        return
    out += ["", f"### {title} ({route})", "",
            "| conns | who | rate /s: median (rounds) | × C loop: median (rounds) | p50 ms | p99 ms (rounds) "
            "| slowest ms (rounds) | errors | database check | targets ≥ 0.8× C / p99 ≤ 50 ms / slowest ≤ 500 ms "
            "| busy / others % (rounds) |",
            "|---|---|---|---|---|---|---|---|---|---|---|"]
    for conns in sorted({r["conns"] for r in rows}):
        at = [r for r in rows if r["conns"] == conns]
        loop = {r["round"]: r for r in at if r["who"] == "c"}
        for who in ("gate", "before", "c", "cfifo", "cfifo1"):
            mine = sorted((r for r in at if r["who"] == who), key=lambda r: r["round"])
            if not mine:
                continue
            rates = [round(r["rate"]) for r in mine]
            ratios = [r["rate"] / loop[r["round"]]["rate"] for r in mine if r["round"] in loop]
            p99s = [r["p99"] for r in mine]
            maxes = [r["max"] for r in mine]
            errors = sum(r["errors"] for r in mine)
            checks_ok = all(r["check_ok"] for r in mine)
            if who == "c":
                targets = "-"
                ratio_text = "1"
            else:
                m = statistics.median(ratios) if ratios else 0
                ratio_text = f"{m:.2f} ({listed(ratios, lambda v: f'{v:.2f}')})"
                targets = " / ".join(verdict(ok) for ok in (
                    m >= 0.8, max(p99s) <= 50_000, max(maxes) <= 500_000))
                if errors or not checks_ok:
                    targets += " (errors or check MISSED)"
                if who.startswith("cfifo"):
                    targets = f"({targets}: the C loop held to the same, for reference)"
            out.append(
                f"| {conns} | {builds[who]} | {statistics.median(rates):.0f} ({listed(rates)}) | {ratio_text} "
                f"| {ms(statistics.median(r['p50'] for r in mine))} | {ms(statistics.median(p99s))} "
                f"({listed(p99s, ms)}) | {ms(max(maxes))} ({listed(maxes, ms)}) | {errors} "
                f"| {verdict(checks_ok)}: {mine[-1]['check']} | {targets} | {others(mine)} |")


def cmd_report(a):
    recs = load_records(a.records)
    with open("/proc/cpuinfo") as f:
        model = next((r.split(":", 1)[1].strip() for r in f if r.startswith("model name")), "?")
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")
    label = a.before_label or "before the gate"
    builds = {"gate": f"service {a.built}", "before": f"{label}, {a.before}",
              "c": "C loop", "cfifo": "C loop, FIFO gate",
              "cfifo1": "C loop, FIFO gate, one connection"}
    before = f", {label} {a.before}" if a.before else ""
    out = ["", f"## writes {now} UTC ({os.cpu_count()} cores {model}, {mem:.0f} GiB; service built "
               f"from {a.built}{before}; {a.secs}s runs, {a.rounds} rounds; others {a.others}% "
               f"before/after; `{a.command}`)", "",
           "Embedded database, a fresh copy of the prepared shop (100,000 products, 200 purchases "
           "of 10 lines) and a fresh service for every run. C loop: bench/loops/desk_writes.c "
           "(cc -O2, libsqlite3 as the service links it) running the route's statements in the "
           "same transactions on a copy of the same file, one connection per thread, as many "
           "threads as client connections, WAL, busy timeout 30 s, no memory map (as the service). "
           "Rounds turn the order of the runs; a ratio is taken within a round and its median "
           "reported, the latency targets hold for the worst round. Database check: what the "
           "database shows afterwards against what was sent (wrk counts a request as it writes "
           "it; those in flight when it stops are served but not answered to it). "
           "busy / others %: the share of both CPUs busy during a run, and of it the share processes "
           "other than this benchmark took (the kernel's writeback threads, which flush what the "
           "runs write, count among the others; * marks a run taken again because others took more "
           "than 20 % of the first one); others in the heading: before and after all runs."]
    if a.note:
        out += ["", a.note]
    write_loads(out, recs, "receiving", "Receiving", "POST /purchaseDetails/updateEntrada, "
                "one autocommit UPDATE, random lines of the 2,000", builds)
    write_loads(out, recs, "stocktake", "Stock takes", "POST /inventory/updateProductAndInsertPurchase, "
                "one transaction, random products of the 100,000", builds)
    write_loads(out, recs, "returns", "Returns", "POST /returnGoods/submitReturnGoods, one "
                "transaction, 2 items (by ProductID and by BarCode)", builds)

    scans = [r for r in recs if r["case"] == "scans"]
    if scans:
        out += ["", "### Scans beside receiving (POST /articulo/scan, 16 connections, random codes; "
                "beside them 64 connections of updateEntrada)", "",
                "| round | scans alone: req/s, p50 / p99 / slowest ms | beside receiving: req/s, p50 / p99 / "
                "slowest ms | p99 beside / alone | scan errors | receivers: req/s, p50 / p99 / slowest ms, "
                "errors | database check | busy / others % alone, beside |", "|---|---|---|---|---|---|---|---|"]
        ratios = []
        for rnd in sorted({r["round"] for r in scans}):
            al = next(r for r in scans if r["round"] == rnd and r["who"] == "alone")
            be = next(r for r in scans if r["round"] == rnd and r["who"] == "beside")
            rv = be["receivers"]
            ratios.append(be["p99"] / al["p99"])
            out.append(
                f"| {rnd} | {al['rate']:.0f}, {ms(al['p50'])} / {ms(al['p99'])} / {ms(al['max'])} "
                f"| {be['rate']:.0f}, {ms(be['p50'])} / {ms(be['p99'])} / {ms(be['max'])} "
                f"| {ratios[-1]:.2f} | {al['errors'] + be['errors']} "
                f"| {rv['rps']:.0f}, {ms(rv['p50'])} / {ms(rv['p99'])} / {ms(rv['max'])}, "
                f"{rv['errors'] + rv['status_errors']} | {verdict(be['check_ok'])}: {be['check']} "
                f"| {others([al, be])} |")
        m = statistics.median(ratios)
        out += ["", f"- Scans' p99 beside 64 receiving connections / alone: median {m:.2f} "
                f"({listed(ratios, lambda v: f'{v:.2f}')}), target ≤ 2: {verdict(m <= 2)}."]

    reads = [r for r in recs if r["case"] == "reads"]
    if reads:
        out += ["", "### Reads (one client, one call after another)", "",
                "| route | rows (service / sqlite3) | answer bytes | service: calls/s, p50 / p99 / slowest ms "
                "| sqlite3 -json (a process per call): calls/s, p50 / p99 / slowest ms | service / sqlite3, "
                "p50 per call: median (rounds) | busy / others % (rounds) |", "|---|---|---|---|---|---|---|"]
        for item in ("purchase-all", "byOrderId"):
            mine = [r for r in reads if r["item"] == item]
            if not mine:
                continue
            g = [r for r in mine if r["who"] == "gate"]
            l = {r["round"]: r for r in mine if r["who"] == "sqlite3"}
            ratios = [r["p50"] / l[r["round"]]["p50"] for r in g if r["round"] in l]
            fig = lambda rs: (f"{statistics.median(r['rate'] for r in rs):.0f}, "  # noqa: E731
                              f"{ms(statistics.median(r['p50'] for r in rs))} / "
                              f"{ms(statistics.median(r['p99'] for r in rs))} / "
                              f"{ms(max(r['max'] for r in rs))}")
            route = ("GET /purchase/all (20,000 purchases, the newest 2,000)" if item == "purchase-all"
                     else "GET /purchaseDetails/byOrderId (a 200-line purchase)")
            out.append(f"| {route} | {g[0]['rows_service']} / {g[0]['rows_sqlite3']} | "
                       f"{g[0]['answer_bytes']} | {fig(g)} | {fig(list(l.values()))} | "
                       f"{statistics.median(ratios):.2f} ({listed(ratios, lambda v: f'{v:.2f}')}) "
                       f"| {others(sorted(mine, key=lambda r: (r['round'], r['who'])))} |")

    bulk = [r for r in recs if r["case"] == "bulk"]
    if bulk:
        out += ["", "### Bulk, one call after another (the service from one sequential Python client "
                "on a kept-alive connection; the C loop on one connection)", "",
                "| work | service s: median (rounds) | C loop s (rounds) | × C loop: median (rounds), target ≤ 3 "
                "| service per call p50 / p99 / slowest ms | peak RSS MiB (RssAnon), target < 150 "
                "| errors | database check | busy / others % (rounds) |", "|---|---|---|---|---|---|---|---|---|"]
        names = {"stocktake-1000": "1,000 stock takes", "returns-500x20": "500 returns of 20 items",
                 "import-1000": "import commit, 1,000 rows", "import-10000": "import commit, 10,000 rows"}
        for item, name in names.items():
            mine = [r for r in bulk if r["item"] == item]
            if not mine:
                continue
            g = sorted((r for r in mine if r["who"] == "gate"), key=lambda r: r["round"])
            c = {r["round"]: r for r in mine if r["who"] == "c"}
            ratios = [r["seconds"] / c[r["round"]]["seconds"] for r in g if r["round"] in c]
            m = statistics.median(ratios)
            rss = max(r["rss_peak"] for r in g)
            anon = max(r["rss_anon"] for r in g)
            errors = sum(r["errors"] for r in mine)
            ok = all(r["check_ok"] for r in mine)
            out.append(
                f"| {name} | {statistics.median(r['seconds'] for r in g):.2f} "
                f"({listed([r['seconds'] for r in g], lambda v: f'{v:.2f}')}) "
                f"| {listed([c[k]['seconds'] for k in sorted(c)], lambda v: f'{v:.2f}')} "
                f"| {m:.2f} ({listed(ratios, lambda v: f'{v:.2f}')}) {verdict(m <= 3)} "
                f"| {ms(statistics.median(r['p50'] for r in g))} / {ms(max(r['p99'] for r in g))} / "
                f"{ms(max(r['max'] for r in g))} | {rss} ({anon}) {verdict(rss < 150)} | {errors} "
                f"| {verdict(ok)}: {g[-1]['check']} | {others(sorted(mine, key=lambda r: (r['round'], r['who'])))} |")
    text = "\n".join(out) + "\n"
    print(text)
    with open(a.results, "a") as f:
        f.write(text)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("inputs")
    for name in ("plan", "ids", "codes", "rets"):
        s.add_argument(name)
    s = sub.add_parser("reads-db")
    s.add_argument("base"), s.add_argument("db")
    s.add_argument("--purchases", type=int, default=20000)
    s.add_argument("--lines", type=int, default=200)
    s = sub.add_parser("bodies")
    s.add_argument("kind", choices=("stocktake", "returns")), s.add_argument("input")
    s.add_argument("n", type=int), s.add_argument("out")
    s.add_argument("--items", type=int, default=1)
    s.add_argument("--seed", type=int, default=1)
    s = sub.add_parser("import")
    s.add_argument("db"), s.add_argument("rows", type=int)
    s.add_argument("json_out"), s.add_argument("tsv_out")
    s.add_argument("--seed", type=int, default=1)
    s = sub.add_parser("seq")
    s.add_argument("port", type=int), s.add_argument("path"), s.add_argument("bodies")
    s = sub.add_parser("state")
    s.add_argument("db")
    s = sub.add_parser("check")
    s.add_argument("kind", choices=("entrada", "stocktake", "returns", "import"))
    s.add_argument("before"), s.add_argument("after")
    s.add_argument("sent", type=int), s.add_argument("items", type=int)
    s.add_argument("--answered", type=int)
    s = sub.add_parser("report")
    s.add_argument("records"), s.add_argument("results")
    for name in ("command", "built", "before", "before-label", "others", "secs", "rounds", "note"):
        s.add_argument("--" + name, default="")
    a = p.parse_args()
    {"inputs": cmd_inputs, "reads-db": cmd_reads_db, "bodies": cmd_bodies, "import": cmd_import,
     "seq": cmd_seq, "state": cmd_state, "check": cmd_check, "report": cmd_report}[a.cmd](a)


if __name__ == "__main__":
    main()
