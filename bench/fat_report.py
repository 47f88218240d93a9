#!/usr/bin/env python3
"""Prints the FAT image figures and the target from what fat_tree.sh measured.

  fat_report.py RESULTS_DIR RUNS MACHINE

RESULTS_DIR holds, for each image NAME (f20000, f50000), NAME.list.json and
NAME.readonly.json (hyperfine: redat first, the mtools command second),
NAME.redat.strace and NAME.mattrib.strace (strace -c -f of one /A+R run of
each), and summary.tsv (name, files, read-only files afterwards, bytes
changed, fsck.fat's verdict).
"""
import json
import os
import sys

from report import system_calls  # the total of a strace -c summary


def timings(path):
    with open(path) as export:
        return [(entry["command"], entry["median"], entry["user"] + entry["system"])
                for entry in json.load(export)["results"]]


def main(argv):
    results, runs, machine = argv[1], argv[2], argv[3]
    print()
    print("REDAT on FAT32 images against mtools, median of %s runs (after two warm-ups)" % runs)
    print(machine)
    print()
    header = "%-8s %-15s %10s %8s %8s %8s" % ("image", "command", "median ms", "ratio", "cpu ms", "calls")
    print(header)
    print("-" * len(header))
    ratios = {}
    summary = {}
    with open(os.path.join(results, "summary.tsv")) as table:
        for line in table:
            name, files, read_only, changed, fsck = line.rstrip("\n").split("\t")
            summary[name] = (int(files), int(read_only), int(changed), fsck)
    for name in sorted(summary, key=lambda n: summary[n][0]):
        for case in ("list", "readonly"):
            (redat, redat_median, redat_cpu), (peer, peer_median, peer_cpu) = timings(
                os.path.join(results, "%s.%s.json" % (name, case)))
            ratios[(name, case)] = redat_median / peer_median
            calls = {"readonly": (system_calls(os.path.join(results, name + ".redat.strace")),
                                  system_calls(os.path.join(results, name + ".mattrib.strace")))}
            redat_calls, peer_calls = calls.get(case, ("", ""))
            print("%-8s %-15s %10.1f %8s %8.1f %8s" % (name, redat, redat_median * 1e3, "", redat_cpu * 1e3, redat_calls))
            print("%-8s %-15s %10.1f %8.2f %8.1f %8s" % (name, peer, peer_median * 1e3, ratios[(name, case)],
                                                         peer_cpu * 1e3, peer_calls))
        files, read_only, changed, fsck = summary[name]
        print("%-8s redat set %d of %d files read-only (mattrib), %d bytes changed, fsck.fat -n %s"
              % (name, read_only, files, changed, fsck))
        print()
    print("ratio: redat's median divided by the mtools command's (below 1 is faster).")
    print("calls: system calls of one /A+R run of each, start-up included (strace -c -f).")
    print()
    print("targets")
    largest = max(summary, key=lambda n: summary[n][0])
    value = ratios[(largest, "readonly")]
    text = "/S /A+R on %d files: at most 2.0 x mattrib -/ +r" % summary[largest][0]
    print("  %s  %.2f x  %s" % (text, value, "PASS" if value <= 2.0 else "MISS"))
    ok = all(read_only == files and fsck == "clean" for files, read_only, _, fsck in summary.values())
    print("  every file read-only afterwards and fsck.fat clean  %s" % ("PASS" if ok else "MISS"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
