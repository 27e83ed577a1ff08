"""The module in processes made by fork and spawn, and the runtime's settings as a process sees them.

Each case runs in a fresh interpreter (a crash or a hang there fails the case instead of the test run);
the answers of every process are compared with Python's sqlite3 reading the same store."""
import glob
import os
import sqlite3
import subprocess
import sys
import textwrap

import pytest

PROLOGUE = textwrap.dedent("""
    import multiprocessing, os, sys
    import bigcommerce
    CONNECT = sys.argv[1]

    def count(minimum):
        conn = bigcommerce.connect(CONNECT)
        try:
            cur = conn.cursor()
            cur.execute("SELECT count(*) FROM products WHERE id > ?", [minimum])
            return cur.fetchone()[0]
        finally:
            conn.close()

    def many(minimum):
        return [count(minimum + i) for i in range(20)]
""")

# The parent queries on its connection, forks, and queries again after the child (the child's part is
# put in at {child}).
FORK_AROUND = """
        parent = bigcommerce.connect(CONNECT)
        cur = parent.cursor()
        cur.execute("SELECT count(*) FROM products WHERE id > ?", [1])
        before = cur.fetchone()[0]
        pid = os.fork()
        if pid == 0:
{child}
        _, status = os.waitpid(pid, 0)
        cur.execute("SELECT count(*) FROM products WHERE id > ?", [3])
        print("parent", before, cur.fetchone()[0], count(4), os.waitstatus_to_exitcode(status), flush=True)
"""

CASES = {
    # the parent's connection keeps working after a child used the module; the child can't use the
    # parent's connection: it fails at once and clearly
    "os.fork": FORK_AROUND.replace("{child}", """
            code = 0
            try:
                print("child", count(2), flush=True)
                try:
                    cur.execute("SELECT 1")
                    code = 3
                except bigcommerce.Error as e:
                    print("inherited", "fork" in str(e), flush=True)
            except BaseException as e:
                print("child failed", e, flush=True)
                code = 2
            os._exit(code)"""),
    # a child that ends the interpreter normally (its objects and the module are finalised)
    "os.fork exit": FORK_AROUND.replace("{child}", """
            mine = bigcommerce.connect(CONNECT)
            print("child", count(2), flush=True)
            sys.exit(0)"""),
    # two children at once, each with many connections, then the parent
    "two forks": """
        count(0)
        pids = []
        for k in range(2):
            pid = os.fork()
            if pid == 0:
                try:
                    print("child", k, many(k), flush=True)
                    os._exit(0)
                except BaseException as e:
                    print("child failed", e, flush=True)
                    os._exit(2)
            pids.append(pid)
        codes = [os.waitstatus_to_exitcode(os.waitpid(p, 0)[1]) for p in pids]
        print("parent", count(5), codes, flush=True)
    """,
    "Pool fork": """
        count(0)
        with multiprocessing.get_context("fork").Pool(2) as pool:
            print("pool", pool.map(count, range(6)), flush=True)
        print("parent", count(5), flush=True)
    """,
    "Pool spawn": """
        if __name__ == "__main__":
            count(0)
            with multiprocessing.get_context("spawn").Pool(2) as pool:
                print("pool", pool.map(count, range(6)), flush=True)
            print("parent", count(5), flush=True)
    """,
    "Process fork": """
        count(0)
        ctx = multiprocessing.get_context("fork")
        procs = [ctx.Process(target=many, args=(k,)) for k in range(2)]
        for p in procs:
            p.start()
        for p in procs:
            p.join()
        print("parent", count(5), [p.exitcode for p in procs], flush=True)
    """,
}


def run_script(tmp_path, body, connect_string, env=None):
    script = tmp_path / "case.py"
    script.write_text(PROLOGUE + textwrap.dedent(body))
    environment = dict(os.environ)
    for knob in ("EnableWriteXorExecute", "EnableDiagnostics"):
        environment.pop("DOTNET_" + knob, None)
        environment.pop("COMPlus_" + knob, None)
    environment.update(env or {})
    # the timeout only keeps a hang from stopping the run
    done = subprocess.run([sys.executable, str(script), connect_string], capture_output=True, text=True,
                          timeout=120, env=environment, cwd=str(tmp_path))
    return done


def expected_counts(path, minimums):
    db = sqlite3.connect(path)
    try:
        return [db.execute("SELECT count(*) FROM products WHERE id > ?", [m]).fetchone()[0] for m in minimums]
    finally:
        db.close()


@pytest.mark.parametrize("case", sorted(CASES))
def test_module_in_processes(tmp_path, store, connect_string, case):
    done = run_script(tmp_path, CASES[case], connect_string)
    assert done.returncode == 0, (done.stdout, done.stderr)
    lines = done.stdout.splitlines()
    c = lambda *m: expected_counts(store[1], m)
    if case.startswith("os.fork"):
        assert f"child {c(2)[0]}" in lines
        if case == "os.fork":
            assert "inherited True" in lines
        assert f"parent {c(1)[0]} {c(3)[0]} {c(4)[0]} 0" in lines
    elif case == "two forks":
        for k in range(2):
            assert f"child {k} {c(*range(k, k + 20))}" in lines
        assert f"parent {c(5)[0]} [0, 0]" in lines
    elif case.startswith("Pool"):
        assert f"pool {c(*range(6))}" in lines
        assert f"parent {c(5)[0]}" in lines
    else:
        assert f"parent {c(5)[0]} [0, 0]" in lines


def test_fork_with_shared_code_memory_fails_at_once_in_the_child(tmp_path, store, connect_string):
    """With write-xor-execute asked for by the environment, a child may not run the engine: it gets a
    clear error at once, and the parent goes on."""
    body = """
        count(0)
        pid = os.fork()
        if pid == 0:
            try:
                count(1)
                print("child ran", flush=True)
            except bigcommerce.Error as e:
                print("child refused", "DOTNET_EnableWriteXorExecute" in str(e), flush=True)
            os._exit(0)
        os.waitpid(pid, 0)
        print("parent", count(5), flush=True)
    """
    done = run_script(tmp_path, body, connect_string, {"DOTNET_EnableWriteXorExecute": "1"})
    assert done.returncode == 0, (done.stdout, done.stderr)
    assert done.stdout.splitlines() == ["child refused True", f"parent {expected_counts(store[1], [5])[0]}"]


DIAGNOSTICS = """
    import glob, subprocess
    count(0)
    mine = [p for p in glob.glob("/tmp/clr-debug-pipe-*") + glob.glob("/tmp/dotnet-diagnostic-*")
            if f"-{os.getpid()}-" in p]
    print("endpoints", len(mine) > 0, flush=True)
    # the choices made for the runtime are not passed on to programs the process starts
    env = subprocess.run(["env"], capture_output=True, text=True).stdout.splitlines()
    print("inherited", sorted(v for v in env if "EnableWriteXorExecute" in v or "EnableDiagnostics" in v),
          flush=True)
"""


@pytest.mark.parametrize("env, endpoints, inherited", [
    ({}, False, []),
    ({"DOTNET_EnableDiagnostics": "1"}, True, ["DOTNET_EnableDiagnostics=1"]),
    ({"COMPlus_EnableDiagnostics": "1"}, True, ["COMPlus_EnableDiagnostics=1"]),
])
def test_runtime_diagnostics_only_when_asked(tmp_path, connect_string, env, endpoints, inherited):
    done = run_script(tmp_path, DIAGNOSTICS, connect_string, env)
    assert done.returncode == 0, (done.stdout, done.stderr)
    assert done.stdout.splitlines() == [f"endpoints {endpoints}", f"inherited {inherited}"]
