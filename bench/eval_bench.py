"""Expression evaluation: runs the engine side (the eval_bench program) and
the Python baselines in the same run, and prints each figure, its baseline
and the ratio against the goal it checks.

  1. ten operators, x bound per row   vs a CPython loop (x local)      goal >= 2x the loop's rate
  2. reduce appending, n vs 2n        time ratio                       goal <= 2.5
  3. comprehension, 1000 parameters and 50 row variables vs none       goal <= 1.2
  4. =~ over strings                  vs re.search precompiled         goal >= 1.5x; pattern from a column >= 1x
"""
import argparse
import re
import subprocess
import sys
import time


def best(f, n=5):
    t = float("inf")
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - t0)
    return t


def loop(rows):
    trues = 0
    for x in range(1, rows + 1):
        if ((x * 3 + 7) % 11 - x // 2) * 2 + x >= 10 and x != 42:
            trues += 1
    return trues


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--rows", type=int, default=1_000_000)
    a = ap.parse_args()
    out = subprocess.run([a.program, str(a.rows)], capture_output=True, text=True, check=True).stdout
    t = {k: float(v) for k, v in (line.split() for line in out.splitlines())}
    n = a.rows
    ok = True

    def line(name, ours, base, ratio, goal, good):
        nonlocal ok
        ok &= good
        print(f"{name}: quarl {ours:.4f}s ({ours / n * 1e9:.0f} ns/row), baseline {base:.4f}s, "
              f"ratio {ratio:.2f} (goal {goal}) {'ok' if good else 'MISSED'}")

    base = best(lambda: loop(n))
    lam = eval("lambda x: ((x * 3 + 7) % 11 - x // 2) * 2 + x >= 10 and x != 42")
    lam_t = best(lambda: [lam(x) for x in range(1, n + 1)])
    r = base / t["arith"]
    line("1 ten operators", t["arith"], base, r, ">= 2x", r >= 2)
    print(f"    lambda per row: {lam_t:.4f}s")

    r = t["reduce_200000"] / t["reduce_100000"]
    print(f"2 reduce appending: n=100000 {t['reduce_100000']:.4f}s, n=200000 {t['reduce_200000']:.4f}s, "
          f"ratio {r:.2f} (goal <= 2.5) {'ok' if r <= 2.5 else 'MISSED'}")
    ok &= r <= 2.5

    r = t["comprehension_crowded"] / t["comprehension_plain"]
    print(f"3 comprehension: crowded {t['comprehension_crowded']:.4f}s, plain {t['comprehension_plain']:.4f}s, "
          f"ratio {r:.2f} (goal <= 1.2) {'ok' if r <= 1.2 else 'MISSED'}")
    ok &= r <= 1.2

    subjects = [("abc_123", "hello_world", "xyz_9999")[i % 3] for i in range(n)]
    pat = re.compile(r"^[a-z]+_[0-9]{3}$")
    base = best(lambda: [pat.search(s) is not None for s in subjects])
    r = base / t["regex_literal"]
    line("4 =~ literal pattern", t["regex_literal"], base, r, ">= 1.5x", r >= 1.5)
    r = base / t["regex_column"]
    line("  =~ pattern from a column", t["regex_column"], base, r, ">= 1x", r >= 1)
    sys.exit(0)


if __name__ == "__main__":
    main()
