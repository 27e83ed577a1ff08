"""Pinning, alternating rounds and the statistics shared by the comparison benchmarks in bench/.

The virtual processors of a shared machine differ in speed (by up to 1.8x here) and each one's speed
drifts over minutes, so two programs on different processors, or measured minutes apart, cannot be
compared. Every comparison therefore:

- pins both sides to the same processors: `pin()` sets the affinity of this process, which the
  children it starts inherit (one processor for single-threaded measures; the same fixed set of two
  for a server with its client or two threads talking to each other);
- runs short rounds of ours and the reference, the side that goes first changing every round
  (`alternate()`);
- reports per measure the medians of both sides, the ratio of the medians and, the figure to quote,
  the median (with min-max) of the per-round ratios, with the load average before and after
  (`Table`).

Ratios are always our speed over the reference's: above 1.0 we are faster, whether a measure is a rate
(higher is better) or a time (lower is better).

Command line, for the shell scripts:
  python3 bench/compare.py cpus [--cpu LIST] [COUNT]   prints the processors to pin to ("4" or "4,6")
  python3 bench/compare.py table [--ours NAME] [--reference NAME] [--clock TEXT] [--load-before L]
                                 [--lower MEASURE,...] [--goal MEASURE=X ...] [--ours-first] < lines
      reads "round side measure value" lines (side: ours or reference) and prints the table; exit
      status 1 when a measure's median per-round ratio falls below its goal.
"""
import argparse
import os
import statistics
import sys


def default_cpus(count=1):
    """The first `count` processors of this process's own affinity."""
    return sorted(os.sched_getaffinity(0))[:count]


def parse_cpus(text):
    return [int(c) for c in text.split(",") if c.strip()]


def parser(doc, rounds, cpus=1):
    """An argument parser with --cpu and --rounds; the caller adds its own (positional) arguments.
    `cpus` is how many processors the benchmark pins to when --cpu is not given."""
    p = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--cpu", type=parse_cpus, default=None, metavar="N[,M]",
                   help=f"processor(s) both sides are pinned to (default: the first {cpus} of this "
                        "process's affinity)")
    p.add_argument("--rounds", type=int, default=None, help=f"alternating rounds (default {rounds})")
    p.set_defaults(_cpu_count=cpus, _rounds_default=rounds)
    return p


def rounds_of(opts, positional=None):
    """--rounds when given, else an older positional rounds argument, else the script's default."""
    for value in (opts.rounds, positional):
        if value is not None:
            if int(value) < 1:
                sys.exit("rounds must be at least 1")
            return int(value)
    return opts._rounds_default


def pin(opts_or_cpus=None, count=1):
    """Pins this process (and so every child it starts afterwards) to the chosen processors and
    returns them."""
    if opts_or_cpus is None or isinstance(opts_or_cpus, (list, tuple)):
        cpus = list(opts_or_cpus or default_cpus(count))
    else:
        cpus = opts_or_cpus.cpu or default_cpus(opts_or_cpus._cpu_count)
    try:
        os.sched_setaffinity(0, cpus)
    except OSError as e:
        sys.exit(f"cannot pin to processors {cpus}: {e}")
    return cpus


def order(sides, r):
    """The order of the sides in round r: rotated by one each round, so each side goes first in turn."""
    sides = list(sides)
    k = r % len(sides)
    return sides[k:] + sides[:k]


def alternate(rounds, sides, progress=None):
    """Calls each side's function once per round, the side that goes first changing every round.
    `sides` maps a name to a function of the round number; returns name -> list of results, one per
    round in round order."""
    results = {name: [] for name in sides}
    for r in range(rounds):
        for name in order(sides, r):
            results[name].append(sides[name](r))
        if progress:
            progress(r)
    return results


def column(results, key):
    """The values of one measure from per-round results that are dicts."""
    return [res[key] for res in results]


def speed_ratios(ours, reference, higher=True):
    """Per-round speed ratios, ours over the reference's, paired by round."""
    if higher:
        return [o / t for o, t in zip(ours, reference)]
    return [t / o for o, t in zip(ours, reference)]


class Comparison:
    """One measure: both sides' per-round values and the figures made from them."""

    def __init__(self, ours, reference, higher=True):
        if not ours or len(ours) != len(reference):
            raise ValueError("each side needs one value per round")
        if min(list(ours) + list(reference)) <= 0:
            raise ValueError("a round measured nothing (a figure of 0)")
        self.ours, self.reference, self.higher = list(ours), list(reference), higher
        self.ours_median = statistics.median(self.ours)
        self.reference_median = statistics.median(self.reference)
        self.median_ratio = speed_ratios([self.ours_median], [self.reference_median], higher)[0]
        self.ratios = speed_ratios(self.ours, self.reference, higher)
        self.ratio = statistics.median(self.ratios)  # the figure to quote and to judge by
        self.ratio_min, self.ratio_max = min(self.ratios), max(self.ratios)

    def ratio_text(self):
        return f"{times(self.ratio)} ({times(self.ratio_min, '')}-{times(self.ratio_max, '')})"


def times(value, suffix="x"):
    return (f"{value:.2f}" if value < 100 else f"{value:.0f}") + suffix


def load_text(load):
    return " ".join(f"{x:.2f}" for x in load)


def number(value, unit=""):
    if abs(value) >= 100:
        text = f"{value:.0f}"
    elif abs(value) >= 10:
        text = f"{value:.1f}"
    else:
        text = f"{value:.3g}"
    return text + unit


