"""The DB path next to Python's sqlite3 on the same store file, in this run: fetchall of 1, 6 and 20
columns, fetchmany(1000) of 6 and 20 columns, a fetchone loop of 6 columns, and executemany of 6-column
inserts in one transaction and in autocommit.

Two long-lived worker processes, one per side, both pinned to the same one processor (--cpu), run each
case in interleaved rounds (the side that goes first alternates), and every case is timed in process CPU
time and in wall time. For each case the script prints the minimum, median and maximum of the rounds,
the speed ratio of the medians (sqlite3's time over ours: above 1.0 we are faster) and the median
(min-max) of the per-round ratios, the figure to quote, with the load average before and after. The cost of an extra
column is the slope between the 6- and 20-column fetchall medians, and again between the
fetchmany(1000) medians (no list of every row, so less of the interpreter's garbage collection in it).
Peak resident memory of a fetchall of all rows is measured in a fresh process per side, with the
resident size of the connected process before the fetch and the fetch's own growth above it.

Usage: python3 bench/python/bench_fetch.py [--cpu N] [--rounds N] [build folder] [rows] [rounds] [executemany rows]
  (defaults: the first processor of this process's affinity, ./build, 100,000 rows, 10 rounds, 10,000
  rows; --rounds overrides the positional rounds)
"""
import datetime
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
import compare  # noqa: E402

WIDE_COLUMNS = 20

