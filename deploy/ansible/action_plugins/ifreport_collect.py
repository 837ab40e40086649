"""Runs ifreport on a host and writes what it printed there, byte for byte, to a file here.

An action, so that all of it runs on the control node and the host needs nothing but a POSIX
shell (no Python): one task per host, which is the least that Ansible spends on a host. On the
host, at most two commands run over one SSH connection: `uname -m` with the first bytes of
/bin/sh's ELF header (its byte order, which `uname -m` does not tell on MIPS), then a shell that makes a
folder of the run's own, reads the binary of the host's architecture from its standard input,
runs it and removes the folder again, before it answers. The report arrives as the bytes that
ssh received, so no byte of a name that is not UTF-8 is lost to the text that Ansible makes of a
command's output, and it is written here by the worker that ran the task.

Options:
  reports        the folder that gets one file per host, named after inventory_hostname
  release        the folder of the release's static binaries, ifreport-ARCH (not with
                 use_installed)
  use_installed  run /usr/bin/ifreport, which the release's package installed, and upload
                 nothing
"""

import os
import re
import secrets
import shlex
import time

from ansible.errors import AnsibleConnectionFailure, AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.module_utils.parsing.convert_bool import boolean
from ansible.plugins.action import ActionBase

# The release's binary for each host, by what `uname -m` says and, where that holds for both, the
# byte order of the host's own programs: the first row whose pattern matches the whole answer and
# whose byte order is the host's (or any, for None) names the Debian architecture of
# ifreport-ARCH. 32-bit ARM from ARMv7 on (armv8l is a 64-bit core in 32-bit mode) is armhf,
# ARMv5 and ARMv6 are armel. uname says mips and mips64 for either byte order; a 64-bit host
# gets the 64-bit (n64) binary of its byte order, which its kernel runs whatever ABI its own
# userland is of (Octeon's EdgeOS is o32, OpenWrt's octeon n64). 32-bit PowerPC says ppc.
ARCHITECTURES = (
    ("x86_64", None, "amd64"),
    ("aarch64|arm64", None, "arm64"),
    ("armv([7-9]|[1-9][0-9]).*", None, "armhf"),
    ("armv[56].*", None, "armel"),
    ("i[3-6]86", None, "i386"),
    ("s390x", None, "s390x"),
    ("ppc64le", None, "ppc64el"),
    ("ppc", None, "powerpc"),
    ("mips", "big", "mips"),
    ("mips", "little", "mipsel"),
    ("mips64", "big", "mips64"),
    ("mips64", "little", "mips64el"),
    ("riscv64", None, "riscv64"),
)

# What the host is asked first: its machine on a line, then the first six bytes of the ELF header
# of its shell, whose sixth says the byte order of the host's programs. dd is in every POSIX
# system and in BusyBox; where it or the header is missing, only a MIPS host needs it.
MACHINE_SCRIPT = "uname -m || exit 1\ndd if=/bin/sh bs=1 count=6 2> /dev/null\nexit 0\n"

INSTALLED = "/usr/bin/ifreport"

# Exit statuses of the host's shell that are its own: ifreport itself always exits 0, and ssh
# keeps 255 for a connection that failed.
NO_FOLDER = 120
BROKEN_UPLOAD = 121
NOT_REMOVED = 122
NOT_INSTALLED = 123

# A connection that fails after the binary went up leaves the host to remove the folder on its
# own; the control node then checks, over a new connection, this many times.
REMOVAL_ATTEMPTS = 3


def byte_order_of(elf_header):
    """"big" or "little" as the ELF header's first bytes say, or None where they are no ELF
    header or say neither."""
    if len(elf_header) < 6 or elf_header[:4] != b"\x7fELF":
        return None
    return {1: "little", 2: "big"}.get(elf_header[5])


def machine_of(answer):
    """What the host answered MACHINE_SCRIPT with, as (machine, byte order or None)."""
    line, _, header = answer.partition(b"\n")
    return to_text(line, errors="surrogate_or_replace").strip(), byte_order_of(header)


def architecture_for(machine, byte_order=None):
    """The Debian architecture whose binary runs where `uname -m` says MACHINE and the host's
    programs are of BYTE_ORDER ("big", "little" or None where unknown), or None."""
    for pattern, order, architecture in ARCHITECTURES:
        if re.fullmatch(pattern, machine) and order in (None, byte_order):
            return architecture
    return None


def described(machine, byte_order):
    """MACHINE and its byte order, as a message names them."""
    if byte_order is None:
        return f"{machine}, byte order unknown (/bin/sh has no ELF header that says it)"
    return f"{machine}, {byte_order}-endian"


def folder_for(nonce):
    """The run's folder on the host, as its shell expands it in double quotes: the name is the
    control node's, so that it can still be removed when the connection is gone before the host
    answered."""
    return f"${{TMPDIR:-/tmp}}/ifreport.{nonce}"


def run_script(folder, size, marker):
    """The host's side of a run: everything that touches the host happens in FOLDER, which goes
    again before the shell answers, whether the binary ran or the upload broke off, and a hangup
    or a termination signal removes it too. SIGPIPE is ignored, so that a connection that is
    gone cannot end the shell before it removed the folder. The marker comes just before the
    report, so that whatever else wrote to standard output first (a login script, a terminal)
    is seen."""
    return f"""umask 077
d="{folder}"
mkdir "$d" || exit {NO_FOLDER}
trap 'rm -rf "$d"; exit 129' HUP
trap 'rm -rf "$d"; exit 143' TERM
trap 'rm -rf "$d"; exit 130' INT
trap '' PIPE
cat > "$d/ifreport"
n=$(wc -c < "$d/ifreport")
if [ "$n" -eq {size} ]; then
  chmod 0700 "$d/ifreport"
  printf '%s\\n' {marker}
  "$d/ifreport" < /dev/null
  s=$?
else
  echo "the binary arrived with $n of its {size} bytes" >&2
  s={BROKEN_UPLOAD}
fi
rm -rf "$d"
if [ -e "$d" ]; then
  echo "could not remove $d" >&2
  exit {NOT_REMOVED}
fi
exit "$s"
"""


