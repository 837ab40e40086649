"""apk v3 packages and packages.adb indexes, in apk-tools 3's ADB format.

An ADB file is "ADB." and a schema word, then 8-byte aligned blocks: one ADB block (a tree of
values rooted in its header), optionally SIG blocks, then DATA blocks (a package's file contents).
Every word is little-endian. A value is a 32-bit tag: a type in its top 4 bits and, in the other
28, either the value itself (small integers, null) or its offset inside the ADB block (blobs,
large integers, objects and arrays, each a count-prefixed list of values). A whole file may be
deflated, as "ADBd" and a raw deflate stream of it; apk-tools writes packages and indexes so.

Objects here hold the fields of apk-tools' schemas that a package of one static binary needs, at
the same slot numbers; arrays are sorted as apk-tools sorts them. A package's info carries a
unique id, the first 20 bytes of the SHA-256 of its ADB block with the id zeroed; an index names
each package by the SHA-256 of the package's ADB block, which apk checks before it installs.
"""

import hashlib
import struct
import zlib

MAGIC = b"ADB."
DEFLATED = b"ADBd"
SCHEMA_PACKAGE = 0x676B6370  # "pckg"
SCHEMA_INDEX = 0x78646E69  # "indx"
BLOCK_ADB, BLOCK_SIG, BLOCK_DATA = 0, 1, 2

TYPE_INT = 0x10000000
TYPE_INT_32 = 0x20000000
TYPE_INT_64 = 0x30000000
TYPE_BLOB_8 = 0x80000000
TYPE_BLOB_16 = 0x90000000
TYPE_BLOB_32 = 0xA0000000
TYPE_ARRAY = 0xD0000000
TYPE_OBJECT = 0xE0000000
NULL = 0

# Slots of the package info, the access rights, a file, a folder, a package and an index.
PI_NAME, PI_VERSION, PI_HASHES, PI_DESCRIPTION, PI_ARCH, PI_LICENSE, PI_ORIGIN = 1, 2, 3, 4, 5, 6, 7
PI_MAINTAINER, PI_URL, PI_REPO_COMMIT, PI_BUILD_TIME, PI_INSTALLED_SIZE, PI_FILE_SIZE = 8, 9, 10, 11, 12, 13
ACL_MODE, ACL_USER, ACL_GROUP = 1, 2, 3
FI_NAME, FI_ACL, FI_SIZE, FI_MTIME, FI_HASHES = 1, 2, 3, 4, 5
DI_NAME, DI_ACL, DI_FILES = 1, 2, 3
PKG_PKGINFO, PKG_PATHS = 1, 2
NDX_DESCRIPTION, NDX_PACKAGES = 1, 2

UNIQUE_ID_LENGTH = 20


class Writer:
    """The ADB block being written: values are appended, each at its alignment, and the root is
    set in the header last."""

    def __init__(self):
        self.data = bytearray(8)  # compat version, version, reserved, root

    def _put(self, raw, alignment):
        self.data += bytes(-len(self.data) % alignment)
        offset = len(self.data)
        if offset > 0x0FFFFFFF:
            raise ValueError("an ADB block of more than 256 MiB")
        self.data += raw
        return offset

    def blob(self, value):
        if isinstance(value, str):
            value = value.encode()
        if not value:
            return NULL
        if len(value) > 0xFFFF:
            return TYPE_BLOB_32 | self._put(struct.pack("<I", len(value)) + value, 4)
        if len(value) > 0xFF:
            return TYPE_BLOB_16 | self._put(struct.pack("<H", len(value)) + value, 2)
        return TYPE_BLOB_8 | self._put(struct.pack("<B", len(value)) + value, 1)

    def blob_offset(self, tag):
        """Where the bytes of the blob TAG (of one length byte) start in the block."""
        return (tag & 0x0FFFFFFF) + 1

    def integer(self, value):
        if value >= 1 << 32:
            return TYPE_INT_64 | self._put(struct.pack("<Q", value), 4)
        if value >= 0x10000000:
            return TYPE_INT_32 | self._put(struct.pack("<I", value), 4)
        return TYPE_INT | value

    def _slots(self, kind, values):
        while values and values[-1] == NULL:
            values = values[:-1]
        if not values:
            return NULL
        return kind | self._put(struct.pack(f"<{len(values) + 1}I", len(values) + 1, *values), 4)

    def obj(self, fields):
        """An object of {slot: value}."""
        return self._slots(TYPE_OBJECT, [fields.get(i, NULL) for i in range(1, max(fields, default=0) + 1)])

    def array(self, values):
        return self._slots(TYPE_ARRAY, list(values))

    def finish(self, root):
        self.data[0:8] = struct.pack("<BBHI", 0, 0, 0, root)
        return bytes(self.data)


def block(kind, payload):
    raw = struct.pack("<I", (kind << 30) + 4 + len(payload)) + payload
    return raw + bytes(-len(raw) % 8)


def file_bytes(schema, blocks):
    return MAGIC + struct.pack("<I", schema) + b"".join(blocks)


def deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 8)
    return DEFLATED + compressor.compress(data) + compressor.flush()


def inflate(data):
    if data.startswith(DEFLATED):
        return zlib.decompress(data[4:], -15)
    if data.startswith(MAGIC):
        return data
    raise ValueError("not an ADB file")


