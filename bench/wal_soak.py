"""Crash soak of durable graphs: many more of the crash trials that
tests/test_durable.py runs (a seeded workload on Graph.open(dir) in a child
process, killed with SIGKILL at a random moment; the directory must reopen to
the graph after the last acknowledged query or after the one under way).

Checks the goal: every trial reopens to an acknowledged state.

    python bench/wal_soak.py [--trials 1000] [--jobs 4] [--first-seed 1]
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOAD = os.path.join(HERE, "..", "tests", "wal_workload.py")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trials", type=int, default=1000)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--first-seed", type=int, default=1)
    args = ap.parse_args()
    seeds = range(args.first_seed, args.first_seed + args.trials)
    t0 = time.perf_counter()
    with tempfile.TemporaryDirectory(prefix="quarl-soak-") as root:

        def one(seed):
            p = subprocess.run([sys.executable, WORKLOAD, "trial", os.path.join(root, str(seed)), str(seed)],
                               capture_output=True, text=True, timeout=600)
            return p.returncode, (p.stdout + p.stderr).strip()

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(one, seeds))
    failed = [text for rc, text in results if rc != 0]
    texts = [text for _, text in results]
    after_next = sum("state after" in t and "acked=" in t and
                     int(t.split("acked=")[1].split()[0]) + 1 == int(t.split("state after ")[1].split(")")[0])
                     for t in texts if t.startswith("ok"))
    print(f"crash trials: {len(results)} in {time.perf_counter() - t0:.1f} s, {len(failed)} failed")
    print(f"  reopened to the state after the query under way: {after_next}; "
          f"with a checkpoint on disk: {sum(' snapshot' in t for t in texts)}; "
          f"torn tails dropped: {sum('torn-tail' in t for t in texts)}")
    print(f"goal (every trial reopens to an acknowledged state): {'met' if not failed else 'NOT met'}")
    for text in failed[:20]:
        print("  " + text)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
