#!/usr/bin/env python3
"""Captures the fuzz targets' seed corpora from a real kernel, in a throw-away namespace.

Run as root: tests/fuzz/capture_seeds.py. It rewrites tests/fuzz/corpus/*.
"""

import os
import socket
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

NLMSG_ERROR, NLMSG_DONE = 2, 3
RTM_NEWLINK, RTM_GETLINK, RTM_NEWADDR, RTM_GETADDR = 16, 18, 20, 22
NLM_F_REQUEST, NLM_F_ACK, NLM_F_DUMP = 1, 4, 0x300
IFLA_IFNAME, IFLA_EXT_MASK = 3, 29

SETUP = """
ip link set lo up
ip link add br0 address 02:00:00:00:00:01 type bridge
ip link set br0 addrgenmode none up
ip addr add 10.1.0.1/24 dev br0
ip addr add 2001:db8::1/64 dev br0 nodad
ip link add veth0 type veth peer name veth1
ip link add vx0 type vxlan id 42 dstport 4789
ip tuntap add tun0 mode tun
ip link set tun0 addrgenmode none up
ip addr add 10.2.0.1 peer 10.2.0.2/32 dev tun0
"""


def attribute(kind, value):
    data = struct.pack("=HH", 4 + len(value), kind) + value
    return data + b"\0" * (-len(data) % 4)


def request(kind, flags, body, seq):
    return struct.pack("=IHHII", 16 + len(body), kind, flags, seq, 0) + body


def exchange(sock, message, seq):
    """Every datagram of the answer, up to the ack, error or end of dump."""
    sock.send(message)
    datagrams = []
    while True:
        datagram = sock.recv(1 << 20)
        datagrams.append(datagram)
        offset = 0
        while offset + 16 <= len(datagram):
            length, kind, _, msg_seq, _ = struct.unpack_from("=IHHII", datagram, offset)
            if msg_seq == seq and kind in (NLMSG_ERROR, NLMSG_DONE):
                return datagrams
            offset += (length + 3) & ~3


def messages(datagrams, kind):
    for datagram in datagrams:
        offset = 0
        while offset + 16 <= len(datagram):
            length, msg_kind = struct.unpack_from("=IH", datagram, offset)
            if msg_kind == kind:
                yield datagram[offset + 16:offset + length]
            offset += (length + 3) & ~3


def replies_seed(datagrams):
    out = b"\x01"  # stamp each message with the request's sequence number and port
    for datagram in datagrams:
        out += b"\0" + struct.pack("<H", len(datagram)) + datagram
    return out


def write(folder, name, data):
    with open(os.path.join(CORPUS, folder, name), "wb") as f:
        f.write(data)


def capture():
    subprocess.run(["sh", "-ec", SETUP], check=True)
    sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, socket.NETLINK_ROUTE)
    sock.bind((0, 0))
    ifinfo = struct.pack("=BxHiII", 0, 0, 0, 0, 0)
    vf = attribute(IFLA_EXT_MASK, struct.pack("=I", 1))
    skip_stats = attribute(IFLA_EXT_MASK, struct.pack("=I", 8))

    links = exchange(sock, request(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, ifinfo + skip_stats, 1), 1)
    write("replies", "link_dump", replies_seed(links))
    addresses = exchange(sock, request(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP,
                                       struct.pack("=BBBBI", 0, 0, 0, 0, 0), 2), 2)
    write("replies", "address_dump", replies_seed(addresses))
    by_name = exchange(sock, request(RTM_GETLINK, NLM_F_REQUEST | NLM_F_ACK,
                                     ifinfo + vf + attribute(IFLA_IFNAME, b"br0\0"), 3), 3)
    write("replies", "lookup_br0", replies_seed(by_name))
    missing = exchange(sock, request(RTM_GETLINK, NLM_F_REQUEST | NLM_F_ACK,
                                     ifinfo + vf + attribute(IFLA_IFNAME, b"nosuch\0"), 4), 4)
    write("replies", "lookup_missing", replies_seed(missing))

    for i, payload in enumerate(messages(links, RTM_NEWLINK)):
        write("link_message", f"link_{i}", payload)
    for i, payload in enumerate(messages(by_name, RTM_NEWLINK)):
        write("link_message", f"lookup_{i}", payload)
    # This kernel cannot create a GRE tunnel: a link message shaped like one, local end 10.0.0.1.
    gre_data = attribute(6, b"\x0a\x00\x00\x01")
    linkinfo = attribute(1, b"gre\0") + attribute(2 | 0x8000, gre_data)
    gre = (struct.pack("=BxHiII", 0, 778, 9, 0x91, 0) + attribute(IFLA_IFNAME, b"gre1\0")
           + attribute(1, b"\x0a\x00\x00\x01") + attribute(18 | 0x8000, linkinfo))
    write("link_message", "gre", gre)
    for i, payload in enumerate(messages(addresses, RTM_NEWADDR)):
        index = struct.unpack_from("=I", payload, 4)[0]
        write("address_message", f"address_{i}", bytes([index & 0xFF]) + payload)


def main():
    if os.geteuid() != 0:
        sys.exit("needs root: it builds its interfaces in a network namespace of its own")
    if os.environ.get("IFREPORT_SEEDS_IN_NAMESPACE") != "1":
        os.environ["IFREPORT_SEEDS_IN_NAMESPACE"] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable, os.path.abspath(__file__)])
    for folder in ("replies", "link_message", "address_message"):
        os.makedirs(os.path.join(CORPUS, folder), exist_ok=True)
        for name in os.listdir(os.path.join(CORPUS, folder)):
            os.unlink(os.path.join(CORPUS, folder, name))
    capture()


if __name__ == "__main__":
    main()