WORKER = r"""
import resource, sys, time
mode, store_path, store = sys.argv[1], sys.argv[2], sys.argv[3]
if mode == "module":
    import bigcommerce
    conn = bigcommerce.connect(f"Server={store};User Id=demo;Authentication Token=demo-token")
else:
    import sqlite3
    conn = sqlite3.connect(store_path, isolation_level=None)
table = "bench_ins_" + mode
INSERT = f"INSERT INTO {table} VALUES (?, ?, ?, ?, ?, ?)"

def insert_rows(n):
    return [(i, i * 7, f"SKU-{i:08d}", f"Inserted row {i} \u00e9", 1.25 * i, "2024-01-02 03:04:05")
            for i in range(n)]

def run(case, arg):
    cur = conn.cursor()
    if case.startswith("executemany"):
        cur.execute(f"DROP TABLE IF EXISTS {table}")
        cur.execute(f"CREATE TABLE {table} (id INT NOT NULL PRIMARY KEY, qty BIGINT, sku VARCHAR(32), "
                    "title NVARCHAR(100), weight DOUBLE, created DATETIME)")
        rows = insert_rows(int(arg))
        transaction = case == "executemany_txn"
        c0, w0 = time.process_time(), time.perf_counter()
        if mode == "module":
            conn.autocommit = not transaction
            cur.executemany(INSERT, rows)
            if transaction:
                conn.commit()
            conn.autocommit = True
        else:
            if transaction:
                cur.execute("BEGIN")
            cur.executemany(INSERT, rows)
            if transaction:
                cur.execute("COMMIT")
        c1, w1 = time.process_time(), time.perf_counter()
        cur.execute(f"SELECT COUNT(*) FROM {table}")
        n = cur.fetchone()[0]
        cur.execute(f"DROP TABLE {table}")
    else:
        c0, w0 = time.process_time(), time.perf_counter()
        cur.execute(arg)
        if case.startswith("fetchall"):
            n = len(cur.fetchall())
        elif case.startswith("fetchmany"):
            n = 0
            while True:
                rows = cur.fetchmany(1000)
                if not rows:
                    break
                n += len(rows)
        else:
            n = 0
            while cur.fetchone() is not None:
                n += 1
        c1, w1 = time.process_time(), time.perf_counter()
    cur.close()
    return n, c1 - c0, w1 - w0

if len(sys.argv) > 4:
    # One measurement of peak memory in a fresh process, with the resident size of the connected
    # process (after a first query) before the fetch.
    warm = conn.cursor()
    warm.execute("SELECT 1")
    warm.fetchall()
    warm.close()
    with open("/proc/self/status") as status:
        connected = next(int(l.split()[1]) for l in status if l.startswith("VmRSS:"))
    n, _, _ = run(sys.argv[4], sys.argv[5])
    print(n, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, connected, flush=True)
    sys.exit(0)
for line in sys.stdin:
    case, arg = line.rstrip("\n").split("\t", 1)
    n, cpu, wall = run(case, arg)
    print(n, cpu, wall, flush=True)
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
    # 20 columns: the key, then BIGINT and VARCHAR columns in turn.
    wide = ["id INT NOT NULL PRIMARY KEY"] + [
        f"c{k} BIGINT" if k % 2 else f"c{k} VARCHAR(24)" for k in range(1, WIDE_COLUMNS)]
    db.execute(f"CREATE TABLE bench_wide ({', '.join(wide)})")
    marks = ", ".join("?" * WIDE_COLUMNS)
    db.executemany(f"INSERT INTO bench_wide VALUES ({marks})", (
        [i] + [rnd.randrange(10**12) if k % 2 else f"value {i} of {k}" for k in range(1, WIDE_COLUMNS)]
        for i in range(rows)))
    db.commit()
    db.close()
    return name, path


def cases(inserts):
    six = "SELECT id, quantity, sku, title, price, created FROM bench_rows ORDER BY id"
    wide = "SELECT " + ", ".join(["id"] + [f"c{k}" for k in range(1, WIDE_COLUMNS)]) + " FROM bench_wide ORDER BY id"
    return [
        ("fetchall_1", "fetchall, 1 column", "SELECT id FROM bench_rows ORDER BY id"),
        ("fetchall_6", "fetchall, 6 columns", six),
        ("fetchall_20", f"fetchall, {WIDE_COLUMNS} columns", wide),
        ("fetchmany", "fetchmany(1000), 6 columns", six),
        ("fetchmany_20", f"fetchmany(1000), {WIDE_COLUMNS} columns", wide),
        ("fetchone", "fetchone loop, 6 columns", six),
        ("executemany_txn", f"executemany {inserts:,} x 6, one transaction", str(inserts)),
        ("executemany_auto", f"executemany {inserts // 50:,} x 6, autocommit", str(inserts // 50)),
    ]


class Worker:
    def __init__(self, python, mode, path, name, env):
        self.mode = mode
        self.proc = subprocess.Popen([python, "-c", WORKER, mode, path, name], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def run(self, case, arg):
        self.proc.stdin.write(f"{case}\t{arg}\n")
        self.proc.stdin.flush()
        n, cpu, wall = self.proc.stdout.readline().split()
        return int(n), float(cpu), float(wall)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(60)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    p = compare.parser(__doc__, rounds=10)
    p.add_argument("build", nargs="?", default=os.path.join(root, "build"))
    p.add_argument("rows", nargs="?", type=int, default=100000)
    p.add_argument("positional_rounds", nargs="?", type=int, metavar="rounds")
    p.add_argument("inserts", nargs="?", type=int, default=10000)
    opts = p.parse_args()
    build, rows, inserts = os.path.abspath(opts.build), opts.rows, opts.inserts
    rounds = compare.rounds_of(opts, opts.positional_rounds)
    cpus = compare.pin(opts)
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    stores = os.path.join(build, "BigCommerce", "x86_64", "stores")
    name, path = make_store(stores, rows)
    env = dict(os.environ, PYTHONPATH=build)
    plan = cases(inserts)
    expected = {"executemany_txn": inserts, "executemany_auto": inserts // 50}
    load_before = os.getloadavg()
    workers = {mode: Worker(python, mode, path, name, env) for mode in ("module", "sqlite3")}
    times = {(case, mode): ([], []) for case, _, _ in plan for mode in workers}
    try:
        for r in range(rounds):
            for case, _, arg in plan:
                for mode in compare.order(("module", "sqlite3"), r):
                    n, cpu, wall = workers[mode].run(case, arg)
                    assert n == expected.get(case, rows), (case, mode, n)
                    times[(case, mode)][0].append(cpu)
                    times[(case, mode)][1].append(wall)
        for w in workers.values():
            w.close()
        load_after = os.getloadavg()
        peaks, connected = {}, {}
        for mode in workers:
            out = subprocess.run([python, "-c", WORKER, mode, path, name, "fetchall_6", plan[1][2]], env=env,
                                 check=True, capture_output=True, text=True).stdout.split()
            peaks[mode] = int(out[1]) / 1024
            connected[mode] = int(out[2]) / 1024
    finally:
        for w in workers.values():
            if w.proc.poll() is None:
                w.proc.kill()
        os.remove(path)

    print(f"{rows:,} rows, {rounds} interleaved rounds, both sides pinned to CPU {','.join(map(str, cpus))}; "
          f"load average before {compare.load_text(load_before)}, after {compare.load_text(load_after)}")
    print("times in ms as min / median / max; speed = sqlite3's median time / ours (above 1.0: faster); "
          "per round = the median (min-max) of the per-round speed ratios, the figure to quote")
    for clock, index in (("CPU", 0), ("wall", 1)):
        print(f"\n{clock} time")
        print(f"{'case':<38}{'bigcommerce':>26}{'sqlite3':>26}{'speed':>8}{'per round':>22}")
        medians = {}
        for case, label, _ in plan:
            ours_t, theirs_t = times[(case, "module")][index], times[(case, "sqlite3")][index]
            c = compare.Comparison(ours_t, theirs_t, higher=False)
            medians[case] = (c.ours_median, c.reference_median)
            fmt = lambda v: f"{min(v) * 1000:7.1f} /{statistics.median(v) * 1000:7.1f} /{max(v) * 1000:7.1f}"
            print(f"{label:<38}{fmt(ours_t):>26}{fmt(theirs_t):>26}{c.median_ratio:>7.2f}x{c.ratio_text():>22}")
        extra = WIDE_COLUMNS - 6
        for label, wide, narrow in (("cost of one extra column (6 to 20)", "fetchall_20", "fetchall_6"),
                                    ("  the same by fetchmany(1000)", "fetchmany_20", "fetchmany")):
            ours_col = (medians[wide][0] - medians[narrow][0]) / extra
            theirs_col = (medians[wide][1] - medians[narrow][1]) / extra
            # The same slope round by round (the two cases of a round ran within seconds of each other).
            slopes = [[(w - n) / extra for w, n in zip(times[(wide, mode)][index], times[(narrow, mode)][index])]
                      for mode in ("module", "sqlite3")]
            per_round = "n/a (a slope <= 0)"
            if min(slopes[0] + slopes[1]) > 0:
                per_round = compare.Comparison(slopes[0], slopes[1], higher=False).ratio_text()
            print(f"{label:<38}{ours_col * 1000:>20.2f} ms{theirs_col * 1000:>23.2f} ms"
                  f"{theirs_col / ours_col:>7.2f}x{per_round:>22}")
    print(f"\npeak RSS of a fetchall of {rows:,} rows x 6 (fresh process): bigcommerce {peaks['module']:.1f} MiB, "
          f"sqlite3 {peaks['sqlite3']:.1f} MiB, ratio {peaks['module'] / peaks['sqlite3']:.2f}x")
    # Our process holds the engine's runtime before any row; what the fetch itself adds is the peak
    # above the connected process.
    grown = {mode: peaks[mode] - connected[mode] for mode in peaks}
    print(f"  connected process before the fetch: bigcommerce {connected['module']:.1f} MiB, sqlite3 "
          f"{connected['sqlite3']:.1f} MiB; the fetchall's own growth: bigcommerce {grown['module']:.1f} MiB, "
          f"sqlite3 {grown['sqlite3']:.1f} MiB, ratio {grown['module'] / grown['sqlite3']:.2f}x")


if __name__ == "__main__":
    main()
