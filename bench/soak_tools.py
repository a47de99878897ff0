#!/usr/bin/env python3
"""The measuring side of bench/soak.sh, one subcommand per step:

  prepare   copy the seeded shop, add purchases with lines to receive against, write the wrk plan
  snapshot  every line's received quantity and every product's stock, as JSON
  sample    once a second: the service's RSS (anonymous, file, the database file's share) and
            CPU, the client's CPU, the machine's CPU
  verify    the mixed load's checks: statuses, connection errors, sums in the database, RSS
  lock      the database held by another process past the busy timeout
  idle      many idle connections held open while a scan is timed on a new one
  slow      a client sending its headers one byte a second
  diskfull  the process log's file system full
  report    print every check, append the figures to bench/RESULTS.md, exit 1 if one failed

Each check writes RUN/fig-<name>.json ({"ok": ..., "line": ..., figures...}) and prints its
PASS/FAIL line; report gathers them.
"""
import argparse
import collections
import datetime
import glob
import http.client
import json
import os
import random
import resource
import select
import shutil
import socket
import sqlite3
import statistics
import sys
import threading
import time

JSON_HEADERS = {"Content-Type": "application/json"}

# The answers of the routes the load sends, by message (the messages are fixed per route).
ROUTE_OF_MESSAGE = {
    "查询成功": "scan", "未找到商品": "scan",
    "Entrada 字段更新成功": "updateEntrada", "未找到指定的ID": "updateEntrada",
    "更新失败": "updateEntrada",
    "获取订单成功": "purchase", "订单不存在": "purchase", "订单ID格式错误": "purchase",
    "获取订单列表成功": "purchaseAll", "获取订单列表失败": "purchaseAll",
    "获取成功": "byOrderId", "获取失败": "byOrderId",
    "退货单创建成功": "submitReturnGoods", "开启事务失败": "submitReturnGoods",
    "创建退货明细失败": "submitReturnGoods", "更新商品库存失败": "submitReturnGoods",
    "创建退货订单失败": "submitReturnGoods", "提交事务失败": "submitReturnGoods",
}
# Each write route's answers when the database cannot be written (all status 500).
WRITE_FAILURES = {
    "updateEntrada": {"更新失败"},
    "submitReturnGoods": {"开启事务失败", "创建退货明细失败", "更新商品库存失败", "创建退货订单失败",
                          "提交事务失败"},
}


def raise_nofile():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def record(run, name, ok, line, **figures):
    print(("PASS" if ok else "FAIL") + f" {name}: {line}", flush=True)
    with open(os.path.join(run, f"fig-{name}.json"), "w") as f:
        json.dump({"ok": ok, "line": line, **figures}, f, ensure_ascii=False, indent=1)
    return ok


def message_of(body):
    try:
        return json.loads(body).get("message", "")
    except (ValueError, AttributeError):
        return body[:80].decode("utf-8", "replace") if isinstance(body, bytes) else str(body)


def call(port, method, path, body=None, timeout=60.0):
    """One request on a new connection: (status or None, message or error, seconds)."""
    t0 = time.monotonic()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, path, body=body.encode() if body else None,
                     headers=JSON_HEADERS if body else {})
        r = conn.getresponse()
        data = r.read()
        return r.status, message_of(data), time.monotonic() - t0
    except Exception as e:  # a refused, reset or timed-out request is a figure, not a crash
        return None, f"{type(e).__name__}: {e}", time.monotonic() - t0
    finally:
        conn.close()


def scan_body(code):
    return json.dumps({"usercode": code})


def entrada_body(line_id, amount):
    return json.dumps({"id": str(line_id), "entrada": amount})


def return_body(product_id, amount=-1):
    return json.dumps({"empresaId": "3", "articuloList": [
        {"amount": amount, "nombre": "", "precio": 1.5, "type": 0, "value": str(product_id)}]})


def db_value(db, sql, params=()):
    con = sqlite3.connect(db, timeout=60)
    try:
        return con.execute(sql, params).fetchone()[0]
    finally:
        con.close()


# ---------------------------------------------------------------------------------------- prepare

