#!/usr/bin/env python3
"""ifreport against `ip -d address show` on hosts with many bridges.

Runs as root inside a throw-away network namespace of its own. For each size, in ascending order,
it grows the namespace to that many bridges (one IPv4 and one IPv6 address each), then runs both
programs alternately with their output sent to a file, and prints each one's median wall, user
and system time, the ratio of the medians and ifreport's syscalls per interface.

Everything happens in one namespace that only grows: tearing down thousands of bridges keeps the
kernel's routing lock busy for minutes, which would skew any run made meanwhile.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

INNER = "IFREPORT_BENCH_IN_NAMESPACE"


def run_timed(argv, out_path):
    """Wall, user and system seconds of one run, its stdout sent to out_path."""
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return wall, usage.ru_utime, usage.ru_stime


def add_bridges(first, last):
    with tempfile.NamedTemporaryFile("w", suffix=".batch", delete=False) as batch:
        for i in range(first, last):
            batch.write(f"link add br{i} type bridge\n")
            batch.write(f"address add 10.{i // 65536}.{(i // 256) % 256}.{i % 256}/32 dev br{i}\n")
            batch.write(f"address add 2001:db8:{i // 65536:x}:{i % 65536:x}::1/64 dev br{i} nodad\n")
        path = batch.name
    subprocess.run(["ip", "-batch", path], check=True)
    os.unlink(path)


def namespace_teardown_running():
    """True while the kernel tears down a network namespace: a worker of its netns queue is busy
    (its name then reads kworker/...+netns)."""
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().strip().endswith("+netns"):
                        return True
            except OSError:
                pass
    return False


def wait_for_quiet_kernel(limit_seconds=900):
    """Waits until no earlier namespace is being torn down (the kernel does that in the
    background, holding the routing lock for long stretches) and a routing change is quick."""
    deadline = time.monotonic() + limit_seconds
    announced = False
    while time.monotonic() < deadline:
        if not namespace_teardown_running():
            start = time.perf_counter()
            subprocess.run(["ip", "link", "set", "dev", "lo", "mtu", "65536"], check=True)
            if time.perf_counter() - start < 0.02:
                return
        if not announced:
            print("waiting for the kernel to finish tearing down earlier namespaces...",
                  file=sys.stderr)
            announced = True
        time.sleep(2)
    print("warning: the kernel stayed busy; figures may be skewed", file=sys.stderr)


def syscalls_per_interface(binary, interfaces):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as trace:
        subprocess.run(["strace", "-f", "-c", "-o", trace.name, binary],
                       stdout=subprocess.DEVNULL, check=True)
        text = trace.read()
    total = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)", text, re.M)
    return int(total.group(1)) / interfaces if total else float("nan")


def measure(args):
    out_dir = tempfile.mkdtemp(prefix="ifreport-bench-")
    ifreport = [args.binary]
    ip = ["ip", "-d", "address", "show"]
    rows = []
    have = 0
    for size in args.sizes:
        add_bridges(have, size)
        have = size
        wait_for_quiet_kernel()
        # One unmeasured run of each warms the page cache and the kernel's caches.
        run_timed(ifreport, os.path.join(out_dir, "ifreport.txt"))
        run_timed(ip, os.path.join(out_dir, "ip.txt"))
        samples = {"ifreport": [], "ip": []}
        for _ in range(args.runs):
            wait_for_quiet_kernel()
            samples["ifreport"].append(run_timed(ifreport, os.path.join(out_dir, "ifreport.txt")))
            samples["ip"].append(run_timed(ip, os.path.join(out_dir, "ip.txt")))
        medians = {name: [statistics.median(s[k] for s in runs) for k in range(3)]
                   for name, runs in samples.items()}
        lines = sum(1 for _ in open(os.path.join(out_dir, "ifreport.txt"), "rb"))
        calls = syscalls_per_interface(args.binary, size + 1)
        rows.append((size, medians, calls, lines))

    print(f"{args.runs} alternating runs per program and size; medians in milliseconds\n")
    print("| bridges | ifreport wall | user | sys | ip -d address show wall | user | sys "
          "| wall ratio | ifreport syscalls per interface |")
    print("|---|---|---|---|---|---|---|---|---|")
    for size, medians, calls, _ in rows:
        f, p = medians["ifreport"], medians["ip"]
        print(f"| {size} | {f[0]*1e3:.1f} | {f[1]*1e3:.1f} | {f[2]*1e3:.1f} "
              f"| {p[0]*1e3:.1f} | {p[1]*1e3:.1f} | {p[2]*1e3:.1f} "
              f"| {f[0]/p[0]:.2f} | {calls:.1f} |")
    if len(rows) >= 2:
        (small, ms, _, _), (large, ml, _, _) = rows[0], rows[-1]
        growth = ml["ifreport"][0] / ms["ifreport"][0]
        print(f"\nifreport wall growth {small} -> {large}: {growth:.2f}x "
              f"for {large / small:.0f}x the interfaces "
              f"(per-interface cost ratio {growth / (large / small):.2f})")
        f = ml["ifreport"]
        print(f"at {large}: system time is {f[2] / f[0]:.0%} of ifreport's wall time")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,8000",
                        help="comma-separated bridge counts, ascending (default 1000,8000)")
    parser.add_argument("--runs", type=int, default=7, help="runs per program and size")
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(__file__), "..",
                                                         "build", "ifreport"))
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.sizes = sorted(int(s) for s in args.sizes.split(","))
    if args.runs < 5:
        parser.error("--runs must be at least 5")
    if os.geteuid() != 0:
        sys.exit("needs root: it builds its bridges in a network namespace of its own")
    if not os.access(args.binary, os.X_OK):
        sys.exit(f"no binary at {args.binary}: build first (see README)")
    if os.environ.get(INNER) != "1":
        os.environ[INNER] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable, os.path.abspath(__file__)]
                  + sys.argv[1:])
    measure(args)


if __name__ == "__main__":
    main()
