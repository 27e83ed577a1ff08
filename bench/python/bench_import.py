"""Import cost: the median wall time of `python3 -c "import bigcommerce"` (which starts the engine)
next to the median of `python3 -c "pass"`, both measured in this run.

Usage: python3 bench/python/bench_import.py [build folder] [runs]
"""
import os
import statistics
import subprocess
import sys
import time


def median_seconds(args, env, runs):
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, env=env, check=True)
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    env = dict(os.environ, PYTHONPATH=build)
    subprocess.run([python, "-c", "import bigcommerce"], env=env, check=True)  # warm the file cache
    bare = median_seconds([python, "-c", "pass"], env, runs)
    imported = median_seconds([python, "-c", "import bigcommerce"], env, runs)
    print(f"runs: {runs}")
    print(f"python3 -c pass:               median {bare * 1000:8.1f} ms")
    print(f"python3 -c 'import bigcommerce': median {imported * 1000:8.1f} ms")
    print(f"import cost: {(imported - bare) * 1000:.1f} ms, ratio {imported / bare:.1f}x")


if __name__ == "__main__":
    main()