def cmd_prepare(a):
    """Copies the seeded shop and adds `purchases` open purchases of `lines` lines each (Cash set,
    so /purchase/all lists them; half the lines partly received already), then writes the plan:
    every product code, every new line, every new purchase, and `returns` products to return."""
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(a.db + suffix):
            os.remove(a.db + suffix)
    shutil.copy(a.base, a.db)
    rng = random.Random(20261215)
    con = sqlite3.connect(a.db)
    con.row_factory = sqlite3.Row
    products = con.execute("SELECT MAX(ProductID) FROM Products").fetchone()[0]
    header = dict(con.execute("SELECT * FROM Purchase WHERE OrderID = 1").fetchone())
    line = dict(con.execute("SELECT * FROM [Purchase Details] WHERE ID = 1").fetchone())
    del header["OrderID"], line["ID"]
    albaran = con.execute("SELECT MAX(AlbaranID) FROM Purchase").fetchone()[0]
    columns = lambda row: ", ".join(f"[{c}]" for c in row)  # noqa: E731
    marks = lambda row: ", ".join("?" for _ in row)  # noqa: E731
    plan_purchases, plan_lines = [], []
    for k in range(a.purchases):
        albaran += 1
        header.update(AlbaranID=albaran, SupplierID=1 + k % 6, Cash=0.0, SubTotal=0.0,
                      Remark="", Bloqueado=None)
        cur = con.execute(f"INSERT INTO Purchase ({columns(header)}) VALUES ({marks(header)})",
                          list(header.values()))
        order = cur.lastrowid
        total = 0.0
        for i, pid in enumerate(rng.sample(range(1, products + 1), a.lines)):
            p = con.execute("SELECT * FROM Products WHERE ProductID = ?", (pid,)).fetchone()
            qty = float(6 + 6 * (i % 4))
            line.update(OrderID=order, ProductID=pid, UserCode=p["UserCode"], BarCode=p["BarCode"],
                        ProductName=p["ProductName"], Quantity=qty, Tax=p["Tax"],
                        UnitPrice=p["PricePurchase"], PriceSale=p["UnitPrice"],
                        Entrada=qty / 2 if i % 2 else None)
            cur = con.execute(
                f"INSERT INTO [Purchase Details] ({columns(line)}) VALUES ({marks(line)})",
                list(line.values()))
            plan_lines.append(cur.lastrowid)
            total += qty * p["PricePurchase"]
        total = round(total, 2)
        con.execute("UPDATE Purchase SET SubTotal = ?, Cash = ? WHERE OrderID = ?",
                    (total, total, order))
        plan_purchases.append((order, albaran))
    returned = rng.sample(range(1, products + 1), a.returns)
    barcodes = dict(con.execute(
        f"SELECT ProductID, BarCode FROM Products WHERE ProductID IN ({','.join('?' * len(returned))})",
        returned).fetchall())
    con.commit()
    con.close()
    with open(a.plan, "w") as out:
        with open(a.codes) as codes:
            for code in codes:
                if code.strip():
                    out.write(f"code {code.strip()}\n")
        out.writelines(f"line {i}\n" for i in plan_lines)
        out.writelines(f"purchase {o} {al}\n" for o, al in plan_purchases)
        out.writelines(f"ret {p} {barcodes[p]}\n" for p in returned)
    print(f"prepared {a.db}: {a.purchases} purchases, {len(plan_lines)} lines, "
          f"{len(returned)} return products")


# --------------------------------------------------------------------------------------- snapshot

def snapshot(db):
    con = sqlite3.connect(db, timeout=60)
    try:
        return {
            "entrada": {str(i): e for i, e in con.execute("SELECT ID, Entrada FROM [Purchase Details]")},
            "stock": {str(i): s for i, s in con.execute("SELECT ProductID, UnitsInStock FROM Products")},
            "returns": con.execute(
                "SELECT COUNT(*) FROM Purchase WHERE Status = '已结账' AND SubTotal <= 0").fetchone()[0],
            "purchases": con.execute("SELECT COUNT(*) FROM Purchase").fetchone()[0],
            "lines": con.execute("SELECT COUNT(*) FROM [Purchase Details]").fetchone()[0],
        }
    finally:
        con.close()


def cmd_snapshot(a):
    with open(a.out, "w") as f:
        json.dump(snapshot(a.db), f)


# ----------------------------------------------------------------------------------------- sample

