"""Reads what ctest says of a run, rather than its "% tests passed" line, which counts a skipped
test as passed: how many tests ran, failed, were skipped and did not run, from its console output
(the summary and "The following tests did not run:"), and why each skipped test skipped, from
its LastTest.log.

usage: ctest_verdict.py OUTPUT LASTTEST --as root|nobody
No test may fail or not run. The skipped tests must be exactly those whose output gives a reason
that the user allows:
  root     the kernel test alone, where the root has no QEMU: every namespace test must run
  nobody   the namespace tests, at least one, each saying that it needs root, and the kernel test
           where there is no QEMU
Prints one line of the counts; exits non-zero, saying why, where the run is not so.
"""

import re
import sys

NO_QEMU = r"^skipped: qemu-system-\S+ missing"
NOT_ROOT = r"^skipped: not root: creating a network namespace needs root$"
ALLOWED = {"root": ([NO_QEMU], None), "nobody": ([NO_QEMU], NOT_ROOT)}


def fail(message):
    sys.exit(f"ctest_verdict.py: {message}")


def console(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    summary = re.findall(r"^(\d+)% tests passed, (\d+) tests? failed out of (\d+)$", text, re.M)
    if len(summary) != 1:
        fail(f"{path} holds {len(summary)} summaries of ctest, not one")
    failed, total = int(summary[0][1]), int(summary[0][2])
    did_not_run = {}
    listing = re.search(r"^The following tests did not run:\n((?:\s+\d+ - .*\n?)+)", text, re.M)
    if listing:
        for line in listing.group(1).splitlines():
            match = re.fullmatch(r"\s+\d+ - (\S+) \(([^)]+)\)", line)
            if not match:
                fail(f"not a line of the tests that did not run: {line!r}")
            did_not_run[match.group(1)] = match.group(2)
    return total, failed, did_not_run


def reasons(path, patterns):
    """The tests whose output in LastTest.log holds a line that one of PATTERNS matches."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = set()
    for match in re.finditer(r'^\d+/\d+ Testing: (\S+)\n(.*?)^"\1" end time:', text, re.M | re.S):
        if any(re.search(pattern, line) for pattern in patterns for line in match.group(2).splitlines()):
            found.add(match.group(1))
    return found


def listed(names):
    return " ".join(f"{name} ({why})" for name, why in sorted(names.items()))


def main(arguments):
    if len(arguments) != 4 or arguments[2] != "--as" or arguments[3] not in ALLOWED:
        fail("usage: ctest_verdict.py OUTPUT LASTTEST --as root|nobody")
    output, last_test = arguments[:2]
    may, must = ALLOWED[arguments[3]]
    total, failed, did_not_run = console(output)
    skipped = {name for name, why in did_not_run.items() if why == "Skipped"}
    others = {name: why for name, why in did_not_run.items() if why != "Skipped"}
    if failed or others:
        fail(f"{failed} of {total} tests failed, and these did not run: {listed(others)}")
    patterns = may + ([must] if must else [])
    said = reasons(last_test, patterns) if patterns else set()
    if skipped != said:
        fail(f"skipped without a reason allowed here: {sorted(skipped - said)}; "
             f"gave one and ran: {sorted(said - skipped)}")
    if must and not reasons(last_test, [must]):
        fail(f"no test skipped saying what matches {must}")
    by_reason = ", ".join(f"{len(reasons(last_test, [p]) & skipped)} for {p}" for p in patterns)
    print(f"{total - len(skipped)} of {total} tests ran and passed, {len(skipped)} skipped"
          f"{' (' + by_reason + ')' if skipped else ''}, none failed or not run")


if __name__ == "__main__":
    main(sys.argv[1:])
