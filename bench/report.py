#!/usr/bin/env python3
"""Prints the benchmark's figures and its targets from what run.sh measured.

  report.py RESULTS_DIR SCALE RUNS MACHINE

RESULTS_DIR holds, for each case, NAME.json (hyperfine), NAME.K.perf (perf
stat of raw_syscalls:sys_enter) or NAME.K.strace (strace -c -f) and
NAME.K.time (/usr/bin/time -v) for its K-th command, and cases.tsv (name,
file count, command labels).  For redat (and an older build, "before"),
NAME.K.start.perf or .start.strace counts the same command in an empty
directory: its start-up, which the calls per file leave out.
"""
import json
import os
import sys

MB = 1024 * 1024


def read_cases(results):
    cases = []
    with open(os.path.join(results, "cases.tsv")) as table:
        for line in table:
            name, count, labels = line.rstrip("\n").split("\t")
            cases.append((name, int(count), labels.split("|")))
    return cases


def timings(results, name):
    """Median wall time, mean processor time (user and system) and mean user time of each command."""
    with open(os.path.join(results, name + ".json")) as export:
        return [(entry["median"], entry["user"] + entry["system"], entry["user"])
                for entry in json.load(export)["results"]]


def system_calls(path):
    if not os.path.exists(path):
        return None
    with open(path) as summary:
        for line in summary:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    raise ValueError("no total in " + path)


def perf_calls(path):
    """The count of raw_syscalls:sys_enter in a perf stat -x, report."""
    if not os.path.exists(path):
        return None
    with open(path) as summary:
        for line in summary:
            fields = line.split(",")
            if len(fields) > 2 and "raw_syscalls:sys_enter" in fields[2]:
                return int(fields[0])
    return None


def per_file(calls, start_up, count):
    if calls is None:
        return None
    return (calls - (start_up or 0)) / count


def peak_rss_bytes(path):
    with open(path) as report:
        for line in report:
            if "Maximum resident set size" in line:
                return int(line.rsplit(":", 1)[1]) * 1024
    raise ValueError("no peak memory in " + path)


