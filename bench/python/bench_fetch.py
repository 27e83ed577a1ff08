"""Fetch rate: 100,000 rows of 6 columns (integers, text, decimal, date-time) read with `fetchall` and
with a `fetchmany(1000)` loop, through the module and through Python's sqlite3 reading the same table of
the same store file, in this run. Each measurement runs in its own process, which also reports its peak
resident memory.

Usage: python3 bench/python/bench_fetch.py [build folder] [rows] [runs]
"""
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import datetime

QUERY = "SELECT id, quantity, sku, title, price, created FROM bench_rows ORDER BY id"

MEASURE = r"""
import resource, sys, time
mode, store_path, store, fetch, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
query = sys.argv[6]
if mode == "module":
    import bigcommerce
    conn = bigcommerce.connect(f"Server={store};User Id=demo;Authentication Token=demo-token")
else:
    import sqlite3
    conn = sqlite3.connect(store_path)
best = None
for _ in range(runs):
    cur = conn.cursor()
    start = time.perf_counter()
    cur.execute(query)
    if fetch == "fetchall":
        n = len(cur.fetchall())
    else:
        n = 0
        while True:
            rows = cur.fetchmany(1000)
            if not rows:
                break
            n += len(rows)
    elapsed = time.perf_counter() - start
    cur.close()
    best = elapsed if best is None else min(best, elapsed)
print(n, best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def make_store(stores, rows):
    name = "bench_fetch"
    path = os.path.join(stores, name + ".db")
    shutil.copyfile(os.path.join(stores, "demo.db"), path)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE bench_rows (id INT NOT NULL PRIMARY KEY, quantity BIGINT NOT NULL, "
               "sku VARCHAR(32) NOT NULL, title NVARCHAR(100) NOT NULL, price DECIMAL TEXT(12,2) NOT NULL, "
               "created DATETIME NOT NULL)")
    rnd = random.Random(7)
    base = datetime.datetime(2020, 1, 1)
    db.executemany("INSERT INTO bench_rows VALUES (?, ?, ?, ?, ?, ?)", (
        (i, rnd.randrange(1, 10**9), f"SKU-{i:08d}", f"Product title number {i} \u00e9",
         f"{rnd.randrange(0, 10**7) / 100:.2f}", (base + datetime.timedelta(seconds=rnd.randrange(10**8))).isoformat(" "))
        for i in range(rows)))
    db.commit()
    db.close()
    return name, path


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    stores = os.path.join(build, "BigCommerce", "x86_64", "stores")
    name, path = make_store(stores, rows)
    env = dict(os.environ, PYTHONPATH=build)
    try:
        print(f"{rows} rows x 6 columns, best of {runs} runs, each measurement in its own process")
        for fetch in ("fetchall", "fetchmany"):
            results = {}
            for mode in ("module", "sqlite3"):
                out = subprocess.run([python, "-c", MEASURE, mode, path, name, fetch, str(runs), QUERY], env=env,
                                     check=True, capture_output=True, text=True).stdout.split()
                n, seconds, peak_kb = int(out[0]), float(out[1]), int(out[2])
                assert n == rows, (mode, n)
                results[mode] = (rows / seconds, peak_kb)
            ours, theirs = results["module"], results["sqlite3"]
            label = "fetchall" if fetch == "fetchall" else "fetchmany(1000)"
            print(f"{label:16s} bigcommerce {ours[0]:12,.0f} rows/s  peak {ours[1] / 1024:7.1f} MiB | "
                  f"sqlite3 {theirs[0]:12,.0f} rows/s  peak {theirs[1] / 1024:7.1f} MiB | ratio {ours[0] / theirs[0]:.2f}x")
    finally:
        os.remove(path)


if __name__ == "__main__":
    main()
