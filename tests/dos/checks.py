"""Checks and the table of runs that the DOS tests print."""

import difflib


def shown(text, limit=40):
    lines = text.replace("\r", "\\r").split("\n")
    if len(lines) > limit:
        lines = lines[:limit] + ["... (%d more lines)" % (len(lines) - limit)]
    return "\n".join("      | " + line for line in lines)


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.rows = []

    def expect(self, name, actual, expected):
        if actual == expected:
            self.passed += 1
            return True
        self.failed += 1
        print("FAIL: %s" % name)
        if isinstance(actual, str) and isinstance(expected, str):
            diff = difflib.unified_diff(expected.replace("\r", "\\r").split("\n"),
                                        actual.replace("\r", "\\r").split("\n"),
                                        "expected", "actual", lineterm="", n=2)
            print("\n".join("      " + line for line in list(diff)[:60]))
        else:
            print("      expected: %r\n      actual:   %r" % (expected, actual))
        return False

    def expect_true(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            return True
        self.failed += 1
        print("FAIL: %s" % name)
        if detail:
            print(shown(detail))
        return False

    def row(self, kind, command, dos_exit, other_exit, ok):
        self.rows.append((kind, command, dos_exit, other_exit, ok))

    def print_table(self, title, other):
        print()
        print(title)
        width = max([len(r[0]) for r in self.rows] + [4])
        cwidth = min(max([len(r[1]) for r in self.rows] + [7]), 64)
        print("  %-*s  %-*s  %4s  %5s  %s" % (width, "kind", cwidth, "command", "DOS", other, "same"))
        for kind, command, dos_exit, other_exit, ok in self.rows:
            other_text = "-" if other_exit is None else str(other_exit)
            print("  %-*s  %-*s  %4s  %5s  %s" % (width, kind, cwidth, command[:cwidth], dos_exit, other_text,
                                                 "yes" if ok else "NO"))

    def summary(self):
        print()
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1
