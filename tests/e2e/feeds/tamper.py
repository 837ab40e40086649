#!/usr/bin/env python3
"""Changes a feed's file in place as an attacker would, keeping its signature, with the standard
library alone (nothing of the project's own writers):

  index FILE     in an index (Packages, packages.adb or APKINDEX.tar.gz), "Report" becomes
                 "Rep0rt" in the package's description; Packages.gz is written from Packages
  package FILE BINARY
                 in a package (.ipk, apk v3 or apk v2), one byte of the installed binary BINARY
                 is changed, every container around it made whole again

usage: tamper.py index FILE | tamper.py package FILE BINARY
"""

import gzip
import io
import sys
import tarfile
import zlib


def gzip_streams(data):
    streams, offset = [], 0
    while offset < len(data):
        decompressor = zlib.decompressobj(31)
        decompressor.decompress(data[offset:])
        if not decompressor.eof:
            sys.exit("a truncated gzip stream")
        length = len(data) - offset - len(decompressor.unused_data)
        streams.append(data[offset:offset + length])
        offset += length
    return streams


def regzip(raw):
    return gzip.compress(raw, compresslevel=9, mtime=0)


def change(raw, old, new):
    if old not in raw:
        sys.exit(f"nothing to change: {old!r} is not there")
    return raw.replace(old, new, 1)


def flip_tail(raw, binary):
    at = raw.find(binary[-64:])
    if at < 0:
        sys.exit("the binary is not in the file")
    raw = bytearray(raw)
    raw[at] ^= 0xFF
    return bytes(raw)


def adb_unpack(data):
    if data[:4] == b"ADBd":
        return True, zlib.decompress(data[4:], -15)
    return False, data


def adb_pack(deflated, raw):
    if not deflated:
        return raw
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return b"ADBd" + compressor.compress(raw) + compressor.flush()


def ipk_flip(data, binary):
    """An .ipk with one byte of the binary in data.tar.gz changed: the outer and inner tars
    rewritten with the same members."""
    outer = tarfile.open(fileobj=io.BytesIO(gzip.decompress(data)))
    members = [(m, outer.extractfile(m).read()) for m in outer.getmembers()]
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for member, content in members:
            if member.name.endswith("data.tar.gz"):
                content = regzip(flip_tail(gzip.decompress(content), binary))
                member.size = len(content)
            archive.addfile(member, io.BytesIO(content))
    return regzip(out.getvalue())


def main(arguments):
    kind, path = arguments[0], arguments[1]
    with open(path, "rb") as file:
        data = file.read()
    if kind == "index":
        if path.endswith("Packages"):
            data = change(data, b"Report", b"Rep0rt")
            with open(path + ".gz", "wb") as file:
                file.write(regzip(data))
        elif data[:3] == b"ADB":
            deflated, raw = adb_unpack(data)
            data = adb_pack(deflated, change(raw, b"Report", b"Rep0rt"))
        else:
            streams = gzip_streams(data)
            streams[-1] = regzip(change(gzip.decompress(streams[-1]), b"Report", b"Rep0rt"))
            data = b"".join(streams)
    elif kind == "package":
        with open(arguments[2], "rb") as file:
            binary = file.read()
        if path.endswith(".ipk"):
            data = ipk_flip(data, binary)
        elif data[:3] == b"ADB":
            deflated, raw = adb_unpack(data)
            data = adb_pack(deflated, flip_tail(raw, binary))
        else:
            streams = gzip_streams(data)
            streams[-1] = regzip(flip_tail(gzip.decompress(streams[-1]), binary))
            data = b"".join(streams)
    else:
        sys.exit(__doc__)
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