def proc_ticks(pid):
    """utime + stime of a process (all its threads), in clock ticks; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError):
        return None


def machine_ticks():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:9]]
    user, nice, system, idle, iowait, irq, softirq, steal = v
    busy = user + nice + system + irq + softirq + steal
    return busy, busy + idle + iowait


def all_process_ticks():
    out = {}
    for path in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(path) as f:
                text = f.read()
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            out[int(path.split("/")[2])] = (name, int(fields[11]) + int(fields[12]))
        except (OSError, ValueError, IndexError):
            pass
    return out


def vm(pid):
    got = {}
    with open(f"/proc/{pid}/status") as f:
        for row in f:
            k, _, v = row.partition(":")
            if k in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "Threads"):
                got[k] = int(v.split()[0])
    return got


def mapped_kib(pid, prefix):
    """Resident KiB of the service's mappings of the files whose path starts with `prefix` (the
    database and its -shm index), from /proc/PID/smaps."""
    total, mine = 0, False
    with open(f"/proc/{pid}/smaps") as f:
        for row in f:
            first = row.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):  # a mapping's header line
                parts = row.split(None, 5)
                mine = len(parts) == 6 and parts[5].strip().startswith(prefix)
            elif mine and first == "Rss:":
                total += int(row.split()[1])
    return total


def cmd_sample(a):
    """Samples until the client process ends: t, VmRSS KiB, VmHWM KiB, service ticks, client
    ticks, machine busy ticks, machine total ticks, RssAnon KiB, RssFile KiB, KiB of the database
    file (--db, with its -shm) mapped. Every 5 s it also reads every
    process's CPU ticks, so that processes which start and end during the run are counted; the
    names that used the most (other than the service, the client and this sampler) go to
    OUT.others.json."""
    t0 = time.monotonic()
    mine = {a.pid, a.client, os.getpid()}
    seen = all_process_ticks()
    used = collections.Counter()  # process name -> ticks used during the run

    def account():
        nonlocal seen
        now = all_process_ticks()
        for pid, (name, ticks) in now.items():
            if pid in mine:
                continue
            old = seen.get(pid)
            used[name] += ticks - (old[1] if old and old[0] == name else 0)
        seen = now

    with open(a.out, "w") as out:
        n = 0
        while proc_ticks(a.client) is not None:
            try:
                m = vm(a.pid)
                db = mapped_kib(a.pid, os.path.abspath(a.db)) if a.db else 0
            except OSError:
                break
            busy, total = machine_ticks()
            out.write(f"{time.monotonic() - t0:.2f}\t{m['VmRSS']}\t{m['VmHWM']}\t"
                      f"{proc_ticks(a.pid)}\t{proc_ticks(a.client)}\t{busy}\t{total}\t"
                      f"{m['RssAnon']}\t{m['RssFile']}\t{db}\n")
            out.flush()
            n += 1
            if n % 5 == 0:
                account()
            time.sleep(1)
    account()
    with open(a.out + ".others.json", "w") as f:
        json.dump([{"name": n, "ticks": t} for n, t in used.most_common(5) if t > 0], f)


# ----------------------------------------------------------------------------------------- verify

def read_wrk(path):
    w = {"sent": {}, "answers": [], "entrada": {}, "stock": {}, "kinds": {}}
    with open(path) as f:
        for row in f:
            k, *v = row.rstrip("\n").split("\t")
            if k == "summary":
                w["requests"], w["duration_us"], w["bytes"] = map(int, v)
            elif k == "errors":
                w["errors"] = dict(zip(("connect", "read", "write", "timeout", "status"), map(int, v)))
            elif k == "latency":
                w["p50"], w["p99"], w["p999"], w["max"] = map(int, v[:4])
                w["mean"] = float(v[4])
            elif k == "sent":
                w["sent"][v[0]] = int(v[1])
            elif k == "answer":
                w["answers"].append((int(v[0]), v[1], int(v[2])))
            elif k in ("entrada", "stock"):
                w[k][v[0]] = float(v[1])
            elif k == "kind":
                w["kinds"][v[0]] = dict(zip(("count", "p50", "p99", "max"), map(int, v[1:5])))
    return w


def read_samples(path):
    rows = []
    with open(path) as f:
        for row in f:
            t, *rest = row.split("\t")
            rows.append((float(t), *map(int, rest)))
    return rows


def compare(before, after, sent):
    """Rows whose change differs from what was sent: [(key, before, after, sent)]."""
    bad = []
    for key, new in after.items():
        old = before.get(key)
        change = (new or 0.0) - (old or 0.0)
        want = sent.get(key, 0.0)
        if abs(change - want) > 1e-6:
            bad.append((key, old, new, want))
    missing = [k for k in sent if k not in after]
    return bad, missing


def cmd_verify(a):
    w = read_wrk(a.wrk)
    before = json.load(open(a.before))
    after = snapshot(a.db)
    samples = read_samples(a.samples)
    others_top = json.load(open(a.samples + ".others.json"))
    secs = w["duration_us"] / 1e6
    results = []

    # Statuses, per route by the answer's message.
    per_route = collections.defaultdict(collections.Counter)
    for status, message, n in w["answers"]:
        per_route[ROUTE_OF_MESSAGE.get(message, "other")][status] += n
    fivexx = sum(n for s, _, n in w["answers"] if s >= 500)
    non200 = sum(n for s, _, n in w["answers"] if s != 200)
    answered = sum(n for _, _, n in w["answers"])
    routes = {r: dict(sorted(c.items())) for r, c in sorted(per_route.items())}
    results.append(record(
        a.run, "soak-5xx", fivexx == 0,
        f"{fivexx} answers 5xx, {non200} not 200 of {answered} "
        f"({answered / secs:.0f} req/s over {secs:.0f} s); per route {json.dumps(routes)}",
        fivexx=fivexx, non200=non200, answered=answered, routes=routes, sent=w["sent"],
        rps=round(answered / secs), p50=w["p50"], p99=w["p99"], p999=w["p999"], max=w["max"],
        seconds=round(secs)))
    e = w["errors"]
    conn_errors = e["connect"] + e["read"] + e["write"] + e["timeout"]
    results.append(record(a.run, "soak-connections", conn_errors == 0,
                          f"{conn_errors} connection errors (connect {e['connect']}, read "
                          f"{e['read']}, write {e['write']}, timeout {e['timeout']})",
                          errors=e))

    # The database against what was sent. A request wrk wrote before it stopped was still served
    # (the service finishes what it has read before it stops), so the sums must be exact.
    bad_e, miss_e = compare(before["entrada"], after["entrada"], w["entrada"])
    bad_s, miss_s = compare(before["stock"], after["stock"], w["stock"])
    sent_entrada = sum(w["entrada"].values())
    got_entrada = sum((after["entrada"].get(k) or 0) - (before["entrada"].get(k) or 0)
                      for k in after["entrada"])
    sent_stock = sum(w["stock"].values())
    got_stock = sum((after["stock"].get(k) or 0) - (before["stock"].get(k) or 0)
                    for k in after["stock"])
    new_returns = after["returns"] - before["returns"]
    returns_ok = per_route["submitReturnGoods"].get(200, 0)
    sums_ok = not (bad_e or miss_e or bad_s or miss_s) and new_returns == w["sent"].get(
        "submitReturnGoods", 0)
    detail = ""
    if bad_e or bad_s:
        detail = f"; first differences (key, before, after, sent): lines {bad_e[:3]} products {bad_s[:3]}"
    results.append(record(
        a.run, "soak-sums", sums_ok,
        f"received quantities: {sent_entrada:g} sent over {len(w['entrada'])} lines, "
        f"{got_entrada:g} in the database, {len(bad_e)} lines differ; stock: {sent_stock:g} "
        f"returned over {len(w['stock'])} products, {got_stock:g} in the database, {len(bad_s)} "
        f"products differ; {new_returns} return documents for "
        f"{w['sent'].get('submitReturnGoods', 0)} sent ({returns_ok} answered 200){detail}",
        sent_entrada=sent_entrada, got_entrada=got_entrada, lines_differ=len(bad_e),
        sent_stock=sent_stock, got_stock=got_stock, products_differ=len(bad_s),
        new_returns=new_returns, lines_before=before["lines"], lines_after=after["lines"]))

    # RSS after a warm-up: the peak of minute 2 against the peak of minute 5 (the second and the
    # fifth fifth of a shorter run). The first minutes fill the service's kept arenas and map the
    # database pages the scans touch; what counts is growth after them. The service's own memory
    # (RssAnon) and the mapped files (RssFile, of it the database file) are given apart.
    # The sampler starts with wrk, whose threads first read the plan (seconds with 128 of them);
    # the load is the last `secs` seconds of the samples.
    total_t = samples[-1][0]
    start = max(0.0, total_t - secs)
    fifth = (total_t - start) / 5
    early = [s for s in samples if start + fifth <= s[0] < start + 2 * fifth]
    late = [s for s in samples if s[0] >= start + 4 * fifth]
    peak = lambda rows, col: max((s[col] for s in rows if len(s) > col), default=0)  # noqa: E731
    first, last = peak(early, 1), peak(late, 1)
    hwm = samples[-1][2]
    growth = last / first - 1 if first else 0.0
    mib = lambda kib: round(kib / 1024, 1)  # noqa: E731
    parts = {name: (mib(peak(early, col)), mib(peak(late, col)))
             for name, col in (("anon", 7), ("file", 8), ("db", 9))}
    grow = lambda a_b: (a_b[1] / a_b[0] - 1) * 100 if a_b[0] else 0.0  # noqa: E731
    results.append(record(
        a.run, "soak-rss", growth <= 0.10,
        f"peak RSS {mib(first)} MiB in minute 2 ({fifth:.0f}-{2 * fifth:.0f} s of the load), "
        f"{mib(last)} MiB in minute 5 ({4 * fifth:.0f}-{total_t - start:.0f} s): "
        f"{growth * 100:+.1f}% (limit +10%); of it "
        f"RssAnon {parts['anon'][0]} -> {parts['anon'][1]} MiB ({grow(parts['anon']):+.1f}%), RssFile "
        f"{parts['file'][0]} -> {parts['file'][1]} MiB ({grow(parts['file']):+.1f}%), the database "
        f"file mapped {parts['db'][0]} -> {parts['db'][1]} MiB; VmHWM {mib(hwm)} MiB; RssAnon "
        f"{mib(samples[0][7])} MiB at the start, {mib(samples[-1][7])} MiB at the end",
        rss_first_mib=mib(first), rss_last_mib=mib(last), growth_pct=round(growth * 100, 1),
        hwm_mib=mib(hwm), window_s=round(fifth), anon_mib=parts["anon"], file_mib=parts["file"],
        db_mib=parts["db"], anon_growth_pct=round(grow(parts["anon"]), 1),
        file_growth_pct=round(grow(parts["file"]), 1)))

    # Latency per kind of request (with one connection per wrk thread).
    if w["kinds"]:
        with open(os.path.join(a.run, "fig-kinds.json"), "w") as f:
            json.dump(w["kinds"], f)
        print("latency per kind: " + "; ".join(
            f"{k} {v['count']} answers p50 {v['p50'] / 1000:.1f} ms p99 {v['p99'] / 1000:.1f} ms "
            f"max {v['max'] / 1000:.1f} ms" for k, v in sorted(w["kinds"].items())))

    # CPU shares over the run: the service, the load generator, everything else.
    s0, s1 = next((s for s in samples if s[0] >= start), samples[0]), samples[-1]
    total = s1[6] - s0[6]
    share = lambda ticks: 100.0 * ticks / total if total else 0.0  # noqa: E731
    cpu = {"busy": share(s1[5] - s0[5]), "service": share(s1[3] - s0[3]),
           "wrk": share(s1[4] - s0[4])}
    cpu["others"] = max(0.0, cpu["busy"] - cpu["service"] - cpu["wrk"])
    ticks_total = total / os.cpu_count() if total else 1
    top = [f"{o['name']} {100.0 * o['ticks'] / ticks_total:.0f}% of one core" for o in others_top[:3]]
    with open(os.path.join(a.run, "fig-cpu.json"), "w") as f:
        json.dump({k: round(v, 1) for k, v in cpu.items()} | {"top_others": top}, f,
                  ensure_ascii=False)
    print(f"CPU of both cores: busy {cpu['busy']:.0f}%, service {cpu['service']:.0f}%, wrk "
          f"{cpu['wrk']:.0f}%, other processes {cpu['others']:.0f}% ({', '.join(top) or 'none'})")
    sys.exit(0 if all(results) else 1)


# ------------------------------------------------------------------------------------------- lock

def hold_lock(db, seconds, ready, failed):
    """Another process's exclusive transaction on the file, held `seconds`."""
    try:
        con = sqlite3.connect(db, timeout=10, isolation_level=None)
        con.execute("BEGIN EXCLUSIVE")
    except sqlite3.Error as e:
        failed.append(str(e))
        ready.set()
        return
    ready.set()
    time.sleep(seconds)
    con.execute("ROLLBACK")
    con.close()


