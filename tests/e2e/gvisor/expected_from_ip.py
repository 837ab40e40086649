#!/usr/bin/env python3
"""Checks a report against the same sandbox's own `ip -j -d link show` and `ip -j addr show`.

Reads, on standard input, the sections that the sandbox printed: "== report", then the report;
"== links", then ip's link JSON; "== addresses", then ip's address JSON. Derives from the JSON the
report that the output rules give for those links and addresses and compares the two as sets of
blocks, and the address lines within a block as sets: the sandbox's dumps come in no fixed order.
Exits 1 and prints both sides on a difference.
"""

import ipaddress
import json
import sys

FLAG_NAMES = [("UP", "up"), ("BROADCAST", "broadcast"), ("LOOPBACK", "loopback"),
              ("POINTOPOINT", "pointtopoint"), ("MULTICAST", "multicast")]
# The kinds whose report name follows the family of the tunnel's local end: each kind's IPv4 and
# IPv6 name.
FAMILY_NAMED = {"gre": ("gre", "ip6gre"), "ip6gre": ("gre", "ip6gre"),
                "gretap": ("gretap", "ip6gretap"), "ip6gretap": ("gretap", "ip6gretap"),
                "vti": ("vti", "vti6"), "vti6": ("vti", "vti6")}


def sections(text):
    out, name = {}, None
    for line in text.splitlines(keepends=True):
        if line.startswith("== "):
            name = line[3:].strip()
            out[name] = ""
        elif name is not None:
            out[name] += line
    return out


def type_name(link):
    info = link.get("linkinfo", {})
    kind = info.get("info_kind")
    if kind is None:
        return "device"
    if kind == "tun":
        return "tuntap"
    if kind in FAMILY_NAMED:
        # Dotted for IPv4, also when IPv4-mapped; any other or a missing local end is IPv6.
        ipv4 = "." in info.get("info_data", {}).get("local", "")
        return FAMILY_NAMED[kind][0 if ipv4 else 1]
    return kind


def hardware_address(link):
    address = link.get("address", "")
    if not address:
        return ""
    parts = address.split(":")
    if any(len(p) != 2 for p in parts):
        sys.exit(f"{link['ifname']}: cannot read link address {address!r}")
    return "" if all(p == "00" for p in parts) else address.lower()


def address_text(info):
    local = ipaddress.ip_address(info["local"])
    if local.version == 6 and local.ipv4_mapped is not None:
        return str(local.ipv4_mapped)
    return local.compressed


def expected_blocks(links, addresses):
    by_index = {entry["ifindex"]: entry.get("addr_info", []) for entry in addresses}
    blocks = []
    for link in links:
        flags = set(link.get("flags", []))
        head = [f"Looking at iface: {link['ifname']} \n"]
        kind = type_name(link)
        head.append(f"{kind} \n")
        if kind.lower() == "bridge":
            head.append(f"FOUND BRIDGE!! {hardware_address(link)} \n")
        if "POINTOPOINT" in flags:
            head.append(f"FOUND POINTTOPOINT!! {hardware_address(link)} \n")
        names = [name for flag, name in FLAG_NAMES if flag in flags]
        head.append(f"FLAGS: {'|'.join(names) or '0'} \n")
        cidrs = []
        for info in by_index.get(link["ifindex"], []):
            width = {"inet": 32, "inet6": 128}.get(info.get("family"))
            if width is not None and info["prefixlen"] <= width:
                cidrs.append(f"CIDR: {address_text(info)} \n")
        blocks.append((head, cidrs))
    return blocks


def report_blocks(report):
    blocks = []
    for line in report.splitlines(keepends=True):
        if line.startswith("Looking at iface: "):
            blocks.append(([], []))
        if not blocks:
            sys.exit(f"the report starts with {line!r}, not a name line")
        blocks[-1][1 if line.startswith("CIDR: ") else 0].append(line)
    return blocks


def canonical(blocks):
    return sorted("".join(head) + "".join(sorted(cidrs)) for head, cidrs in blocks)


def main():
    parts = sections(sys.stdin.read())
    missing = {"report", "links", "addresses"} - parts.keys()
    if missing:
        sys.exit(f"the sandbox printed no {', '.join(sorted(missing))} section")
    expected = canonical(expected_blocks(json.loads(parts["links"]), json.loads(parts["addresses"])))
    got = canonical(report_blocks(parts["report"]))
    if got != expected:
        print("the report differs from what ip shows in the same sandbox")
        print("-- expected (from ip), blocks sorted:\n" + "".join(expected))
        print("-- ifreport, blocks sorted:\n" + "".join(got))
        sys.exit(1)
    lines = sum(block.count("\n") for block in got)
    print(f"{len(got)} interfaces, {lines} lines, as ip shows them")


if __name__ == "__main__":
    main()
