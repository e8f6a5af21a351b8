"""datetime(text) against Python's datetime.fromisoformat on the same
1,000,000 seeded texts (60 % RFC 3339 with seconds and 0/3/6/9 fraction
digits, Z or ±HH:MM; 20 % without seconds; 20 % with ±HHMM or ±HH).

The texts come from the C++ program bench/temporal_bench (--dump), which
then times the `datetime` registry entry on them; this script times
fromisoformat (results kept, best of three) and prints both and the ratio.
Goal: datetime at least 2x faster than fromisoformat. Once queries run, it
also times `UNWIND $texts AS t RETURN count(datetime(t))`.

    python bench/temporal_bench.py --bin build/bench/temporal_bench [--n N]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from datetime import datetime


def best_of(n, f, setup=None):
    best = float("inf")
    for _ in range(n):
        if setup:
            setup()
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bench/temporal_bench")
    ap.add_argument("--n", type=int, default=1_000_000)
    args = ap.parse_args()

    fromiso = datetime.fromisoformat
    # Results kept, as on the C++ side: each run's list lives until the next
    # run starts (dropped outside the timed part).
    kept = []

    def parse_all():
        kept.append([fromiso(t) for t in texts])

    # The two sides take turns (twice each, best of three runs every time),
    # so that a busy machine weighs on both alike.
    ours = zone = py_ns = float("inf")
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "texts.txt")
        subprocess.run([args.bin, "--n", str(args.n), "--dump", path], check=True)
        with open(path) as f:
            texts = f.read().splitlines()
        for turn in range(2):
            out = subprocess.run([args.bin, "--texts", path], capture_output=True, text=True)
            if turn == 0:
                print(out.stdout, end="")
            if out.returncode != 0:
                print("temporal_bench failed:", out.stderr, file=sys.stderr)
                return 1
            result = dict(kv.split("=") for kv in out.stdout.strip().splitlines()[-1].split()[1:])
            ours = min(ours, float(result["offset_ns"]))
            zone = min(zone, float(result["zone_ns"]))
            py_ns = min(py_ns, best_of(3, parse_all, setup=kept.clear) / len(texts) * 1e9)
            kept.clear()

    print(f"baseline datetime.fromisoformat: {py_ns:.1f} ns/call (results kept)")
    print(f"datetime(text) offsets: {ours:.1f} ns/call, ratio {py_ns / ours:.2f}x "
          f"(goal >= 2x: {'met' if py_ns / ours >= 2 else 'NOT met'})")
    print(f"datetime(text) [Europe/Berlin]: {zone:.1f} ns/call, {py_ns / zone:.2f}x fromisoformat")

    try:
        import quarl
        execute = getattr(quarl, "execute", None)
    except ImportError:
        execute = None
    if execute is None:
        print("query form: skipped (quarl.execute is not available)")
        return 0
    q = "UNWIND $texts AS t RETURN count(datetime(t)) AS n"
    try:
        execute(q, {"texts": texts[:10]})
    except RuntimeError:
        # Until aggregation runs: every row evaluates datetime(t), none is returned.
        q = "UNWIND $texts AS t WITH datetime(t) AS d WHERE d IS NULL RETURN d"
    secs = best_of(3, lambda: execute(q, {"texts": texts}))
    q_ns = secs / len(texts) * 1e9
    print(f"query {q!r}: {q_ns:.1f} ns/text, {py_ns / q_ns:.2f}x fromisoformat "
          "(parameter conversion included)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