def concurrently(port, calls, timeout):
    """Runs (label, method, path, body) calls at once; returns [(label, status, message, s)]."""
    out = [None] * len(calls)

    def one(i, label, method, path, body):
        out[i] = (label, *call(port, method, path, body, timeout))

    threads = [threading.Thread(target=one, args=(i, *c)) for i, c in enumerate(calls)]
    for t in threads:
        t.start()
        time.sleep(0.02)  # in this order at the service
    for t in threads:
        t.join()
    return out


def cmd_lock(a):
    busy = a.busy_ms / 1000.0
    hold = busy + a.extra
    hang = busy + 10.0  # an affected request still unanswered by then hangs
    line, product = a.line, a.product
    entrada0 = db_value(a.db, "SELECT COALESCE(Entrada, 0) FROM [Purchase Details] WHERE ID = ?", (line,))
    stock0 = db_value(a.db, "SELECT UnitsInStock FROM Products WHERE ProductID = ?", (product,))

    ready, failed = threading.Event(), []
    holder = threading.Thread(target=hold_lock, args=(a.db, hold, ready, failed))
    t_lock = time.monotonic()
    holder.start()
    ready.wait()
    if failed:
        return record(a.run, "fault-db-locked", False, f"could not lock the database: {failed[0]}")
    upd = ("updateEntrada", "POST", "/purchaseDetails/updateEntrada", entrada_body(line, "1"))
    ret = ("submitReturnGoods", "POST", "/returnGoods/submitReturnGoods", return_body(product))
    reads = [("scan", "POST", "/articulo/scan", scan_body(a.code)),
             ("purchase", "GET", f"/purchase/{a.albaran}", None)]
    # Fewer writes than the service has workers, so each one meets the lock itself.
    during = concurrently(a.port, [upd, upd, upd, ret, ret] + reads, timeout=hold + 30)
    holder.join()
    released = time.monotonic() - t_lock
    upd2 = ("updateEntrada", "POST", "/purchaseDetails/updateEntrada", entrada_body(line, "2"))
    after = concurrently(a.port, [upd2, ret] + reads, timeout=10)
    entrada1 = db_value(a.db, "SELECT COALESCE(Entrada, 0) FROM [Purchase Details] WHERE ID = ?", (line,))
    stock1 = db_value(a.db, "SELECT UnitsInStock FROM Products WHERE ProductID = ?", (product,))

    problems = []
    for label, status, message, secs in during:
        if label in WRITE_FAILURES:
            if status != 500 or message not in WRITE_FAILURES[label]:
                problems.append(f"{label} answered {status} {message!r} under the lock")
            elif secs > hang:
                problems.append(f"{label} took {secs:.1f} s")
        elif status != 200:
            problems.append(f"{label} (a read) answered {status} {message!r} under the lock")
    for label, status, message, secs in after:
        if status != 200:
            problems.append(f"{label} after the lock answered {status} {message!r}")
    if abs((entrada1 - entrada0) - 2) > 1e-9:
        problems.append(f"line {line} received {entrada1 - entrada0:g}, want 2 (only the request after the lock)")
    if abs((stock1 - stock0) + 1) > 1e-9:
        problems.append(f"product {product} stock changed {stock1 - stock0:g}, want -1")
    fmt = lambda rows: ", ".join(f"{l} {s} {m} {t:.1f}s" for l, s, m, t in rows)  # noqa: E731
    writes = [r for r in during if r[0] in WRITE_FAILURES]
    line_text = (f"lock held {released:.1f} s (busy timeout {busy:.0f} s); under it: {fmt(during)}; "
                 f"after it: {fmt(after)}")
    if problems:
        line_text += "; PROBLEMS: " + "; ".join(problems)
    record(a.run, "fault-db-locked", not problems, line_text,
           busy_s=busy, held_s=round(released, 1),
           write_seconds=[round(r[3], 1) for r in writes],
           write_answers=sorted({f"{r[1]} {r[2]}" for r in writes}),
           read_seconds=[round(r[3], 2) for r in during if r[0] not in WRITE_FAILURES],
           after_seconds=[round(r[3], 2) for r in after])

    # More blocked writes than workers: how long does a scan arriving behind them wait?
    ready, failed = threading.Event(), []
    holder = threading.Thread(target=hold_lock, args=(a.db, hold, ready, failed))
    holder.start()
    ready.wait()
    res = concurrently(a.port, [upd] * a.writers + reads[:1], timeout=2 * hold + 30)
    holder.join()
    scan = res[-1]
    record(a.run, "fault-db-locked-behind-writers", scan[1] == 200 and scan[3] <= 1.0,
           f"a scan sent behind {a.writers} updateEntrada blocked by the lock answered {scan[1]} "
           f"after {scan[3]:.1f} s; the writes answered "
           f"{dict(collections.Counter(f'{r[1]} {r[2]}' for r in res[:-1]))} after "
           f"{min(r[3] for r in res[:-1]):.1f}-{max(r[3] for r in res[:-1]):.1f} s",
           scan_status=scan[1], scan_seconds=round(scan[3], 1), writers=a.writers)


