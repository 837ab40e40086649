"""OpenWrt's .ipk packages and the Packages index of an opkg feed.

An .ipk, as opkg of OpenWrt 24.10 reads it, is a gzipped tar in GNU format of ./debian-binary,
./data.tar.gz and ./control.tar.gz; the two inner archives are gzipped GNU tars of ./ and what
is below it. Every member is owned by root (0:0, no names) and dated SOURCE_DATE_EPOCH, and every
gzip header carries no name and time, so that the same input gives the same bytes.
"""

import hashlib
import io
import tarfile

from archive import gzipped, member


def _tar(members, epoch):
    """A GNU tar of (name, mode, data or None for a folder), in the order given."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, mode, data in members:
            info = member(name, mode, epoch, data)
            archive.addfile(info, None if data is None else io.BytesIO(data))
    return buffer.getvalue()


def control_text(fields):
    return "".join(f"{name}: {value}\n" for name, value in fields)


def package(binary, fields, epoch):
    """The .ipk of one binary, installed as /usr/bin/ifreport; FIELDS are its control fields, in
    order, Installed-Size among them."""
    data = gzipped(_tar([("./", 0o755, None), ("./usr/", 0o755, None), ("./usr/bin/", 0o755, None),
                         ("./usr/bin/ifreport", 0o755, binary)], epoch))
    control = gzipped(_tar([("./", 0o755, None),
                            ("./control", 0o644, control_text(fields).encode())], epoch))
    return gzipped(_tar([("./debian-binary", 0o644, b"2.0\n"), ("./data.tar.gz", 0o644, data),
                         ("./control.tar.gz", 0o644, control)], epoch))


def index_entry(fields, filename, ipk):
    """The paragraph of an .ipk in Packages: its control fields, then where it is and its size
    and SHA-256, which opkg checks before it installs, and the description last, as OpenWrt's
    own indexes have it."""
    head = [(name, value) for name, value in fields if name != "Description"]
    tail = [(name, value) for name, value in fields if name == "Description"]
    return control_text(head + [("Filename", filename), ("Size", str(len(ipk))),
                                ("SHA256sum", hashlib.sha256(ipk).hexdigest())] + tail)


def index(entries):
    """Packages, and Packages.gz, of a feed's paragraphs."""
    text = "\n".join(entries).encode()
    return text, gzipped(text)
