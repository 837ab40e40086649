#!/usr/bin/env python3
"""Start-up time of the static binary against the dynamic one.

With --position-dependent, also against a static binary linked position-dependent (configured
with -DIFREPORT_STATIC_PIE=OFF), which is what a static PIE's self-relocation costs at start.
Runs them alternately, in a network namespace of their own that holds only the loopback, so that
what is measured is mostly exec, the loader and the C++ runtime's start, and prints each one's
median wall time and the ratio.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

from own_namespace import run_again_in_own_network_namespace


def wall_seconds(binary):
    start = time.perf_counter()
    subprocess.run([binary], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dynamic", default=os.path.join(here, "..", "build", "ifreport"))
    parser.add_argument("--static", default=os.path.join(here, "..", "build-static", "ifreport"))
    parser.add_argument("--position-dependent", metavar="STATIC_NO_PIE")
    parser.add_argument("--runs", type=int, default=1000)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("needs root: it runs in a network namespace of its own")
    run_again_in_own_network_namespace()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    binaries = {"dynamic": os.path.abspath(args.dynamic), "static": os.path.abspath(args.static)}
    if args.position_dependent:
        binaries["position-dependent"] = os.path.abspath(args.position_dependent)
    samples = {name: [] for name in binaries}
    for name, binary in binaries.items():
        wall_seconds(binary)
    for _ in range(args.runs):
        for name, binary in binaries.items():
            samples[name].append(wall_seconds(binary))
    medians = {name: statistics.median(s) for name, s in samples.items()}
    for name, binary in binaries.items():
        print(f"{name}: {os.path.getsize(binary)} bytes, median {medians[name] * 1e6:.0f} us")
    print(f"static/dynamic start-up ratio: {medians['static'] / medians['dynamic']:.2f} "
          f"({args.runs} alternating runs each)")
    if args.position_dependent:
        print(f"static/position-dependent start-up ratio: "
              f"{medians['static'] / medians['position-dependent']:.2f}")


if __name__ == "__main__":
    main()