# ------------------------------------------------------------------------------------------- idle

def timed_scan(port, code):
    status, message, secs = call(port, "POST", "/articulo/scan", scan_body(code), timeout=10)
    return status, secs


def cmd_idle(a):
    raise_nofile()
    base = [timed_scan(a.port, a.code) for _ in range(5)]
    socks, refused = [], []
    t0 = time.monotonic()
    for _ in range(a.count):
        try:
            socks.append(socket.create_connection(("127.0.0.1", a.port), timeout=10))
        except OSError as e:
            refused.append(str(e))
            if len(refused) > 20:
                break
    opened = time.monotonic() - t0
    time.sleep(2)
    held = vm(a.pid)
    during = []
    for _ in range(a.scans):
        during.append(timed_scan(a.port, a.code))
        time.sleep(0.2)
    # The idle connections must still be open: none readable (a readable idle socket was closed).
    poller = select.poll()
    for s in socks:
        poller.register(s, select.POLLIN)
    closed = len(poller.poll(0))
    for s in socks:
        s.close()
    worst = max(secs for _, secs in during)
    statuses = collections.Counter(s for s, _ in during)
    ok = len(socks) == a.count and closed == 0 and statuses == {200: a.scans} and worst <= 0.1
    record(a.run, "fault-idle-connections", ok,
           f"{len(socks)} of {a.count} idle connections opened in {opened:.1f} s ({len(refused)} "
           f"refused), {closed} of them closed by the service meanwhile; scans on a new connection: "
           f"{', '.join(f'{s * 1000:.1f}' for _, s in during)} ms (max {worst * 1000:.1f} ms, limit "
           f"100 ms; before the idle connections {statistics.median(s for _, s in base) * 1000:.1f} "
           f"ms), statuses {dict(statuses)}; service RSS {held['VmRSS'] / 1024:.1f} MiB, "
           f"{held['Threads']} threads with them open",
           opened=len(socks), closed=closed, scan_ms=[round(s * 1000, 1) for _, s in during],
           max_ms=round(worst * 1000, 1),
           base_ms=round(statistics.median(s for _, s in base) * 1000, 1),
           rss_mib=round(held["VmRSS"] / 1024, 1), threads=held["Threads"])


