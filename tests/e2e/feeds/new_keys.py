#!/usr/bin/env python3
"""Makes a throw-away set of the feeds' keys in FOLDER, as packaging/repositories/sign_feeds.py
takes them: usign.sec (a usign secret key, unprotected), openwrt-apk.pem (EC, prime256v1) and
alpine.pem (RSA 2048), for CI's release and for the feeds test's "another key".

usage: new_keys.py FOLDER
"""

import base64
import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, rsa


def pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def main(folder):
    os.makedirs(folder, mode=0o700, exist_ok=True)
    key = ed25519.Ed25519PrivateKey.generate()
    seed = key.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                             serialization.NoEncryption())
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    secret = seed + public
    fingerprint = os.urandom(8)
    raw = (b"Ed" + b"BK" + struct.pack(">I", 0) + bytes(16) + hashlib.sha512(secret).digest()[:8]
           + fingerprint + secret)
    with open(os.path.join(folder, "usign.sec"), "w") as file:
        file.write("untrusted comment: ifreport throw-away feed key\n" + base64.b64encode(raw).decode() + "\n")
    with open(os.path.join(folder, "openwrt-apk.pem"), "wb") as file:
        file.write(pem(ec.generate_private_key(ec.SECP256R1())))
    with open(os.path.join(folder, "alpine.pem"), "wb") as file:
        file.write(pem(rsa.generate_private_key(public_exponent=65537, key_size=2048)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: new_keys.py FOLDER")
    main(sys.argv[1])
