#!/usr/bin/python3
"""The binary that deploy/ansible/ifreport.yml chooses for each answer of `uname -m` and each byte
order, and the byte order that it reads off a host's answer, checked with the Python that
Debian's ansible-core runs on:
  tests/e2e/ansible/architectures_test.py
"""
import os
import runpy
import sys

# (uname -m, byte order of the host's programs, the binary's architecture)
CASES = [
    ("x86_64", "little", "amd64"),
    ("x86_64", None, "amd64"),
    ("aarch64", "little", "arm64"),
    ("arm64", "little", "arm64"),
    ("armv7l", "little", "armhf"),
    ("armv8l", "little", "armhf"),
    ("armv6l", "little", "armel"),
    ("armv5tel", "little", "armel"),
    ("armv5tejl", "little", "armel"),
    ("i686", "little", "i386"),
    ("i586", "little", "i386"),
    ("i386", None, "i386"),
    ("s390x", "big", "s390x"),
    ("ppc64le", "little", "ppc64el"),
    ("ppc", "big", "powerpc"),
    ("riscv64", "little", "riscv64"),
    # MIPS: uname says the same for both byte orders.
    ("mips", "big", "mips"),
    ("mips", "little", "mipsel"),
    ("mips64", "big", "mips64"),
    ("mips64", "little", "mips64el"),
    ("mips", None, None),
    ("mips64", None, None),
    # No binary: other machines, and names that only begin or end like one.
    ("ppc64", "big", None),
    ("ppcle", "little", None),
    ("s390", "big", None),
    ("armv4tl", "little", None),
    ("sparc64", "big", None),
    ("loongarch64", "little", None),
    ("x86_64-v2", "little", None),
    ("mips64el", "little", None),
    ("x86_64\n", "little", None),
    ("", None, None),
]

# (what the host answered, the machine and byte order read off it)
ANSWERS = [
    (b"mips\n\x7fELF\x01\x02", ("mips", "big")),
    (b"mips\n\x7fELF\x01\x01", ("mips", "little")),
    (b"mips64\n\x7fELF\x02\x02", ("mips64", "big")),
    (b"x86_64\n", ("x86_64", None)),
    (b"mips\n\x7fELF\x01", ("mips", None)),
    (b"mips\n\x7fELF\x01\x03", ("mips", None)),
    (b"mips\n\x7fELF\x01\x00", ("mips", None)),
    (b"mips\n#!/bin/", ("mips", None)),
    (b"mips\n\x00ELF\x01\x02", ("mips", None)),
    (b"", ("", None)),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "..", "deploy", "ansible", "action_plugins",
                        "ifreport_collect.py")
    plugin = runpy.run_path(path)
    architecture_for, machine_of = plugin["architecture_for"], plugin["machine_of"]
    wrong = [f"uname -m {machine!r}, {order}: chose {architecture_for(machine, order)!r}, "
             f"expected {arch!r}"
             for machine, order, arch in CASES if architecture_for(machine, order) != arch]
    wrong += [f"answer {answer!r}: read {machine_of(answer)!r}, expected {read!r}"
              for answer, read in ANSWERS if machine_of(answer) != read]
    # This machine's own shell, as the host's shell reads it.
    with open("/bin/sh", "rb") as shell:
        own = machine_of(b"x\n" + shell.read(6))[1]
    if own != sys.byteorder:
        wrong.append(f"/bin/sh here: read {own!r}, expected {sys.byteorder!r}")
    print("\n".join(wrong) or f"ansible: the binary of each of {len(CASES)} machines and byte "
          f"orders, the byte order of {len(ANSWERS) + 1} answers")
    sys.exit(1 if wrong else 0)


main()