def installed_script(marker):
    return f"""if [ ! -x {INSTALLED} ]; then
  echo "{INSTALLED} is not installed" >&2
  exit {NOT_INSTALLED}
fi
printf '%s\\n' {marker}
exec {INSTALLED} < /dev/null
"""


def removal_script(folder):
    return f'rm -rf "{folder}" && [ ! -e "{folder}" ]'


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset(("release", "reports", "use_installed"))

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        host = task_vars["inventory_hostname"]
        if not args.get("reports"):
            return dict(result, failed=True, msg="reports: the folder for the reports is not set")
        reports = os.path.realpath(args["reports"])
        marker = "ifreport-report-" + secrets.token_hex(8)

        if boolean(args.get("use_installed", False), strict=False):
            status, stdout, stderr = self._host_command(installed_script(marker))
            if status == NOT_INSTALLED:
                return dict(result, failed=True, rc=status, stderr=stderr,
                            msg=f"{INSTALLED} is not installed on this host: install the "
                            "release's package there, or upload the release's binary instead "
                            "(without ifreport_use_installed)")
        else:
            if not args.get("release"):
                return dict(result, failed=True,
                            msg="release: the folder of the release's binaries is not set")
            release = os.path.realpath(args["release"])
            status, answer, stderr = self._host_command(MACHINE_SCRIPT)
            if status != 0:
                return dict(result, failed=True, rc=status, stderr=stderr,
                            msg=f"`uname -m` failed on this host: {stderr.strip()}")
            machine, byte_order = machine_of(answer)
            architecture = architecture_for(machine, byte_order)
            binary = os.path.join(release, f"ifreport-{architecture}") if architecture else None
            if not binary or not os.path.isfile(binary):
                named = f" (ifreport-{architecture})" if architecture else ""
                return dict(result, failed=True, ifreport_machine=machine,
                            ifreport_byte_order=byte_order,
                            msg=f"the release in {release} has no binary for this host's "
                            f"machine, {described(machine, byte_order)}{named}")
            with open(binary, "rb") as f:
                program = f.read()
            folder = folder_for(secrets.token_hex(8))
            try:
                status, stdout, stderr = self._host_command(
                    run_script(folder, len(program), marker), program)
            except AnsibleConnectionFailure as failure:
                return dict(result, **self._after_lost_connection(folder, failure))
            if status == NOT_REMOVED:
                return dict(result, failed=True, rc=status, stderr=stderr,
                            ifreport_left_behind=True,
                            msg=f"the run's folder could not be removed: {stderr.strip()}")
            if status in (NO_FOLDER, BROKEN_UPLOAD):
                return dict(result, failed=True, rc=status, stderr=stderr,
                            msg=f"the binary could not be put on the host: {stderr.strip()}")

        if status != 0:
            return dict(result, failed=True, rc=status, stderr=stderr,
                        msg=f"ifreport exited {status} on the host: {stderr.strip()}")
        expected = marker.encode() + b"\n"
        if not stdout.startswith(expected):
            seen = stdout.split(marker.encode())[0][:200]
            return dict(result, failed=True, stderr=stderr,
                        msg="something on the host wrote to standard output before the report "
                        f"(a login script, a terminal): {seen!r}")
        self._write(reports, host, stdout[len(expected):])
        return dict(result, changed=True, rc=0, stderr=stderr,
                    dest=os.path.join(reports, host))

    def _host_command(self, script, in_data=None):
        """Runs SCRIPT in the host's sh whatever its login shell; the output stays bytes."""
        status, stdout, stderr = self._connection.exec_command(
            "sh -c " + shlex.quote(script), in_data=in_data, sudoable=False)
        return status, stdout, to_text(stderr, errors="surrogate_or_replace")

    def _after_lost_connection(self, folder, failure):
        """The connection went while the host held the run's folder: the host removes it when
        its shell ends, and this confirms that over new connections, or says that it could not."""
        for attempt in range(REMOVAL_ATTEMPTS):
            if attempt:
                time.sleep(2 ** attempt - 1)
            try:
                status, _, _ = self._host_command(removal_script(folder))
            except AnsibleConnectionFailure:
                continue
            if status == 0:
                return dict(unreachable=True,
                            msg=f"the connection was lost during the run, and the run's folder "
                            f"was removed: {failure}")
        return dict(unreachable=True, ifreport_left_behind=True,
                    msg=f"the connection was lost during the run, and that the run's folder "
                    f"({folder}) was removed could not be confirmed in {REMOVAL_ATTEMPTS} "
                    f"attempts: {failure}")

    @staticmethod
    def _write(reports, host, report):
        try:
            os.makedirs(reports, exist_ok=True)
            partial = os.path.join(reports, f".{host}.partial")
            with open(partial, "wb") as f:
                f.write(report)
            os.replace(partial, os.path.join(reports, host))
        except OSError as error:
            raise AnsibleError(f"could not write the report of {host}: {error}") from error
