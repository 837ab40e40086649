"""The tar members and gzip streams of the feeds' packages and indexes, made the same from the
same input: every member dated SOURCE_DATE_EPOCH and owned by root (0:0), and every gzip header
with no name and no time."""

import gzip
import tarfile


def gzipped(data):
    return gzip.compress(data, compresslevel=9, mtime=0)


def member(name, mode, epoch, data, owner="", pax=None):
    """The tar header of a file of DATA, or of a folder for None; OWNER is the user and group
    name (none, for opkg's numeric owners)."""
    info = tarfile.TarInfo(name)
    info.mode = mode
    info.mtime = epoch
    info.uid = info.gid = 0
    info.uname = info.gname = owner
    if data is None:
        info.type = tarfile.DIRTYPE
    else:
        info.size = len(data)
    if pax:
        info.pax_headers = pax
    return info
