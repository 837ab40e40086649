#!/usr/bin/env python3
"""What collecting every host's report costs the control node: the playbook against Ansible's
own minimum and against ssh alone.

Makes N hosts, each a network namespace with its own sshd (key authentication, for a user of
the benchmark's own whose login shell is /bin/sh and whose home is empty) and two interfaces,
lo and eth0, on one bridge in a namespace of the benchmark's own, with addresses of TEST-NET-2
(198.51.100.0/24): nothing leaves the machine, and everything is removed at the end.
Then, for each number of hosts, number of forks and round, runs in turn:
  playbook  deploy/ansible/ifreport.yml (or each --playbook), uploading the release's binary;
  raw       `ansible all -m raw -a BINARY`, the binary already on the hosts: one command a host,
            Ansible's least (its output comes back inside JSON, so it is a floor, not a
            collection);
  ssh       `xargs -P FORKS` of `ssh HOST BINARY > FILE`, the transport's own cost.
Every file that the playbook and ssh write is compared, byte for byte, with the binary's report
in that host's namespace, and no host may keep a folder of the run. Prints wall time and
control-node CPU per host (the control node's processes, ssh's persistent connections among
them, not the hosts' sshd), and each one's ratio to raw.

  bench/collect.py --hosts 25,100,200 --forks 5,50 [--rounds 2] [--playbook LABEL=PATH ...]
                   [--plot FILE.svg]
"""

import argparse
import collections
import ctypes
import datetime
import glob
import itertools
import os
import platform
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from figure import load_pyplot, save_svg
from own_namespace import run_again_in_own_network_namespace

PR_SET_CHILD_SUBREAPER = 36
MOST_HOSTS = 253
USER = "ifreport-bench"

# One run's figures per host; exact is None for raw, which writes no files.
Trial = collections.namedtuple("Trial", "wall cpu status exact left")


