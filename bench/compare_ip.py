#!/usr/bin/env python3
"""ifreport against the floor of its own requests and against `ip -d address show`.

Runs as root inside a throw-away network namespace of its own. For each size, in ascending order,
it grows the namespace to that many interfaces (ifb devices by default, or bridges; one IPv4 and
one IPv6 address each), then runs the programs alternately with their output sent to a file, and
prints each one's median wall, user and system time, the ratios of the medians and the syscalls
per interface. With --plot FILE.svg it also draws them: the wall times against the number of
interfaces, and the ratios of ifreport to the floor and to ip.

The floor is bench/floor.cpp (built as ifreport_floor): exactly the report's requests with the
fewest syscalls the contract allows and no checking; its output must equal ifreport's.

Everything happens in one namespace that only grows: tearing down thousands of bridges keeps the
kernel's routing lock busy for minutes, which would skew any run made meanwhile.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from figure import load_pyplot, save_svg
from own_namespace import run_again_in_own_network_namespace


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


def add_interfaces(kind, first, last):
    with tempfile.NamedTemporaryFile("w", suffix=".batch", delete=False) as batch:
        for i in range(first, last):
            name = f"{kind[:3]}{i}"
            batch.write(f"link add {name} type {kind}\n")
            batch.write(f"address add 10.{i // 65536}.{(i // 256) % 256}.{i % 256}/32 dev {name}\n")
            batch.write(f"address add 2001:db8:{i // 65536:x}:{i % 65536:x}::1/64 dev {name} nodad\n")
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


def wait_for_namespace_teardown(limit_seconds=900):
    """Waits until no earlier namespace is being torn down: the kernel does that in the
    background, holding the routing lock for long stretches. Only that is waited for: a machine
    that is merely busy stays busy, and its figures say so through their spread."""
    deadline = time.monotonic() + limit_seconds
    announced = False
    while namespace_teardown_running():
        if time.monotonic() >= deadline:
            print("warning: the kernel is still tearing down a namespace; figures may be skewed",
                  file=sys.stderr)
            return
        if not announced:
            print("waiting for the kernel to finish tearing down earlier namespaces...",
                  file=sys.stderr)
            announced = True
        time.sleep(2)


def syscalls_per_interface(argv, interfaces):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as trace:
        subprocess.run(["strace", "-f", "-c", "-o", trace.name] + argv,
                       stdout=subprocess.DEVNULL, check=True)
        text = trace.read()
    total = re.search(r"^100\.00\s+\S+\s+\S+\s+(\d+)", text, re.M)
    return int(total.group(1)) / interfaces if total else float("nan")


def measure(args, out_dir):
    programs = {"ifreport": args.emulator + [args.binary], "floor": [args.floor]}
    if args.extra:
        programs["extra"] = args.emulator + [args.extra]
    programs["ip"] = ["ip", "-d", "address", "show"]
    outputs = {name: os.path.join(out_dir, f"{name}.txt") for name in programs}
    rows = []
    have = 0
    for size in args.sizes:
        add_interfaces(args.kind, have, size)
        have = size
        if args.wait:
            wait_for_namespace_teardown()
        # One unmeasured run of each warms the page cache and the kernel's caches.
        for name, argv in programs.items():
            run_timed(argv, outputs[name])
        with open(outputs["ifreport"], "rb") as mine, open(outputs["floor"], "rb") as floor:
            if mine.read() != floor.read():
                sys.exit("the floor program's output differs from ifreport's")
        samples = {name: [] for name in programs}
        for _ in range(args.runs):
            if args.wait:
                wait_for_namespace_teardown()
            for name, argv in programs.items():
                samples[name].append(run_timed(argv, outputs[name]))
        medians = {name: [statistics.median(s[k] for s in runs) for k in range(3)]
                   for name, runs in samples.items()}
        spreads = {name: (min(s[0] for s in runs), max(s[0] for s in runs))
                   for name, runs in samples.items()}
        calls = {name: syscalls_per_interface(programs[name], size + 1)
                 for name in programs if name != "ip"}
        rows.append((size, medians, calls, spreads))

    print(f"{args.runs} alternating runs per program and size, {args.kind} devices with one IPv4 "
          f"and one IPv6 address each; medians in milliseconds\n")
    names = list(programs)
    print("| interfaces | " + " | ".join(f"{n} wall | user | sys" for n in names)
          + " | ifreport/floor | ifreport/ip | floor/ip"
          + (" | extra/ifreport" if args.extra else "")
          + " | syscalls per interface (" + ", ".join(n for n in names if n != "ip") + ") |")
    print("|---" * (1 + 3 * len(names) + 3 + (1 if args.extra else 0) + 1) + "|")
    for size, medians, calls, _ in rows:
        cells = [f"{medians[n][k]*1e3:.1f}" for n in names for k in range(3)]
        ratios = [medians["ifreport"][0] / medians["floor"][0],
                  medians["ifreport"][0] / medians["ip"][0],
                  medians["floor"][0] / medians["ip"][0]]
        if args.extra:
            ratios.append(medians["extra"][0] / medians["ifreport"][0])
        print(f"| {size} | " + " | ".join(cells) + " | "
              + " | ".join(f"{r:.3f}" for r in ratios) + " | "
              + ", ".join(f"{calls[n]:.1f}" for n in names if n != "ip") + " |")
    if len(rows) >= 2:
        (small, ms, _, _), (large, ml, _, _) = rows[0], rows[-1]
        growth = ml["ifreport"][0] / ms["ifreport"][0]
        print(f"\nifreport wall growth {small} -> {large}: {growth:.2f}x "
              f"for {large / small:.0f}x the interfaces "
              f"(per-interface cost ratio {growth / (large / small):.2f})")
        f = ml["ifreport"]
        print(f"at {large}: system time is {f[2] / f[0]:.0%} of ifreport's wall time")
    if args.plot:
        plot(rows, names, args)


# How each program is drawn: a marker and a line style of its own, so that the figure reads in
# black and white too.
STYLES = {
    "ifreport": dict(marker="o", linestyle="-", color="#1f4e9c"),
    "floor": dict(marker="s", linestyle="--", color="#2a8a3e", markerfacecolor="none"),
    "ip": dict(marker="^", linestyle=":", color="#b5331f"),
    "extra": dict(marker="D", linestyle="-.", color="#7a4a9c", markerfacecolor="none"),
}


def plot(rows, names, args):
    """Draws the medians with their min-max spread, and the ratios, into args.plot (SVG)."""
    pyplot = load_pyplot()
    if pyplot is None:
        return
    from matplotlib.ticker import FuncFormatter, NullFormatter

    labels = {"ifreport": "ifreport", "floor": "floor program (ifreport_floor)",
              "ip": "ip -d address show", "extra": f"--extra {os.path.basename(args.extra or '')}"}
    sizes = [row[0] for row in rows]
    figure, (times, ratios) = pyplot.subplots(1, 2, figsize=(10, 4.4), constrained_layout=True)
    for name in names:
        median = [row[1][name][0] * 1e3 for row in rows]
        low = [m - row[3][name][0] * 1e3 for m, row in zip(median, rows)]
        high = [row[3][name][1] * 1e3 - m for m, row in zip(median, rows)]
        times.errorbar(sizes, median, yerr=[low, high], capsize=3, label=labels[name],
                       **STYLES[name])
    times.set_xscale("log")
    times.set_yscale("log")
    times.set_xlabel(f"interfaces ({args.kind} devices, one IPv4 and one IPv6 address each)")
    times.set_ylabel("wall time (ms): median, bars min-max")
    times.set_title("Wall time of one whole report")
    times.grid(True, which="major", linewidth=0.4)
    times.legend(loc="upper left", fontsize=9)

    ratios.axhline(1.0, color="gray", linewidth=1)
    for name, against, style in (("ifreport", "floor", "floor"), ("ifreport", "ip", "ip")):
        values = [row[1][name][0] / row[1][against][0] for row in rows]
        ratios.plot(sizes, values, label=f"{name} / {labels[against]}", **STYLES[style])
    ratios.set_xscale("log")
    ratios.set_xlabel("interfaces")
    ratios.set_ylabel("ratio of the median wall times (below 1: ifreport is faster)")
    # Plain numbers on the log axes: 1,000 reads faster than 10^3.
    plain = FuncFormatter(lambda value, _: f"{value:,.0f}" if value >= 1 else f"{value:g}")
    for axis in (times.xaxis, times.yaxis, ratios.xaxis):
        axis.set_major_formatter(plain)
        axis.set_minor_formatter(NullFormatter())
    for panel in (times, ratios):
        panel.set_xticks(sizes)
    ratios.set_title("ifreport against the floor and against ip")
    ratios.grid(True, which="major", linewidth=0.4)
    ratios.legend(loc="best", fontsize=9)

    machine = (f"{os.cpu_count()} cores, Linux {platform.release()}, "
               f"{datetime.date.today().isoformat()}, {args.runs} alternating runs per point")
    figure.suptitle(f"ifreport benchmark: {machine}", fontsize=10)
    save_svg(figure, args.plot)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    build = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")
    parser.add_argument("--sizes", default="1000,8000",
                        help="comma-separated interface counts, ascending (default 1000,8000)")
    parser.add_argument("--runs", type=int, default=9, help="runs per program and size")
    parser.add_argument("--kind", choices=["ifb", "bridge"], default="ifb",
                        help="the interfaces to make (default ifb: see the README)")
    parser.add_argument("--binary", default=os.path.join(build, "ifreport"))
    parser.add_argument("--floor", default=os.path.join(build, "ifreport_floor"))
    parser.add_argument("--extra", help="another build of ifreport to run alongside")
    parser.add_argument("--emulator", default="", metavar="COMMAND",
                        help="run ifreport and the extra build under COMMAND, a user-mode QEMU "
                        "and its options (for a build of another architecture: its syscalls "
                        "are then the emulator's)")
    parser.add_argument("--plot", metavar="FILE.svg", help="also draw the results into an SVG")
    parser.add_argument("--no-wait", dest="wait", action="store_false",
                        help="do not wait for earlier namespaces' teardown before each size and "
                        "run (for checking the output's form, not for figures)")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.floor = os.path.abspath(args.floor)
    if args.extra:
        args.extra = os.path.abspath(args.extra)
    if args.plot:
        args.plot = os.path.abspath(args.plot)
    args.emulator = args.emulator.split()
    args.sizes = sorted(int(s) for s in args.sizes.split(","))
    if args.runs < 5:
        parser.error("--runs must be at least 5")
    if os.geteuid() != 0:
        sys.exit("needs root: it builds its interfaces in a network namespace of its own")
    for binary in [args.binary, args.floor] + ([args.extra] if args.extra else []):
        if not os.access(binary, os.X_OK):
            sys.exit(f"no binary at {binary}: build first (see README)")
    run_again_in_own_network_namespace()
    out_dir = tempfile.mkdtemp(prefix="ifreport-bench-")
    try:
        measure(args, out_dir)
    finally:
        shutil.rmtree(out_dir)


if __name__ == "__main__":
    main()
