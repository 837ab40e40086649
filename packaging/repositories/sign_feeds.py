#!/usr/bin/env python3
"""Signs copies of the release's OpenWrt and Alpine feeds (packaging/artefacts/feeds/build.py)
into FOLDER/repositories/, with the keys that the environment names, each file otherwise the
release's own bytes:

  IFREPORT_USIGN_KEY          a usign secret key (usign -G, no passphrase): openwrt/opkg/ARCH/
                              gets Packages.sig, Packages signed as usign and signify sign, and
                              its public key is ifreport-usign.pub, for opkg-key add
  IFREPORT_OPENWRT_APK_KEY    an EC key (prime256v1, PEM) as OpenWrt's own: openwrt/apk/ARCH/
                              gets packages.adb with an ADB signature (ECDSA, SHA-512), and its
                              public key is ifreport-openwrt.pem, for /etc/apk/keys/
  IFREPORT_ALPINE_KEY         an RSA key (PEM): alpine/ARCH/ gets APKINDEX.tar.gz with a
                              signature stream (.SIGN.RSA256: RSA with SHA-256, which apk-tools 2
                              and 3 both check), and its public key is ifreport-KEYID.rsa.pub,
                              the name that the signature names and /etc/apk/keys/ must hold

A feed whose key is not named is left out, and the script says so. Ed25519 and RSA signatures
are the same bytes each time; ECDSA ones are not (the nonce is random): compare packages.adb
with its signatures reset (packaging/artefacts/feeds/adb.py without_signatures).

usage: sign_feeds.py FOLDER   (packaging/release.sh runs it; needs python3-cryptography)
"""

import base64
import hashlib
import os
import shutil
import struct
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, "..", "artefacts", "feeds"))
import adb  # noqa: E402
import apkv2  # noqa: E402

from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa  # noqa: E402

ADB_SIGNATURE_VERSION = 0
ADB_HASH_SHA512 = 4


def fail(message):
    print(f"sign_feeds.py: {message}", file=sys.stderr)
    sys.exit(1)


def read_usign_secret(path):
    """The Ed25519 key and fingerprint of a usign secret key file."""
    with open(path) as file:
        lines = file.read().splitlines()
    try:
        raw = base64.b64decode(lines[1], validate=True)
    except (IndexError, ValueError):
        fail(f"{path} is not a usign secret key")
    if len(raw) != 104 or raw[0:2] != b"Ed" or raw[2:4] != b"BK":
        fail(f"{path} is not a usign secret key")
    (rounds,) = struct.unpack(">I", raw[4:8])
    if rounds != 0:
        fail(f"{path} is protected by a passphrase; the release signs with an unprotected key")
    checksum, fingerprint, secret = raw[24:32], raw[32:40], raw[40:104]
    if hashlib.sha512(secret).digest()[:8] != checksum:
        fail(f"{path}: its checksum does not match its key")
    key = ed25519.Ed25519PrivateKey.from_private_bytes(secret[:32])
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    if public != secret[32:]:
        fail(f"{path}: its public half does not match its secret")
    return key, fingerprint, public


def read_pem(path, kind):
    with open(path, "rb") as file:
        key = serialization.load_pem_private_key(file.read(), password=None)
    if not isinstance(key, kind):
        fail(f"{path} is not an {'EC' if kind is ec.EllipticCurvePrivateKey else 'RSA'} private key")
    return key


def public_pem(key):
    return key.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo)


def copy_feed(release, out, family):
    source = os.path.join(release, family)
    if not os.path.isdir(source):
        fail(f"{source} is missing: packaging/artefacts/feeds/build.py writes it")
    target = os.path.join(out, family)
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target)
    return target