def blocks_of(data):
    """The schema of an ADB file and its blocks, as (kind, payload); bounds are checked."""
    data = inflate(data)
    if len(data) < 8:
        raise ValueError("an ADB file of no header")
    (schema,) = struct.unpack_from("<I", data, 4)
    blocks, offset = [], 8
    while offset < len(data):
        if offset + 4 > len(data):
            raise ValueError("a truncated ADB block header")
        (word,) = struct.unpack_from("<I", data, offset)
        kind, size = word >> 30, word & 0x3FFFFFFF
        if kind == 3 or size < 4 or offset + size > len(data):
            raise ValueError("an ADB block out of bounds")
        blocks.append((kind, data[offset + 4:offset + size]))
        offset += size + (-size % 8)
    return schema, blocks


def _acl(writer, mode):
    return writer.obj({ACL_MODE: writer.integer(mode), ACL_USER: writer.blob("root"),
                       ACL_GROUP: writer.blob("root")})


def _info_fields(writer, info):
    return {
        PI_NAME: writer.blob(info["name"]),
        PI_VERSION: writer.blob(info["version"]),
        PI_DESCRIPTION: writer.blob(info["description"]),
        PI_ARCH: writer.blob(info["arch"]),
        PI_LICENSE: writer.blob(info["license"]),
        PI_ORIGIN: writer.blob(info["name"]),
        PI_MAINTAINER: writer.blob(info["maintainer"]),
        PI_REPO_COMMIT: writer.blob(bytes.fromhex(info["commit"])),
        PI_BUILD_TIME: writer.integer(info["build_time"]),
        PI_INSTALLED_SIZE: writer.integer(info["installed_size"]),
    }


def package(binary, info):
    """The apk v3 package (deflated) of one binary installed as /usr/bin/ifreport, 0755
    root:root, dated INFO's build time; INFO has name, version, description, arch, license,
    maintainer, commit (hexadecimal) and build_time."""
    writer = Writer()
    file_entry = writer.obj({
        FI_NAME: writer.blob("ifreport"),
        FI_ACL: _acl(writer, 0o755),
        FI_SIZE: writer.integer(len(binary)),
        FI_MTIME: writer.integer(info["build_time"]),
        FI_HASHES: writer.blob(hashlib.sha256(binary).digest()),
    })
    # usr/bin is the one folder that holds a file; apk makes the folders above it, as a package
    # of apk-tools' own making leaves them out.
    folder = writer.obj({DI_NAME: writer.blob("usr/bin"), DI_ACL: _acl(writer, 0o755),
                         DI_FILES: writer.array([file_entry])})
    fields = _info_fields(writer, dict(info, installed_size=len(binary)))
    unique_id = writer.blob(bytes(UNIQUE_ID_LENGTH))
    fields[PI_HASHES] = unique_id
    root = writer.obj({PKG_PKGINFO: writer.obj(fields), PKG_PATHS: writer.array([folder])})
    adb = bytearray(writer.finish(root))
    at = writer.blob_offset(unique_id)
    adb[at:at + UNIQUE_ID_LENGTH] = hashlib.sha256(adb).digest()[:UNIQUE_ID_LENGTH]
    adb = bytes(adb)
    data = block(BLOCK_DATA, struct.pack("<II", 1, 1) + binary)
    return deflate(file_bytes(SCHEMA_PACKAGE, [block(BLOCK_ADB, adb), data]))


def package_identity(apk):
    """The SHA-256 of a package's ADB block, by which an index names it."""
    schema, blocks = blocks_of(apk)
    if schema != SCHEMA_PACKAGE or not blocks or blocks[0][0] != BLOCK_ADB:
        raise ValueError("not an apk v3 package")
    return hashlib.sha256(blocks[0][1]).digest()


def index(description, packages):
    """An unsigned packages.adb (deflated) of PACKAGES, each (info, the package's bytes) with
    INFO as for package(): sorted by name and version, as apk-tools sorts them."""
    writer = Writer()
    entries = []
    for info, apk in sorted(packages, key=lambda p: (p[0]["name"], p[0]["version"])):
        fields = _info_fields(writer, info)
        fields[PI_HASHES] = writer.blob(package_identity(apk))
        fields[PI_FILE_SIZE] = writer.integer(len(apk))
        entries.append(writer.obj(fields))
    root = writer.obj({NDX_DESCRIPTION: writer.blob(description), NDX_PACKAGES: writer.array(entries)})
    return deflate(file_bytes(SCHEMA_INDEX, [block(BLOCK_ADB, writer.finish(root))]))


def without_signatures(data):
    """The file's blocks less its SIG blocks, uncompressed: what an index or package is with its
    signatures reset, for comparing an ECDSA-signed file, whose signature differs each time."""
    schema, blocks = blocks_of(data)
    return file_bytes(schema, [block(kind, payload) for kind, payload in blocks if kind != BLOCK_SIG])


def signed(data, signatures):
    """DATA with SIG blocks appended after its ADB block, deflated as before. SIGNATURES is a
    function of the schema and the ADB block's payload that gives the SIG blocks' payloads."""
    schema, blocks = blocks_of(data)
    if not blocks or blocks[0][0] != BLOCK_ADB or any(kind == BLOCK_SIG for kind, _ in blocks):
        raise ValueError("an ADB file to sign must have its ADB block first and no signature")
    sig_blocks = [block(BLOCK_SIG, payload) for payload in signatures(schema, blocks[0][1])]
    rest = [block(kind, payload) for kind, payload in blocks[1:]]
    return deflate(file_bytes(schema, [block(BLOCK_ADB, blocks[0][1])] + sig_blocks + rest))
