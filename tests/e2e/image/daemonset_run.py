#!/usr/bin/env python3
"""The DaemonSet's report container as podman run options.

Reads deploy/kubernetes/ifreport-daemonset.yaml (or the file named), checks what makes it a
read-only, unprivileged report of each node's host network (hostNetwork, an init container named
ifreport with a command, a non-root user of its own, no capabilities, no privilege escalation, a
read-only root) and prints, one a line, the podman run options that give that container the same
process: user, capabilities, read-only root, no new privileges and entrypoint. The image and the
network are the caller's. Exits 1 with the reason when a check fails.
"""

import json
import sys

import yaml


def fail(message):
    sys.exit(f"daemonset: {message}")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "deploy/kubernetes/ifreport-daemonset.yaml"
    with open(path) as f:
        daemonset = yaml.safe_load(f)
    if daemonset.get("kind") != "DaemonSet":
        fail("not a DaemonSet")
    pod = daemonset["spec"]["template"]["spec"]
    labels = daemonset["spec"]["template"]["metadata"]["labels"]
    if labels.get("app") != "ifreport" or daemonset["spec"]["selector"]["matchLabels"] != labels:
        fail("the pods are not selected by app=ifreport")
    if pod.get("hostNetwork") is not True:
        fail("not on the host network")
    report = [c for c in pod.get("initContainers", []) if c["name"] == "ifreport"]
    if len(report) != 1:
        fail("no init container named ifreport")
    container = report[0]
    if not pod.get("containers"):
        fail("no container keeps the pod alive")
    # The container's own security context over the pod's.
    context = dict(pod.get("securityContext", {}))
    context.update(container.get("securityContext", {}))
    user = context.get("runAsUser")
    if context.get("runAsNonRoot") is not True or not isinstance(user, int) or user == 0:
        fail("the report does not run as a fixed non-root user")
    capabilities = context.get("capabilities", {})
    if capabilities.get("drop") != ["ALL"] or capabilities.get("add"):
        fail("capabilities are not all dropped")
    if context.get("allowPrivilegeEscalation") is not False:
        fail("privilege escalation is allowed")
    if context.get("readOnlyRootFilesystem") is not True:
        fail("the root file system is writable")
    if context.get("privileged"):
        fail("the container is privileged")
    command = container.get("command", []) + container.get("args", [])
    if not command:
        fail("the container has no command")
    group = context.get("runAsGroup", user)
    options = [f"--user={user}:{group}", "--cap-drop=all", "--read-only",
               "--security-opt=no-new-privileges", f"--entrypoint={json.dumps(command)}"]
    print("\n".join(options))


if __name__ == "__main__":
    main()