def sign_opkg(release, out, path):
    key, fingerprint, public = read_usign_secret(path)
    feeds = copy_feed(release, out, os.path.join("openwrt", "opkg"))
    for arch in sorted(os.listdir(feeds)):
        with open(os.path.join(feeds, arch, "Packages"), "rb") as file:
            signature = key.sign(file.read())
        with open(os.path.join(feeds, arch, "Packages.sig"), "w") as file:
            file.write(f"untrusted comment: signed by key {fingerprint.hex()}\n"
                       + base64.b64encode(b"Ed" + fingerprint + signature).decode() + "\n")
    with open(os.path.join(out, "ifreport-usign.pub"), "w") as file:
        file.write(f"untrusted comment: ifreport feed key {fingerprint.hex()}\n"
                   + base64.b64encode(b"Ed" + fingerprint + public).decode() + "\n")
    print(f"opkg feeds signed by usign key {fingerprint.hex()}: ifreport-usign.pub")


def sign_openwrt_apk(release, out, path):
    key = read_pem(path, ec.EllipticCurvePrivateKey)
    point = key.public_key().public_bytes(serialization.Encoding.X962,
                                          serialization.PublicFormat.UncompressedPoint)
    key_id = hashlib.sha512(point).digest()[:16]

    def signatures(schema, payload):
        head = struct.pack("<BB", ADB_SIGNATURE_VERSION, ADB_HASH_SHA512) + key_id
        message = struct.pack("<I", schema) + head + hashlib.sha512(payload).digest()
        return [head + key.sign(message, ec.ECDSA(hashes.SHA512()))]

    feeds = copy_feed(release, out, os.path.join("openwrt", "apk"))
    for arch in sorted(os.listdir(feeds)):
        index = os.path.join(feeds, arch, "packages.adb")
        with open(index, "rb") as file:
            data = file.read()
        with open(index, "wb") as file:
            file.write(adb.signed(data, signatures))
    with open(os.path.join(out, "ifreport-openwrt.pem"), "wb") as file:
        file.write(public_pem(key))
    print(f"OpenWrt apk feeds signed by EC key {key_id.hex()}: ifreport-openwrt.pem")


def sign_alpine(release, out, path, epoch):
    key = read_pem(path, rsa.RSAPrivateKey)
    public = public_pem(key)
    der = key.public_key().public_bytes(serialization.Encoding.DER,
                                        serialization.PublicFormat.SubjectPublicKeyInfo)
    name = f"ifreport-{hashlib.sha256(der).hexdigest()[:8]}.rsa.pub"
    feeds = copy_feed(release, out, "alpine")
    for arch in sorted(os.listdir(feeds)):
        index = os.path.join(feeds, arch, "APKINDEX.tar.gz")
        with open(index, "rb") as file:
            data = file.read()
        signature = key.sign(data, padding.PKCS1v15(), hashes.SHA256())
        with open(index, "wb") as file:
            file.write(apkv2.signature_stream(name, signature, epoch) + data)
    for stale in os.listdir(out):
        if stale.startswith("ifreport-") and stale.endswith(".rsa.pub"):
            os.remove(os.path.join(out, stale))
    with open(os.path.join(out, name), "wb") as file:
        file.write(public)
    print(f"Alpine repositories signed by RSA key {name}")


def main(arguments):
    if len(arguments) != 1:
        fail("usage: sign_feeds.py FOLDER")
    release = os.path.realpath(arguments[0])
    out = os.path.join(release, "repositories")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or 0)
    unsigned = []
    for variable, what, folder, sign in [
            ("IFREPORT_USIGN_KEY", "the opkg feeds", "openwrt/opkg", sign_opkg),
            ("IFREPORT_OPENWRT_APK_KEY", "the OpenWrt apk feeds", "openwrt/apk", sign_openwrt_apk),
            ("IFREPORT_ALPINE_KEY", "the Alpine repositories", "alpine",
             lambda r, o, p: sign_alpine(r, o, p, epoch))]:
        path = os.environ.get(variable)
        if path:
            sign(release, out, path)
        else:
            shutil.rmtree(os.path.join(out, folder), ignore_errors=True)
            unsigned.append(f"{what} ({variable} names no key)")
    for what in unsigned:
        print(f"left unsigned, and out of repositories/: {what}")


if __name__ == "__main__":
    main(sys.argv[1:])