class Table:
    """Prints comparisons as they are made: a header with the pinning, the rounds and the clock, one
    line per measure, and the load average before (when the table was made) and after (at `end()`).

    Columns: our median, the reference's median, the ratio of the medians, the median of the
    per-round ratios with their minimum and maximum, and the goal where the measure has one."""

    def __init__(self, ours="bigcommerce", reference="reference", clock="", cpus=None, rounds=None,
                 label_width=34, load_before=None, out=None, alternating=True):
        self.ours, self.reference, self.clock = ours, reference, clock
        self.cpus, self.rounds, self.width = cpus, rounds, label_width
        self.load_before = load_before if load_before is not None else os.getloadavg()
        self.out = out or sys.stdout
        self.alternating = alternating
        self.started = False
        self.failed = []
        self.rows = {}

    def _print(self, text=""):
        print(text, file=self.out, flush=True)

    def header(self):
        if self.started:
            return
        self.started = True
        where = f"pinned to CPU {','.join(map(str, self.cpus))}; " if self.cpus else ""
        kind = "alternating rounds" if self.alternating else "rounds, ours first in each"
        rounds = f"{self.rounds} {kind}; " if self.rounds else ""
        self._print(f"{where}{rounds}{self.clock}".rstrip("; "))
        self._print(f"load average before: {load_text(self.load_before)}")
        self._print("ratio = our speed / the reference's, or its memory / ours (above 1.0: ours is better); "
                    "quote the median of the per-round ratios")
        self._print(f"{'measure':<{self.width}} {self.ours:>14} {self.reference:>14} {'med/med':>8}"
                    f" {'per-round ratio (min-max)':>27} {'goal':>6}")

    def add(self, name, ours, reference, higher=True, unit="", goal=None, note=""):
        """Adds and prints one measure from per-round values of both sides; returns the Comparison."""
        c = Comparison(ours, reference, higher)
        self.rows[name] = c
        self.header()
        mark = ""
        if goal is not None and c.ratio < goal:
            mark = "  below goal"
            self.failed.append(name)
        goal_text = f"{goal:.2f}x" if goal is not None else ""
        self._print(f"{name:<{self.width}} {number(c.ours_median, unit):>14} {number(c.reference_median, unit):>14}"
                    f" {times(c.median_ratio):>8} {c.ratio_text():>27} {goal_text:>6}{mark}{note}")
        return c

    def note(self, text):
        self.header()
        self._print(text)

    def end(self):
        """Prints the load average after and returns the exit status: 1 when a measure is below its goal."""
        self.header()
        self._print(f"load average after: {load_text(os.getloadavg())}")
        if self.failed:
            self._print("below goal: " + ", ".join(self.failed))
        return 1 if self.failed else 0


def _table_from_lines(argv):
    p = argparse.ArgumentParser(prog="compare.py table")
    p.add_argument("--ours", default="bigcommerce")
    p.add_argument("--reference", default="reference")
    p.add_argument("--clock", default="")
    p.add_argument("--cpus", type=parse_cpus, default=None)
    p.add_argument("--load-before", default=None, help="three numbers, as /proc/loadavg starts")
    p.add_argument("--lower", default="", help="measures where a lower figure is better (times)")
    p.add_argument("--unit", action="append", default=[], metavar="MEASURE=UNIT")
    p.add_argument("--goal", action="append", default=[], metavar="MEASURE=RATIO")
    p.add_argument("--ours-first", action="store_true", help="the rounds did not alternate: ours ran first in each")
    a = p.parse_args(argv)
    lower = set(filter(None, a.lower.split(",")))
    goals = {k: float(v) for k, v in (g.split("=", 1) for g in a.goal)}
    units = dict(u.split("=", 1) for u in a.unit)
    values = {}  # measure -> side -> round -> value
    for line in sys.stdin:
        f = line.split()
        if len(f) != 4:
            continue
        r, side, measure, value = f
        values.setdefault(measure, {}).setdefault(side, {})[int(r)] = float(value)
    load = tuple(float(x) for x in a.load_before.split()[:3]) if a.load_before else None
    rounds = max((len(s.get("ours", {})) for s in values.values()), default=0)
    t = Table(a.ours, a.reference, a.clock, a.cpus, rounds, load_before=load, alternating=not a.ours_first)
    for measure, sides in values.items():
        both = sorted(set(sides.get("ours", {})) & set(sides.get("reference", {})))
        failed = [r for r in both if min(sides["ours"][r], sides["reference"][r]) <= 0]
        if failed:
            print(f"{measure}: rounds {failed} left out (a side reported 0)", file=sys.stderr)
            both = [r for r in both if r not in failed]
        if not both:
            sys.exit(f"no round has both sides of {measure}")
        t.add(measure, [sides["ours"][r] for r in both], [sides["reference"][r] for r in both],
              higher=measure not in lower, unit=units.get(measure, ""), goal=goals.get(measure))
    return t.end()


def main(argv):
    if argv[:1] == ["cpus"]:
        p = argparse.ArgumentParser(prog="compare.py cpus")
        p.add_argument("--cpu", type=parse_cpus, default=None)
        p.add_argument("count", type=int, nargs="?", default=1)
        a = p.parse_args(argv[1:])
        print(",".join(map(str, a.cpu or default_cpus(a.count))))
        return 0
    if argv[:1] == ["table"]:
        return _table_from_lines(argv[1:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
