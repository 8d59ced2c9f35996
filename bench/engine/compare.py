#!/usr/bin/env python3
"""The engine benchmark's figures (time_per_frame, thread CPU time), as
medians over interleaved rounds, so that a busy machine weighs on every case
alike. Run by hand on a Release build; not a test.

  compare.py record BENCH FIGURES.json   records the medians
  compare.py check BENCH FIGURES.json    fails (exit 1) where a case is more
                                         than 10 % slower than recorded
  compare.py ab BENCH_A BENCH_B          both binaries in alternate rounds,
                                         side by side (before and after)

Options: --rounds N (default 7), --filter REGEX (Google Benchmark's filter).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

LIMIT = 1.10


def one_round(bench, pattern):
    """Answers {case: ns per frame} from one run of every case."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "round.json")
        subprocess.run(
            [bench, "--benchmark_min_time=0.05", "--benchmark_enable_random_interleaving=true",
             "--benchmark_filter=" + pattern, "--benchmark_out_format=json",
             "--benchmark_out=" + out],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)
        with open(out, encoding="utf-8") as f:
            runs = json.load(f)["benchmarks"]
    return {r["name"]: r["time_per_frame"] * 1e9 for r in runs if "time_per_frame" in r}


def samples(benches, rounds, pattern):
    """Per binary {case: [ns per frame, one a round]}."""
    found = [{} for _ in benches]
    for _ in range(rounds):
        for i, bench in enumerate(benches):
            for name, value in one_round(bench, pattern).items():
                found[i].setdefault(name, []).append(value)
    return found


def medians(benches, rounds, pattern):
    return [{name: statistics.median(v) for name, v in s.items()}
            for s in samples(benches, rounds, pattern)]


def write_safely(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".figures.")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["record", "check", "ab"])
    parser.add_argument("bench")
    parser.add_argument("other")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--filter", default=".")
    args = parser.parse_args()

    if args.mode == "ab":
        # The ratio is taken round by round (A and B ran one after the other)
        # and its median shown: a change of the machine's load between rounds
        # then moves both figures of a round alike.
        before, after = samples([args.bench, args.other], args.rounds, args.filter)
        print(f"{'case':44} {'A ns/frame':>11} {'B ns/frame':>11} {'B/A':>6}")
        for name in sorted(before):
            if name in after:
                ratio = statistics.median(b / a for a, b in zip(before[name], after[name]))
                print(f"{name:44} {statistics.median(before[name]):11.2f} "
                      f"{statistics.median(after[name]):11.2f} {ratio:6.2f}")
        return 0

    if args.mode == "record":
        (figures,) = medians([args.bench], args.rounds, args.filter)
        write_safely(args.other, json.dumps(figures, indent=1, sort_keys=True) + "\n")
        return 0

    with open(args.other, encoding="utf-8") as f:
        recorded = json.load(f)
    (figures,) = medians([args.bench], args.rounds, args.filter)
    failed = 0
    for name in sorted(recorded):
        if name not in figures:
            continue
        ratio = figures[name] / recorded[name]
        verdict = "SLOWER" if ratio > LIMIT else "ok"
        failed += ratio > LIMIT
        print(f"{name:44} {recorded[name]:9.2f} {figures[name]:9.2f} {ratio:6.2f} {verdict}")
    print(f"{failed} case(s) more than {round((LIMIT - 1) * 100)} % slower than recorded")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