# ------------------------------------------------------------------------------------------- slow

def cmd_slow(a):
    """Sends a request line, then header bytes one a second, until the service closes the
    connection or `wait` seconds pass."""
    s = socket.create_connection(("127.0.0.1", a.port), timeout=10)
    t0 = time.monotonic()
    header = b"POST /articulo/scan HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 100000
    cut, answer, sent = None, b"", 0
    while time.monotonic() - t0 < a.wait:
        try:
            s.send(header[sent:sent + 1])
            sent += 1
        except OSError:
            cut = time.monotonic() - t0
            break
        readable, _, _ = select.select([s], [], [], 1.0)
        if readable:
            try:
                chunk = s.recv(4096)
            except OSError:
                chunk = b""
            if not chunk:
                cut = time.monotonic() - t0
                break
            answer += chunk
    s.close()
    first = answer.split(b"\r\n", 1)[0].decode("latin-1")
    if cut is None:
        line = f"not cut off within {a.wait} s ({sent} bytes sent one a second)"
    else:
        line = (f"cut off after {cut:.0f} s ({sent} bytes sent one a second), "
                f"answer {first or 'none'} (limit {a.limit} s)")
    record(a.run, "fault-slow-headers", cut is not None and cut <= a.limit, line,
           cut_s=None if cut is None else round(cut, 1), bytes=sent, limit_s=a.limit,
           waited_s=a.wait, answer=first)


# --------------------------------------------------------------------------------------- diskfull