def sh(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


class Hosts:
    """The namespaces, their sshd and what the control node needs to reach them."""

    def __init__(self, count, binary):
        self.work = tempfile.mkdtemp(prefix="ifreport-collect.", dir="/run")
        os.chmod(self.work, 0o755)
        self.prefix = f"ifreport-collect-{os.getpid()}"
        self.names = [f"h{index:03d}" for index in range(1, count + 1)]
        self.address = {name: f"198.51.100.{index + 2}" for index, name in enumerate(self.names)}
        self.namespaces = []
        self.user_added = False
        self.expected = {}
        self.binary = os.path.join(self.work, "ifreport")
        shutil.copy(binary, self.binary)
        os.chmod(self.binary, 0o755)

    def namespace(self, name):
        return f"{self.prefix}-{name}"

    def make(self):
        work = self.work
        sh("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{work}/client_key")
        sh("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{work}/host_key")
        os.makedirs(f"{work}/keys")
        shutil.copy(f"{work}/client_key.pub", f"{work}/keys/{USER}")
        os.makedirs(f"{work}/home")
        sh("useradd", "--no-create-home", "--home-dir", f"{work}/home", "--shell", "/bin/sh", USER)
        self.user_added = True
        # Neither a password nor locked: sshd without PAM refuses a locked account.
        sh("usermod", "--password", "*", USER)
        shutil.chown(f"{work}/home", USER)
        host_key = " ".join(open(f"{work}/host_key.pub").read().split()[:2])
        with open(f"{work}/known_hosts", "w") as known:
            known.writelines(f"{self.address[name]} {host_key}\n" for name in self.names)
        with open(f"{work}/sshd_config", "w") as config:
            config.write(f"HostKey {work}/host_key\nAuthorizedKeysFile {work}/keys/%u\n"
                         f"AllowUsers {USER}\nPasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\nUsePAM no\n"
                         "Subsystem sftp internal-sftp\n")
        os.makedirs("/run/sshd", exist_ok=True)
        os.makedirs(f"{work}/pids")
        commands = ["link set lo up", "link add br0 type bridge", "link set br0 up",
                    "addr add 198.51.100.1/24 dev br0"]
        sh("ip", "-batch", "-", input="\n".join(commands).encode())
        for name in self.names:
            namespace = self.namespace(name)
            sh("ip", "netns", "add", namespace)
            self.namespaces.append(namespace)
        commands = []
        for name in self.names:
            commands += [f"link add {name} type veth peer name eth0 netns {self.namespace(name)}",
                         f"link set {name} master br0 up"]
        sh("ip", "-batch", "-", input="\n".join(commands).encode())
        for name in self.names:
            namespace = self.namespace(name)
            sh("ip", "-n", namespace, "-batch", "-", input=(
                f"link set lo up\nlink set eth0 up\naddr add {self.address[name]}/24 dev eth0\n"
            ).encode())
            sh("ip", "netns", "exec", namespace, "/usr/sbin/sshd", "-f", f"{work}/sshd_config",
               "-o", f"ListenAddress={self.address[name]}", "-o",
               f"PidFile={work}/pids/{name}", "-E", f"{work}/pids/{name}.log")
        self.expected = {name: sh("ip", "netns", "exec", self.namespace(name), self.binary,
                                  stdout=subprocess.PIPE).stdout for name in self.names}
        # sshd writes its pid file once it listens.
        for name in self.names:
            for _ in range(100):
                if os.path.exists(f"{work}/pids/{name}"):
                    break
                time.sleep(0.05)
            else:
                sys.exit(f"{name}'s sshd did not start: {open(f'{work}/pids/{name}.log').read()}")

    def inventory(self, count):
        path = f"{self.work}/inventory-{count}"
        if not os.path.exists(path):
            with open(path, "w") as inventory:
                inventory.write("[hosts]\n")
                inventory.writelines(f"{name} ansible_host={self.address[name]}\n"
                                     for name in self.names[:count])
                inventory.write(
                    f"[hosts:vars]\nansible_user={USER}\n"
                    f"ansible_ssh_private_key_file={self.work}/client_key\n"
                    f"ansible_ssh_common_args='-o UserKnownHostsFile={self.work}/known_hosts "
                    "-o StrictHostKeyChecking=yes'\n")
        return path

    def exact(self, reports, count):
        """How many of the first COUNT hosts have a report in REPORTS equal to their own."""
        same = 0
        for name in self.names[:count]:
            try:
                with open(f"{reports}/{name}", "rb") as report:
                    same += report.read() == self.expected[name]
            except OSError:
                pass
        return same

    def remove(self):
        for path in glob.glob(f"{self.work}/pids/h*[0-9]"):
            try:
                os.kill(int(open(path).read()), signal.SIGTERM)
            except (OSError, ValueError):
                pass
        for namespace in self.namespaces:
            subprocess.run(["ip", "netns", "delete", namespace], stderr=subprocess.DEVNULL)
        if self.user_added:
            subprocess.run(["pkill", "-KILL", "-u", USER])
            for _ in range(50):
                if subprocess.run(["pgrep", "-u", USER], stdout=subprocess.DEVNULL).returncode:
                    break
                time.sleep(0.1)
            subprocess.run(["userdel", USER])
        shutil.rmtree(self.work, ignore_errors=True)


def left_behind():
    return sorted(glob.glob("/tmp/ifreport.*"))


def reap_persistent_connections():
    """Ends ssh's persistent connections, which the control node's processes left running as
    orphans of this process, so that their CPU is counted with the run that made them."""
    me = os.getpid()
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            fields = open(stat).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == me:
            os.kill(int(stat.split("/")[2]), signal.SIGTERM)
    while True:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            return


def measure(command, environment, log, **kwargs):
    """Wall seconds and control-node CPU seconds of COMMAND, with everything it started; its
    output goes to LOG."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(log, "wb") as output:
        status = subprocess.run(command, env=environment, stdout=output,
                                stderr=subprocess.STDOUT, **kwargs).returncode
    wall = time.perf_counter() - start
    reap_persistent_connections()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, status


def command_for(label, playbook, hosts, size, fork, release, reports):
    """The command line of one run, which writes its reports into REPORTS."""
    inventory = hosts.inventory(size)
    if label == "raw":
        return ["ansible", "all", "-i", inventory, "-m", "raw", "-a", hosts.binary,
                "-f", str(fork)]
    if label == "ssh":
        return ["xargs", "-P", str(fork), "-n", "2", "sh", "-c",
                "exec ssh -o BatchMode=yes -o ControlMaster=no "
                f"-o UserKnownHostsFile={hosts.work}/known_hosts -o StrictHostKeyChecking=yes "
                f'-i {hosts.work}/client_key "{USER}@$1" {hosts.binary} > "{reports}/$0"']
    return ["ansible-playbook", "-i", inventory, playbook, "-f", str(fork),
            "-e", f"ifreport_release={release}", "-e", f"ifreport_reports={reports}"]


def run_trial(number, label, playbook, hosts, size, fork, release, config):
    """Run NUMBER of the benchmark, with persistent connections and reports of its own."""
    reports = f"{hosts.work}/reports-{number}"
    os.makedirs(reports)
    environment = dict(
        os.environ, ANSIBLE_CONFIG=config, ANSIBLE_NOCOLOR="1",
        ANSIBLE_HOME=f"{hosts.work}/ansible", ANSIBLE_LOCAL_TEMP=f"{hosts.work}/ansible/tmp",
        ANSIBLE_SSH_CONTROL_PATH_DIR=f"{hosts.work}/cp-{number}", ANSIBLE_RETRY_FILES_ENABLED="0")
    # xargs reads each host's name and address.
    hosts_in = "".join(f"{name} {hosts.address[name]}\n" for name in hosts.names[:size]).encode()
    log = f"{hosts.work}/trial-{number}.log"
    wall, cpu, status = measure(command_for(label, playbook, hosts, size, fork, release, reports),
                                environment, log, input=hosts_in if label == "ssh" else None)
    if status != 0:
        print(f"{label} exited {status}; its output ends:\n"
              + "".join(open(log, errors="replace").readlines()[-15:]))
    exact = None if label == "raw" else hosts.exact(reports, size)
    left = left_behind()
    for folder in left:
        shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(reports)
    return Trial(wall / size, cpu / size, status, exact, len(left))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hosts", default="25,100,200")
    parser.add_argument("--forks", default="5,50")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--release", default=os.path.join(root, "dist"),
                        help="the release's static binaries, ifreport-ARCH")
    parser.add_argument("--playbook", action="append", metavar="LABEL=PATH",
                        help="a playbook to run, by the name in the table (more than one: each)")
    parser.add_argument("--plot", metavar="FILE.svg",
                        help="also draw the results at raw's best forks into an SVG")
    args = parser.parse_args()
    if args.plot:
        args.plot = os.path.abspath(args.plot)
    if os.geteuid() != 0:
        sys.exit("needs root: it makes network namespaces")
    run_again_in_own_network_namespace()
    sizes = [int(size) for size in args.hosts.split(",")]
    forks = [int(fork) for fork in args.forks.split(",")]
    if max(sizes) > MOST_HOSTS or min(sizes) < 1:
        sys.exit(f"--hosts: from 1 to {MOST_HOSTS}, the addresses of TEST-NET-2")
    playbooks = [entry.split("=", 1) for entry in args.playbook or
                 [f"playbook={root}/deploy/ansible/ifreport.yml"]]
    labels = [label for label, _ in playbooks]
    release = os.path.realpath(args.release)
    binary = os.path.join(release, "ifreport-amd64")
    if os.uname().machine != "x86_64" or not os.path.isfile(binary):
        sys.exit(f"needs an x86_64 machine and {binary}")
    if subprocess.run(["id", USER], capture_output=True).returncode == 0:
        sys.exit(f"the user {USER} exists already: an earlier run's? userdel {USER}")
    earlier = left_behind()
    if earlier:
        sys.exit(f"folders of an earlier run are in /tmp: {earlier}")

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    hosts = Hosts(max(sizes), binary)
    try:
        hosts.make()
        # Set only now, so that the hosts' sshd are not this process's to reap.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        config = f"{hosts.work}/ansible.cfg"
        open(config, "w").close()
        results = collections.defaultdict(list)
        runs = playbooks + [("raw", None), ("ssh", None)]
        for number, (round_, size, fork, (label, playbook)) in enumerate(
                itertools.product(range(args.rounds), sizes, forks, runs), 1):
            trial = run_trial(number, label, playbook, hosts, size, fork, release, config)
            results[(size, fork, label)].append(trial)
            print(f"round {round_ + 1}, {size} hosts, {fork} forks, {label}: "
                  f"{trial.wall:.3f} s and {trial.cpu:.3f} CPU-s a host, exit {trial.status}"
                  + ("" if trial.exact is None else f", {trial.exact}/{size} exact")
                  + (f", {trial.left} left behind" if trial.left else ""), flush=True)
        report(results, sizes, forks, labels)
        if args.plot:
            plot(results, sizes, forks, labels, args)
        wrong = [f"{label} at {size} hosts and {fork} forks"
                 for (size, fork, label), trials in results.items() for trial in trials
                 if trial.status != 0 or trial.left
                 or (trial.exact is not None and trial.exact != size)]
        if wrong:
            sys.exit("runs that failed, were not exact or left folders: " + ", ".join(wrong))
    finally:
        hosts.remove()


def report(results, sizes, forks, labels):
    def joined(values, form):
        return " / ".join(form.format(value) for value in values)

    print("\nseconds per host, one value per round; ratios to raw in the same round\n")
    print("| hosts | forks | run | wall | control-node CPU | wall / raw | CPU / raw | exact |")
    print("|---|---|---|---|---|---|---|---|")
    for size in sizes:
        for fork in forks:
            raw = results[(size, fork, "raw")]
            for label in labels + ["raw", "ssh"]:
                trials = results[(size, fork, label)]
                walls = [trial.wall for trial in trials]
                cpus = [trial.cpu for trial in trials]
                if label == "raw":
                    ratios = ("", "")
                else:
                    ratios = (joined([w / r.wall for w, r in zip(walls, raw)], "{:.1f}×"),
                              joined([c / r.cpu for c, r in zip(cpus, raw)], "{:.1f}×"))
                exact = ("" if label == "raw" else
                         joined([trial.exact for trial in trials], "{}") + f" of {size}")
                left = sum(trial.left for trial in trials)
                failed = sum(trial.status != 0 for trial in trials)
                notes = (f", {left} left behind" if left else "") + (
                    f", {failed} failed runs" if failed else "")
                print(f"| {size} | {fork} | {label} | {joined(walls, '{:.3f}')} | "
                      f"{joined(cpus, '{:.3f}')} | {ratios[0]} | {ratios[1]} | {exact}{notes} |")


def best_forks(results, size, forks):
    """The forks that give raw its least mean wall time at SIZE hosts."""
    return min(forks, key=lambda fork: sum(trial.wall for trial in results[(size, fork, "raw")]))


# Each run's marker and line style, so that the figure reads in black and white too.
STYLES = [
    dict(marker="o", linestyle="-", color="#1f4e9c"),
    dict(marker="D", linestyle="-.", color="#7a4a9c", markerfacecolor="none"),
    dict(marker="v", linestyle="-", color="#b07a12"),
]
BASELINES = {
    "raw": dict(marker="s", linestyle="--", color="#2a8a3e", markerfacecolor="none"),
    "ssh": dict(marker="^", linestyle=":", color="#b5331f"),
}


def plot(results, sizes, forks, labels, args):
    """Wall time and control-node CPU per host against the number of hosts, each size at the
    forks that give raw its best time: the mean of the rounds, bars from the least to the most."""
    pyplot = load_pyplot()
    if pyplot is None:
        return
    figure, panels = pyplot.subplots(1, 2, figsize=(10, 4.4), constrained_layout=True)
    chosen = {size: best_forks(results, size, forks) for size in sizes}
    styles = dict(zip(labels, STYLES), **BASELINES)
    for panel, field, title in ((panels[0], "wall", "Wall time per host"),
                                (panels[1], "cpu", "Control-node CPU per host")):
        for label in labels + ["raw", "ssh"]:
            values = [[getattr(trial, field) * 1e3
                       for trial in results[(size, chosen[size], label)]] for size in sizes]
            mean = [sum(v) / len(v) for v in values]
            low = [m - min(v) for m, v in zip(mean, values)]
            high = [max(v) - m for m, v in zip(mean, values)]
            name = {"raw": "ansible -m raw (the binary already there)",
                    "ssh": "ssh, xargs -P"}.get(label, f"playbook: {label}")
            panel.errorbar(sizes, mean, yerr=[low, high], capsize=3, label=name,
                           **styles[label])
        panel.set_xscale("log")
        panel.set_xticks(sizes)
        panel.set_xticklabels([f"{size}\n({chosen[size]} forks)" for size in sizes])
        panel.minorticks_off()
        panel.set_ylim(bottom=0)
        panel.set_xlabel("hosts (at the forks that give raw its best time)")
        panel.set_ylabel("ms per host: mean of the rounds, bars min-max")
        panel.set_title(title)
        panel.grid(True, which="major", linewidth=0.4)
        panel.legend(loc="best", fontsize=9)
    machine = (f"{os.cpu_count()} cores, Linux {platform.release()}, "
               f"{datetime.date.today().isoformat()}, {args.rounds} rounds")
    figure.suptitle(f"Collecting every host's report over SSH: {machine}", fontsize=10)
    save_svg(figure, args.plot)


if __name__ == "__main__":
    main()
