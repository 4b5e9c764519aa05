#!/usr/bin/env python3
"""Runs every file of the language's test corpus with two builds of the `xtal` command and
prints, per file, the best processor time of each and the ratio new / old, then the ratio of
the totals. The two builds take turns on each file, so a busy machine disturbs both alike.

    bench/xtal/compare_corpus.py OLD_XTAL NEW_XTAL [--runs N] [--min-ms M]

Files under unit/ run with --test, as the tests run them. Files whose best time is under
--min-ms in both builds (default 5 ms) are counted in the totals but not listed: their time is
mostly process start-up. A file that behaves differently in the two builds (output or exit
status) is reported, since its times would not compare like with like.
"""
import argparse
import os
import pathlib
import resource
import subprocess
import sys

CORPUS = pathlib.Path(__file__).resolve().parents[2] / "xtal" / "tests"


def run(xtal, path):
    """One run: (processor seconds of the child, exit status, output)."""
    args = [xtal, "--test", str(path)] if path.parent.name == "unit" else [xtal, str(path)]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(args, cwd=CORPUS, capture_output=True, timeout=120)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, done.returncode, done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-ms", type=float, default=5.0)
    options = parser.parse_args()
    files = sorted(p for p in CORPUS.rglob("*.xtal") if "fixtures" not in p.parts)
    total_old = total_new = 0.0
    differ = []
    print(f"{'file':56} {'old ms':>9} {'new ms':>9} {'ratio':>7}")
    for path in files:
        best_old = best_new = float("inf")
        for _ in range(options.runs):
            t_old, status_old, out_old = run(options.old, path)
            t_new, status_new, out_new = run(options.new, path)
            best_old, best_new = min(best_old, t_old), min(best_new, t_new)
        if (status_old, out_old) != (status_new, out_new):
            differ.append(path.relative_to(CORPUS))
        total_old += best_old
        total_new += best_new
        if max(best_old, best_new) * 1e3 >= options.min_ms:
            name = str(path.relative_to(CORPUS))
            print(f"{name:56} {best_old * 1e3:9.2f} {best_new * 1e3:9.2f} {best_new / best_old:7.2f}")
    print(f"{'all ' + str(len(files)) + ' files':56} {total_old * 1e3:9.2f} {total_new * 1e3:9.2f} "
          f"{total_new / total_old:7.2f}")
    for name in differ:
        print(f"behaves differently in the two builds: {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