def load(port, codes, requests, threads=4):
    """Scans (keep-alive, `threads` connections); returns (Counter of statuses, latencies)."""
    statuses, lat, lock = collections.Counter(), [], threading.Lock()

    def worker(n):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        mine, times = collections.Counter(), []
        for _ in range(n):
            t0 = time.monotonic()
            try:
                conn.request("POST", "/articulo/scan", body=scan_body(random.choice(codes)).encode(),
                             headers=JSON_HEADERS)
                r = conn.getresponse()
                r.read()
                mine[r.status] += 1
            except Exception as e:
                mine[type(e).__name__] += 1
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            times.append(time.monotonic() - t0)
        conn.close()
        with lock:
            statuses.update(mine)
            lat.extend(times)

    ts = [threading.Thread(target=worker, args=(requests // threads,)) for _ in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return statuses, lat


def cmd_diskfull(a):
    codes = [c.strip() for c in open(a.codes) if c.strip()][:5000]
    folder = os.path.dirname(os.path.abspath(a.log))
    err_start = os.path.getsize(a.stderr)
    statuses, lat = collections.Counter(), []
    sent_until_full = 0
    while os.statvfs(folder).f_bavail > 0 and sent_until_full < 50000:
        st, l = load(a.port, codes, 400)
        statuses.update(st)
        lat += l
        sent_until_full += 400
        time.sleep(0.1)  # let the log's flusher write
    full = os.statvfs(folder).f_bavail == 0
    size_full = os.path.getsize(a.log)
    st, lat_full = load(a.port, codes, a.requests)
    statuses.update(st)
    time.sleep(1)
    grew = os.path.getsize(a.log) - size_full
    with open(a.stderr, "rb") as f:
        f.seek(err_start)
        said = [x for x in f.read().decode("utf-8", "replace").splitlines() if x.strip()]
    # Space back: does the log go on?
    os.truncate(a.log, 0)
    load(a.port, codes, 100)
    time.sleep(0.5)
    resumed = os.path.getsize(a.log)
    answered = statuses.get(200, 0)
    total = sent_until_full + a.requests // 4 * 4
    lat_full.sort()
    ok = full and answered == total and len(said) == 1
    record(a.run, "fault-log-disk-full", ok,
           f"log file system {'full' if full else 'NOT full'} after {sent_until_full} requests; "
           f"{answered} of {total} requests answered 200 ({dict(statuses)}), with the disk full "
           f"p50 {lat_full[len(lat_full) // 2] * 1000:.1f} ms p99 "
           f"{lat_full[int(len(lat_full) * 0.99)] * 1000:.1f} ms; standard error said "
           f"{len(said)} line(s) meanwhile{': ' + repr(said[:3]) if said else ''}; after the log "
           f"was emptied it grew {'again' if resumed else 'no more'} ({resumed} bytes)",
           full=full, answered=answered, total=total, stderr_lines=said[:5],
           grew_while_full=grew, resumed_bytes=resumed)


# ----------------------------------------------------------------------------------------- report

def cmd_report(a):
    figs = {}
    for path in sorted(glob.glob(os.path.join(a.run, "fig-*.json"))):
        figs[os.path.basename(path)[4:-5]] = json.load(open(path))
    checks = {k: v for k, v in figs.items() if "ok" in v}
    for name, f in checks.items():
        print(("PASS" if f["ok"] else "FAIL") + f" {name}: {f['line']}")
    cpu = figs.get("cpu", {})
    soak = figs.get("soak-5xx", {})
    with open("/proc/cpuinfo") as f:
        model = next((r.split(":", 1)[1].strip() for r in f if r.startswith("model name")), "?")
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")
    mark = lambda name: ("met" if checks[name]["ok"] else "MISSED") if name in checks else "not run"  # noqa: E731
    lines = [
        "",
        f"## soak {now} UTC ({os.cpu_count()} cores {model}, {mem:.0f} GiB; {a.products} products, "
        f"{a.conns} connections, {soak.get('seconds', '?')}s mixed load, service built from "
        f"{a.built}, `{a.command}`)",
        "",
        "Mixed load on the embedded database (wrk, requests picked per call: scans 70%, "
        "updateEntrada 20%, purchase and line reads 8%, return submissions 2%), then the faults. "
        f"CPU over the load, share of both cores: service {cpu.get('service', '?')}%, wrk "
        f"{cpu.get('wrk', '?')}%, other processes {cpu.get('others', '?')}%"
        + (f" ({', '.join(cpu['top_others'])})" if cpu.get("top_others") else "") + ".",
        "",
        "| req/s | p50 / p99 / max µs | answers | 5xx | not 200 | connection errors | sums in the database | RSS minute 2 / minute 5 MiB | VmHWM MiB |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    if soak:
        sums, rss, conn = figs["soak-sums"], figs["soak-rss"], figs["soak-connections"]
        e = conn["errors"]
        lines.append(
            f"| {soak['rps']} | {soak['p50']} / {soak['p99']} / {soak['max']} | {soak['answered']} "
            f"| {soak['fivexx']} {mark('soak-5xx')} | {soak['non200']} "
            f"| {e['connect'] + e['read'] + e['write'] + e['timeout']} {mark('soak-connections')} "
            f"| received {sums['got_entrada']:g} of {sums['sent_entrada']:g} sent, stock "
            f"{sums['got_stock']:g} of {sums['sent_stock']:g}, {sums['new_returns']} returns: "
            f"{mark('soak-sums')} | {rss['rss_first_mib']} / {rss['rss_last_mib']} "
            f"({rss['growth_pct']:+}%) {mark('soak-rss')} | {rss['hwm_mib']} |")
        lines += ["", f"RSS after the warm-up, peaks of minute 2 / minute 5 (MiB): all "
                  f"{rss['rss_first_mib']} / {rss['rss_last_mib']} ({rss['growth_pct']:+}%); "
                  f"anonymous (RssAnon) {rss['anon_mib'][0]} / {rss['anon_mib'][1]} "
                  f"({rss['anon_growth_pct']:+}%); mapped files (RssFile) {rss['file_mib'][0]} / "
                  f"{rss['file_mib'][1]} ({rss['file_growth_pct']:+}%), of them the database file "
                  f"{rss['db_mib'][0]} / {rss['db_mib'][1]}."]
        kinds = figs.get("kinds", {})
        if kinds:
            groups = [("scans", ["scan"]), ("receiving", ["updateEntrada"]),
                      ("reads: one purchase", ["purchase"]), ("reads: all purchases", ["purchaseAll"]),
                      ("reads: a purchase's lines", ["byOrderId"]), ("returns", ["submitReturnGoods"])]
            lines += ["", "Latency per kind of request (each wrk thread one connection, so an answer is "
                      "timed against its own request; 1% buckets):", "",
                      "| kind | answers | p50 ms | p99 ms | slowest ms |", "|---|---|---|---|---|"]
            for name, keys in groups:
                for k in keys:
                    if k in kinds:
                        v = kinds[k]
                        lines.append(f"| {name} | {v['count']} | {v['p50'] / 1000:.2f} | "
                                     f"{v['p99'] / 1000:.1f} | {v['max'] / 1000:.1f} |")
        lines += ["", "Answers per route (status × count): " + "; ".join(
            f"{r} " + ", ".join(f"{s} × {n}" for s, n in c.items()) for r, c in soak["routes"].items())
            + f"; requests sent per kind: {', '.join(f'{k} {n}' for k, n in sorted(soak['sent'].items()))}."]
    lines += ["", "| fault | result | figures |", "|---|---|---|"]
    for name in ("fault-log-disk-full", "fault-db-locked", "fault-db-locked-behind-writers",
                 "fault-idle-connections", "fault-slow-headers"):
        if name in checks:
            lines.append(f"| {name[6:]} | {mark(name)} | {checks[name]['line'].replace('|', '/')} |")
    if a.note:
        lines += ["", a.note]
    with open(a.results, "a") as f:
        f.write("\n".join(lines) + "\n")
    failed = [k for k, v in checks.items() if not v["ok"]]
    print(f"{len(checks) - len(failed)} of {len(checks)} checks passed"
          + (f"; failed: {', '.join(failed)}" if failed else ""))
    sys.exit(1 if failed else 0)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("prepare")
    s.add_argument("base"), s.add_argument("db"), s.add_argument("codes"), s.add_argument("plan")
    s.add_argument("--purchases", type=int, default=200)
    s.add_argument("--lines", type=int, default=10)
    s.add_argument("--returns", type=int, default=300)
    s = sub.add_parser("snapshot")
    s.add_argument("db"), s.add_argument("out")
    s = sub.add_parser("sample")
    s.add_argument("pid", type=int), s.add_argument("client", type=int), s.add_argument("out")
    s.add_argument("--db", help="the database file, whose mapped pages are counted apart")
    s = sub.add_parser("verify")
    for name in ("run", "before", "db", "wrk", "samples"):
        s.add_argument(name)
    s = sub.add_parser("lock")
    s.add_argument("run"), s.add_argument("port", type=int), s.add_argument("db")
    s.add_argument("--busy-ms", type=int, required=True)
    s.add_argument("--extra", type=float, default=10.0, help="held this long past the busy timeout")
    s.add_argument("--line", type=int, required=True)
    s.add_argument("--product", type=int, required=True)
    s.add_argument("--albaran", type=int, required=True)
    s.add_argument("--code", required=True)
    s.add_argument("--writers", type=int, default=10)
    s = sub.add_parser("idle")
    s.add_argument("run"), s.add_argument("port", type=int), s.add_argument("pid", type=int)
    s.add_argument("--count", type=int, default=10000)
    s.add_argument("--scans", type=int, default=10)
    s.add_argument("--code", required=True)
    s = sub.add_parser("slow")
    s.add_argument("run"), s.add_argument("port", type=int)
    s.add_argument("--limit", type=float, default=60)
    s.add_argument("--wait", type=float, default=330)
    s = sub.add_parser("diskfull")
    s.add_argument("run"), s.add_argument("port", type=int), s.add_argument("log")
    s.add_argument("stderr"), s.add_argument("codes")
    s.add_argument("--requests", type=int, default=2000)
    s = sub.add_parser("report")
    s.add_argument("run"), s.add_argument("results")
    s.add_argument("--products"), s.add_argument("--conns"), s.add_argument("--command")
    s.add_argument("--built", default="?", help="the commit the service was built from")
    s.add_argument("--note", default="")
    a = p.parse_args()
    {"prepare": cmd_prepare, "snapshot": cmd_snapshot, "sample": cmd_sample, "verify": cmd_verify,
     "lock": cmd_lock, "idle": cmd_idle, "slow": cmd_slow, "diskfull": cmd_diskfull,
     "report": cmd_report}[a.cmd](a)


if __name__ == "__main__":
    main()
