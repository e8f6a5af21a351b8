"""Query-spine benchmarks: each case times quarl and a baseline measured in
the same run, and prints both and their ratio against the goal it checks.

  (a) RETURN 1 AS x            vs sqlite3 SELECT 1 AS x (no statement cache)   goal >= 1x
  (b) top 10 of 1,000,000      vs heapq.nlargest                               goal >= 3x
  (c) UNWIND $rows RETURN r.a  vs a list comprehension; per-row cost linear    goal >= 0.5x, ratio <= 1.2x baseline's
  (d) 1,000,000 rows grouped by x % 1000 with count(*) and sum(x)
                               vs a dict loop                                  goal >= 2x
"""
import argparse
import heapq
import sqlite3
import time

import quarl


def best(f, repeat):
    t = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - t0)
    return t


def report(name, ours, base, goal, base_name):
    ratio = base / ours
    status = "ok" if ratio >= goal else "MISSED"
    print(f"{name}: quarl {ours:.4f}s, {base_name} {base:.4f}s, ratio {ratio:.2f}x (goal >= {goal}x) {status}")
    return ratio >= goal


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--quick", action="store_true")
    a = p.parse_args()
    n_small = 2_000 if a.quick else 20_000
    n_rows = 100_000 if a.quick else 1_000_000
    ok = True

    g = quarl.Graph()
    def ours_a():
        for _ in range(n_small):
            g.execute("RETURN 1 AS x")
    con = sqlite3.connect(":memory:", cached_statements=0)
    def base_a():
        for _ in range(n_small):
            con.execute("SELECT 1 AS x").fetchall()
    con_cached = sqlite3.connect(":memory:")
    def cached_a():
        for _ in range(n_small):
            con_cached.execute("SELECT 1 AS x").fetchall()
    con_dict = sqlite3.connect(":memory:", cached_statements=0)
    con_dict.row_factory = lambda c, r: {d[0]: v for d, v in zip(c.description, r)}
    def dict_a():
        for _ in range(n_small):
            con_dict.execute("SELECT 1 AS x").fetchall()
    ta, tb = best(ours_a, 5), best(base_a, 5)
    ok &= report(f"(a) {n_small} x RETURN 1 AS x", ta, tb, 1.0, "sqlite3")
    print(f"    also: sqlite3 cached statements {best(cached_a, 5):.4f}s, dict rows {best(dict_a, 5):.4f}s")

    q = f"UNWIND range(1, {n_rows}) AS x RETURN x ORDER BY x DESC LIMIT 10"
    assert g.execute(q) == [{"x": v} for v in heapq.nlargest(10, range(1, n_rows + 1))]
    tb_ = best(lambda: heapq.nlargest(10, range(1, n_rows + 1)), 3)
    ok &= report(f"(b) top 10 of {n_rows}", best(lambda: g.execute(q), 3), tb_, 3.0, "heapq.nlargest")

    def case_c(n, repeat):
        rows = [{"a": i} for i in range(n)]
        params = {"rows": rows}
        ours = best(lambda: g.execute("UNWIND $rows AS r RETURN r.a", params), repeat)
        base = best(lambda: [{"r.a": r["a"]} for r in rows], repeat)
        return ours, base
    # The small run takes a few tens of milliseconds, where one unlucky
    # repeat moves the ratio most: it gets more repeats (both sides).
    big, small = n_rows, n_rows // 10
    ob, bb = case_c(big, 3)
    os_, bs = case_c(small, 10)
    ok &= report(f"(c) UNWIND $rows RETURN r.a, {big} rows", ob, bb, 0.5, "list comprehension")
    lin_ours, lin_base = ob / os_, bb / bs
    print(f"    time {big}/{small} rows: quarl {lin_ours:.2f}, baseline {lin_base:.2f} "
          f"(goal <= 1.2 x baseline's = {1.2 * lin_base:.2f}) {'ok' if lin_ours <= 1.2 * lin_base else 'MISSED'}")
    ok &= lin_ours <= 1.2 * lin_base

    q = f"UNWIND range(1, {n_rows}) AS x RETURN x % 1000 AS k, count(*), sum(x)"
    def base_d():
        d = {}
        for x in range(1, n_rows + 1):
            e = d.setdefault(x % 1000, [0, 0])
            e[0] += 1
            e[1] += x
        return [{"k": k, "count(*)": c, "sum(x)": s} for k, (c, s) in d.items()]
    assert g.execute(q) == base_d()
    ok &= report(f"(d) {n_rows} rows grouped with count(*) and sum", best(lambda: g.execute(q), 3),
                 best(base_d, 3), 2.0, "dict loop")


if __name__ == "__main__":
    main()
