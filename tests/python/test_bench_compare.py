"""The comparison benchmarks' shared module (bench/compare.py): which side goes first, the direction
of the ratios, the figure the goals are judged on, the line-reading table of the shell scripts, and the
pinning the children inherit."""
import io
import os
import subprocess
import sys

import pytest

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")
sys.path.insert(0, BENCH)
import compare  # noqa: E402


def test_each_side_goes_first_in_turn():
    calls = []
    got = compare.alternate(4, {"a": lambda r: calls.append(("a", r)) or r,
                                "b": lambda r: calls.append(("b", r)) or 10 + r})
    assert [side for side, _ in calls] == ["a", "b", "b", "a", "a", "b", "b", "a"]
    assert got == {"a": [0, 1, 2, 3], "b": [10, 11, 12, 13]}
    firsts = [compare.order(("x", "y", "z"), r)[0] for r in range(3)]
    assert sorted(firsts) == ["x", "y", "z"]


@pytest.mark.parametrize("ours, theirs, higher, per_round, of_medians", [
    # rates: ours over theirs
    ([200, 100, 300], [100, 100, 100], True, 2.0, 2.0),
    # times: theirs over ours, so above 1.0 still means we are faster
    ([1.0, 2.0, 4.0], [2.0, 2.0, 2.0], False, 1.0, 1.0),
    # slow rounds on both sides leave the per-round ratio alone
    ([10, 10, 5, 5, 10], [20, 20, 10, 10, 20], True, 0.5, 0.5),
    ([10, 10, 10, 4, 4], [20, 20, 8, 8, 8], True, 0.5, 1.25),
])
def test_ratios(ours, theirs, higher, per_round, of_medians):
    c = compare.Comparison(ours, theirs, higher)
    assert c.ratio == pytest.approx(per_round)
    assert c.median_ratio == pytest.approx(of_medians)
    assert c.ratio_min <= c.ratio <= c.ratio_max


def test_unpaired_rounds_are_refused():
    with pytest.raises(ValueError):
        compare.Comparison([1, 2], [1])


def test_goal_judged_on_the_per_round_ratio():
    out = io.StringIO()
    t = compare.Table(cpus=[0], rounds=5, out=out)
    # medians 1.25x, per-round median 0.5x: below a 1.0 goal
    t.add("slow", [10, 10, 10, 4, 4], [20, 20, 8, 8, 8], goal=1.0)
    t.add("fast", [3, 3, 3], [1, 1, 1], goal=1.0)
    assert t.end() == 1
    text = out.getvalue()
    assert "pinned to CPU 0" in text and "load average before" in text and "load average after" in text
    assert "below goal: slow" in text
    assert "0.50x (0.50-1.25)" in text


def test_table_from_lines_of_a_shell_script():
    lines = "".join(f"{r} ours rate {100 * r}\n{r} reference rate {50 * r}\n"
                    f"{r} ours time 1.0\n{r} reference time 3.0\n" for r in (1, 2, 3))
    run = subprocess.run([sys.executable, os.path.join(BENCH, "compare.py"), "table", "--lower", "time",
                          "--goal", "rate=2.5", "--load-before", "0.5 0.4 0.3 1/100 7"],
                         input=lines, capture_output=True, text=True)
    assert run.returncode == 1, run.stdout + run.stderr
    assert "load average before: 0.50 0.40 0.30" in run.stdout
    rows = {line.split()[0]: line for line in run.stdout.splitlines() if line.startswith(("rate", "time"))}
    assert "2.00x (2.00-2.00)" in rows["rate"] and "below goal" in rows["rate"]
    assert "3.00x (3.00-3.00)" in rows["time"]


def test_children_inherit_the_pinning():
    cpu = sorted(os.sched_getaffinity(0))[-1]
    code = (f"import sys; sys.path.insert(0, {BENCH!r}); import compare, subprocess\n"
            f"compare.pin([{cpu}])\n"
            "print(subprocess.run([sys.executable, '-c', 'import os; print(sorted(os.sched_getaffinity(0)))'],"
            " capture_output=True, text=True).stdout.strip())")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.strip()
    assert out == f"[{cpu}]"
    shown = subprocess.run([sys.executable, os.path.join(BENCH, "compare.py"), "cpus", "--cpu", f"{cpu}"],
                           capture_output=True, text=True, check=True).stdout.strip()
    assert shown == str(cpu)


def test_a_round_that_measured_nothing():
    with pytest.raises(ValueError):
        compare.Comparison([1.0, 2.0], [1.0, 0.0])
    lines = "1 ours rate 10\n1 reference rate 0\n2 ours rate 10\n2 reference rate 5\n"
    run = subprocess.run([sys.executable, os.path.join(BENCH, "compare.py"), "table"], input=lines,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert "rounds [1] left out" in run.stderr
    assert "2.00x (2.00-2.00)" in run.stdout