def main(argv):
    results, scale, runs, machine = argv[1], int(argv[2]), argv[3], argv[4]
    figures = {}
    print()
    print("REDAT benchmark, scale %d, median of %s runs (after one warm-up)" % (scale, runs))
    print(machine)
    print()
    header = "%-11s %-15s %10s %8s %8s %10s %10s" % ("case", "command", "median s", "ratio", "cpu s",
                                                    "calls/file", "peak MB")
    print(header)
    print("-" * len(header))
    for name, count, labels in read_cases(results):
        measured = timings(results, name)
        rows = []
        for position, label in enumerate(labels):
            base = os.path.join(results, "%s.%d" % (name, position))
            rows.append({
                "label": label,
                "median": measured[position][0],
                "cpu": measured[position][1],
                "user": measured[position][2],
                "strace_calls": per_file(system_calls(base + ".strace"), system_calls(base + ".start.strace"), count),
                "perf_calls": per_file(perf_calls(base + ".perf"), perf_calls(base + ".start.perf"), count),
                "rss": peak_rss_bytes(base + ".time"),
            })
        for row in rows:
            row["calls"] = row["perf_calls"] if row["perf_calls"] is not None else row["strace_calls"]
        figures[name] = {"count": count, "rows": rows}
        for row in rows:
            ratio = "" if row is rows[0] else "%.2f" % (rows[0]["median"] / row["median"])
            calls = "-" if row["calls"] is None else "%.2f" % row["calls"]
            print("%-11s %-15s %10.3f %8s %8.3f %10s %10.1f"
                  % (name, row["label"], row["median"], ratio, row["cpu"], calls, row["rss"] / MB))
    print()
    print("ratio: redat's median divided by that command's (below 1 is faster).")
    print("cpu s: mean user and system time; less swayed than the wall time by what")
    print("else the machine does.")
    print("calls/file: system calls a file, counted by perf (raw_syscalls:sys_enter) where")
    print("it can count, else by strace; for redat without its start-up (the same command")
    print("in an empty directory), the directory reads and the report's writes counted in.")
    print()

    def redat(name):
        return figures[name]["rows"][0]

    def peer(name, position):
        return figures[name]["rows"][position]

    def labelled(name, label):
        return next(row for row in figures[name]["rows"] if row["label"] == label)

    flat = figures["list"]["count"] if "list" in figures else (
        figures["stamp"]["count"] if "stamp" in figures else 0)
    deep = figures["stamp-deep"]["count"] if "stamp-deep" in figures else 0
    deep_directories = 20 * 511  # the groups of make_fixture.py deep, each with its root

    def per_directory(deep_case, flat_case, label=None):
        """What a directory of the deep tree costs beyond its files, in us: the
        tree's time less that of as many files in one directory; redat's
        (the first command of each case) where no label is given."""
        tree = (labelled(deep_case, label) if label else redat(deep_case))["median"]
        one = (labelled(flat_case, label) if label else redat(flat_case))["median"]
        one *= figures[deep_case]["count"] / figures[flat_case]["count"]
        return (tree - one) / deep_directories * 1e6

    wanted = [
        ("stamping %d files on disk: at most 1.0 x find -exec touch -m -d +" % flat,
         lambda: redat("stamp")["median"] / peer("stamp", 1)["median"], 1.0, "%.2f x"),
        ("stamping %d files on tmpfs: at most 1.15 x find -exec touch -m -d +" % flat,
         lambda: redat("stamp-tmpfs")["median"] / peer("stamp-tmpfs", 1)["median"], 1.15, "%.2f x"),
        ("system calls a file, stamping: at most 5",
         lambda: redat("stamp")["calls"], 5.0, "%.2f"),
        ("stamping the deep tree (%d files) on disk: at most 1.15 x find+touch" % deep,
         lambda: redat("stamp-deep")["median"] / peer("stamp-deep", 1)["median"], 1.15, "%.2f x"),
        ("a directory of the deep tree beyond a flat directory, disk: at most 10 us",
         lambda: per_directory("stamp-deep", "stamp"), 10.0, "%.1f us"),
        ("a directory of the deep tree beyond a flat directory, tmpfs: at most 10 us",
         lambda: per_directory("stamp-deep-tmpfs", "stamp-tmpfs"), 10.0, "%.1f us"),
        ("/A+R: at most 1.0 x setfattr + chmod",
         lambda: redat("readonly")["median"] / peer("readonly", 2)["median"], 1.0, "%.2f x"),
        ("/A+R: at most 1.3 x find -exec chmod a-w +",
         lambda: redat("readonly")["median"] / peer("readonly", 1)["median"], 1.3, "%.2f x"),
        ("/A+R on read-only files: at most 1.1 x redat's listing",
         lambda: redat("readonly-again")["median"] / peer("readonly-again", 1)["median"], 1.1, "%.2f x"),
        ("listing %d files, C: at most 0.7 x ls -l --full-time" % flat,
         lambda: redat("list")["median"] / peer("list", 1)["median"], 0.7, "%.2f x"),
        ("listing %d files, C.UTF-8: at most 0.7 x ls -l --full-time" % flat,
         lambda: redat("list-utf8")["median"] / peer("list-utf8", 1)["median"], 0.7, "%.2f x"),
        ("user time per file, stamping: at most 2 us",
         lambda: redat("stamp")["user"] / flat * 1e6, 2.0, "%.2f us"),
        ("peak RSS, %d-file directory: under 64 MB" % flat,
         lambda: max(redat(name)["rss"] for name in ("list", "stamp", "readonly")) / MB, 64.0, "%.1f MB"),
        ("peak RSS, /S on the deep tree: under 12 MB",
         lambda: redat("stamp-deep")["rss"] / MB, 12.0, "%.1f MB"),
    ]
    targets = []
    for text, measure, limit, form in wanted:
        try:
            value = measure()
            if value is not None:
                targets.append((text, value, limit, form))
        except (KeyError, StopIteration):
            pass  # a case this run did not measure
    if all(name in figures for name in ("list", "stamp", "readonly", "stamp-tree")):
        print("processor time (cpu s) of redat against: ls -l %.2f x, find -exec touch + %.2f x, "
              "find -exec chmod + %.2f x"
              % tuple(redat(name)["cpu"] / peer(name, 1)["cpu"] for name in ("list", "stamp", "readonly")))
        floor_rows = {name: labelled(name, "floor") for name in ("stamp", "readonly")}
        print("the floor of the same calls against the peer: stamping %.2f x find+touch, read-only %.2f x setfattr+chmod"
              % (floor_rows["stamp"]["median"] / peer("stamp", 1)["median"],
                 floor_rows["readonly"]["median"] / peer("readonly", 2)["median"]))
        tree_rows = figures["stamp-tree"]["rows"]
        print("/S over %d directories against /S in one directory of as many files: %.2f x"
              % (figures["stamp-tree"]["count"] // 50, tree_rows[0]["median"] / tree_rows[2]["median"]))
        print("per file: listing %.2f us, stamping %.2f us; memory %.0f bytes a file (listing)"
              % (redat("list")["median"] / flat * 1e6, redat("stamp")["median"] / flat * 1e6,
                 redat("list")["rss"] / flat))
    for name, where in (("stamp", "disk"), ("stamp-tmpfs", "tmpfs")):
        if name not in figures:
            continue
        print("stamping on %s: redat %.2f x find+touch, %.2f x xargs touch, %.2f x its floor; the floor %.2f x find+touch"
              % (where, redat(name)["median"] / labelled(name, "find+touch")["median"],
                 redat(name)["median"] / labelled(name, "xargs touch")["median"],
                 redat(name)["median"] / labelled(name, "floor")["median"],
                 labelled(name, "floor")["median"] / labelled(name, "find+touch")["median"]))
    for deep_case, flat_case, where in (("stamp-deep", "stamp", "disk"), ("stamp-deep-tmpfs", "stamp-tmpfs", "tmpfs")):
        if deep_case not in figures or flat_case not in figures:
            continue
        print("a directory of the deep tree beyond a flat directory on %s: redat %.1f us, find+touch %.1f us, floor %.1f us"
              % (where, per_directory(deep_case, flat_case),
                 per_directory(deep_case, flat_case, "find+touch"), per_directory(deep_case, flat_case, "floor")))
    if "stamp-wide" in figures:
        print("/S over %d sibling directories of one file: peak RSS %.1f MB (find+touch %.1f MB), %.2f x find+touch"
              % (figures["stamp-wide"]["count"], redat("stamp-wide")["rss"] / MB, peer("stamp-wide", 1)["rss"] / MB,
                 redat("stamp-wide")["median"] / peer("stamp-wide", 1)["median"]))
    print()
    befores = [name for name in figures if any(row["label"] == "before" for row in figures[name]["rows"])]
    if befores:
        print("before and after, side by side (median s; cpu s; system calls a file)")
        for name in befores:
            now, then = redat(name), labelled(name, "before")
            calls = ""
            if now["calls"] is not None and then["calls"] is not None:
                calls = "; calls %.2f -> %.2f" % (then["calls"], now["calls"])
            print("  %-11s %8.3f -> %8.3f (%+.1f %%); cpu %.3f -> %.3f (%+.1f %%)%s"
                  % (name, then["median"], now["median"], (now["median"] / then["median"] - 1) * 100,
                     then["cpu"], now["cpu"], (now["cpu"] / then["cpu"] - 1) * 100, calls))
        print()
    elif "stamp" in figures and "readonly" in figures and redat("stamp")["calls"] is not None:
        print("system calls a file: stamping %.2f, /A+R %.2f" % (redat("stamp")["calls"], redat("readonly")["calls"]))
        print()
    if "list-base" in figures and "list" in figures:
        base_count = figures["list-base"]["count"]
        for operation in ("list", "stamp"):
            time_growth = redat(operation)["median"] / redat(operation + "-base")["median"]
            memory_growth = redat(operation)["rss"] / redat(operation + "-base")["rss"]
            print("%s: %.2f us a file at %d files, %.2f us at %d; %.0f and %.0f bytes a file"
                  % (operation, redat(operation + "-base")["median"] / base_count * 1e6, base_count,
                     redat(operation)["median"] / flat * 1e6, flat,
                     redat(operation + "-base")["rss"] / base_count, redat(operation)["rss"] / flat))
            targets.append(("%s, %d to %d files: time at most 12-fold" % (operation, base_count, flat),
                            time_growth, 12.0, "%.1f-fold"))
            targets.append(("%s, %d to %d files: memory at most 11-fold" % (operation, base_count, flat),
                            memory_growth, 11.0, "%.1f-fold"))
    else:
        print("(growth to ten times as many files: run with --scale 10)")
        print()
    if not targets:
        return 0
    width = max(len(text) for text, *_ in targets)
    print("targets")
    for text, value, limit, form in targets:
        if text.startswith("peak RSS"):
            verdict = "PASS" if value < limit else "MISS"
        else:
            # As shown: a count of 5.00 a file is 5, whatever is left of the start-up.
            verdict = "PASS" if round(value, 2) <= limit else "MISS"
        print("  %-*s  %12s  %s" % (width, text, form % value, verdict))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
