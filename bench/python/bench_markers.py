"""Statements of many parameter markers and statements left unread, the module next to Python's sqlite3
on the same store file, in this run (pinned, alternating rounds, as bench/compare.py does):

- `execute` of a SELECT with N `?` markers (an IN list) and its one row, for N = 1,000 and 32,000, and
  with 8,000 named markers whose values come in a dictionary;
- `execute` of a 100,000-row SELECT, one row read, then the cursor closed (the rest is never read), after
  one short run of the same text.

Usage: python3 bench/python/bench_markers.py [--cpu N] [--rounds N] [build folder]
"""
import os
import shutil
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
import compare  # noqa: E402

WORKER = r"""
import sys, time
mode, store_path, store, case, n = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
if mode == "module":
    import bigcommerce
    conn = bigcommerce.connect(f"Server={store};User Id=demo;Authentication Token=demo-token")
else:
    import sqlite3
    conn = sqlite3.connect(store_path, isolation_level=None)
cur = conn.cursor()
if case in ("markers", "named"):
    if case == "markers":
        sql = "SELECT count(*) FROM products WHERE id IN (" + ", ".join("?" * n) + ")"
        values = list(range(n))
    else:
        sql = "SELECT count(*) FROM products WHERE id IN (" + ", ".join(":v%d" % i for i in range(n)) + ")"
        values = {"v%d" % i: i for i in range(n)}
    cur.execute(sql, values)
    cur.fetchall()
    start = time.perf_counter()
    cur.execute(sql, values)
    cur.fetchall()
else:
    sql = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) SELECT x, x * 2 FROM c"
    # One short run first, as in the case above: the first statement of a process is not what is timed.
    cur.execute(sql, [10])
    cur.fetchall()
    cur = conn.cursor()
    start = time.perf_counter()
    cur.execute(sql, [n])
    cur.fetchone()
    cur.close()
print(time.perf_counter() - start)
"""


def main():
    p = compare.parser(__doc__, rounds=5)
    p.add_argument("build", nargs="?", default="build")
    opts = p.parse_args()
    rounds = compare.rounds_of(opts)
    cpus = compare.pin(opts)
    build = os.path.abspath(opts.build)
    stores = os.path.join(build, "BigCommerce", "x86_64", "stores")
    store = f"benchmarkers{os.getpid()}"
    path = os.path.join(stores, store + ".db")
    shutil.copyfile(os.path.join(stores, "demo.db"), path)
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    env = dict(os.environ, PYTHONPATH=build)
    table = compare.Table(reference="sqlite3", clock="wall time of the statement", cpus=cpus, rounds=rounds)

    def timed(mode, case, n):
        done = subprocess.run([python, "-c", WORKER, mode, path, store, case, str(n)], env=env, check=True,
                              capture_output=True, text=True)
        return float(done.stdout.strip().splitlines()[-1])

    try:
        for case, n, label in (("markers", 1000, "execute, 1,000 markers"), ("markers", 32000, "execute, 32,000 markers"),
                               ("named", 8000, "execute, 8,000 named markers"),
                               ("unread", 100000, "execute + close, 100,000 rows unread")):
            results = compare.alternate(rounds, {"module": lambda r: timed("module", case, n),
                                                 "sqlite3": lambda r: timed("sqlite3", case, n)})
            table.add(label, [t * 1000 for t in results["module"]], [t * 1000 for t in results["sqlite3"]],
                      higher=False, unit=" ms")
    finally:
        for suffix in ("", "-wal", "-shm", "-journal"):
            if os.path.exists(path + suffix):
                os.remove(path + suffix)
    return table.end()


if __name__ == "__main__":
    sys.exit(main())
