"""Queries end to end against plain-Python baselines measured in the same run.
Each case prints quarl's time, the baseline's, the ratio (baseline time /
quarl time, above 1 when quarl is faster) and the goal it checks.

    python bench/query_bench.py [--repeat R] [--case NAME]
"""
import argparse
import time


def best_of(fn, repeat):
    best = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        t = time.perf_counter() - t0
        best = t if best is None or t < best else best
    return best


def report(name, goal, quarl_s, base_s, base_name):
    ratio = base_s / quarl_s
    verdict = "meets" if ratio >= goal else "MISSES"
    print(f"{name}: quarl {quarl_s * 1e3:.1f} ms, {base_name} {base_s * 1e3:.1f} ms, "
          f"ratio {ratio:.2f}x (goal >= {goal:g}x: {verdict})")


def grouped_count_sum(repeat):
    """Grouping with count(*) and sum over 1M rows against a dict loop."""
    import quarl

    g = quarl.Graph()
    query = "UNWIND range(1, 1000000) AS x RETURN x % 1000 AS k, count(*), sum(x)"

    def run_quarl():
        return g.execute(query)

    def run_python():
        d = {}
        for x in range(1, 1000001):
            e = d.setdefault(x % 1000, [0, 0])
            e[0] += 1
            e[1] += x
        return [{"k": k, "count(*)": c, "sum(x)": s} for k, (c, s) in d.items()]

    assert run_quarl() == run_python()
    report("grouped count(*) and sum over 1M rows", 2, best_of(run_quarl, repeat),
           best_of(run_python, repeat), "dict loop")


CASES = {"grouped": grouped_count_sum}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--case", choices=sorted(CASES), action="append")
    args = ap.parse_args()
    for name in args.case or CASES:
        CASES[name](args.repeat)


if __name__ == "__main__":
    main()
