#!/usr/bin/python3
"""The binary that deploy/ansible/ifreport.yml chooses for each answer of `uname -m`, checked
with the Python that Debian's ansible-core runs on:
  tests/e2e/ansible/architectures_test.py
"""
import os
import runpy
import sys

CASES = [
    ("x86_64", "amd64"),
    ("aarch64", "arm64"),
    ("arm64", "arm64"),
    ("armv7l", "armhf"),
    ("armv8l", "armhf"),
    ("armv6l", "armel"),
    ("armv5tel", "armel"),
    ("armv5tejl", "armel"),
    ("i686", "i386"),
    ("i586", "i386"),
    ("i386", "i386"),
    ("s390x", "s390x"),
    ("ppc64le", "ppc64el"),
    ("mips", "mipsel"),
    ("mips64", "mips64el"),
    ("riscv64", "riscv64"),
    # No binary: other machines, and names that only begin or end like one.
    ("ppc64", None),
    ("s390", None),
    ("armv4tl", None),
    ("sparc64", None),
    ("loongarch64", None),
    ("x86_64-v2", None),
    ("mips64el", None),
    ("x86_64\n", None),
    ("", None),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "..", "deploy", "ansible", "action_plugins",
                        "ifreport_collect.py")
    architecture_for = runpy.run_path(path)["architecture_for"]
    wrong = [f"uname -m {machine!r}: chose {architecture_for(machine)!r}, expected {arch!r}"
             for machine, arch in CASES if architecture_for(machine) != arch]
    print("\n".join(wrong) or f"ansible: the binary of each of {len(CASES)} machines")
    sys.exit(1 if wrong else 0)


main()
