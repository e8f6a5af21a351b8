"""Scalar built-ins against their Python counterparts, on the same data.

Makes 1,000,000 ASCII words and 1,000,000 Greek words of 3-12 letters and
1,000,000 floats uniform in +-10^6 with their texts (repr, which is
positional in this range), times str.upper, repr and float on them, then
runs the C++ program bench/functions_bench.cpp on the very same inputs:
toUpper, toString and toFloat called through the registry on values made
before timing. Each side takes the best of three runs.

Goals (ratio = Python time / quarl time):
  toUpper ASCII >= 1x, toUpper Greek >= 0.5x, toString >= 3x, toFloat >= 2x,
  and no heap allocation per call but the result (1.0 per call for the
  string results, 0 for toFloat).

    python bench/functions_bench.py [--bin build/bench/functions_bench] [--n N]
"""
import argparse
import collections
import os
import random
import subprocess
import sys
import tempfile
import time

GREEK = [chr(c) for c in range(0x3B1, 0x3CA)]  # α..ω, ς included
LATIN = "abcdefghijklmnopqrstuvwxyz"


def make_inputs(n, seed=12345):
    rng = random.Random(seed)
    ascii_words = ["".join(rng.choice(LATIN) for _ in range(rng.randint(3, 12))) for _ in range(n)]
    greek_words = ["".join(rng.choice(GREEK) for _ in range(rng.randint(3, 12))) for _ in range(n)]
    floats = [rng.uniform(-1e6, 1e6) for _ in range(n)]
    return ascii_words, greek_words, floats


def float_text(x):
    # toString has no trailing ".0"; repr of a float in this range is
    # otherwise the same positional shortest text.
    t = repr(x)
    return t[:-2] if t.endswith(".0") else t


def per_call_ns(fn, xs, runs=3):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        collections.deque(map(fn, xs), maxlen=0)  # results dropped as they come
        best = min(best, time.perf_counter() - t0)
    return best / len(xs) * 1e9


def run_cpp(binary, path, n, runs=3):
    best = {}
    for _ in range(runs):
        out = subprocess.run([binary, path, str(n)], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            name, ns, allocs, wrong = line.split()
            ns = float(ns)
            if name not in best or ns < best[name][0]:
                best[name] = (ns, float(allocs), int(wrong))
    return best


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bench", "functions_bench"))
    ap.add_argument("--n", type=int, default=1_000_000)
    args = ap.parse_args()

    ascii_words, greek_words, floats = make_inputs(args.n)
    texts = [float_text(x) for x in floats]
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        for w in ascii_words:
            f.write(f"A {w}\n")
        for w in greek_words:
            f.write(f"G {w}\n")
        for t in texts:
            f.write(f"F {t}\n")
        path = f.name
    try:
        cpp = run_cpp(args.bin, path, args.n)
    finally:
        os.unlink(path)

    cases = [
        ("toUpper ASCII", "toupper_ascii", per_call_ns(str.upper, ascii_words), "str.upper", 1.0),
        ("toUpper Greek", "toupper_greek", per_call_ns(str.upper, greek_words), "str.upper", 0.5),
        ("toString float", "tostring_float", per_call_ns(repr, floats), "repr", 3.0),
        ("toFloat text", "tofloat_text", per_call_ns(float, texts), "float", 2.0),
    ]
    print(f"{args.n} calls each, best of 3; ratio = Python ns / quarl ns")
    failed = False
    for label, key, py_ns, baseline, goal in cases:
        ns, allocs, wrong = cpp[key]
        ratio = py_ns / ns
        ok = ratio >= goal and wrong == 0
        failed |= not ok
        print(f"  {label:15s} quarl {ns:7.1f} ns  {baseline:9s} {py_ns:7.1f} ns  ratio {ratio:5.2f}x "
              f"(goal >= {goal}x) {'ok' if ok else 'MISSED'}; {allocs:.2f} allocations/call"
              + (f"; {wrong} wrong results" if wrong else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
