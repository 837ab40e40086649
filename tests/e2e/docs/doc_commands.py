"""The commands that a document gives its reader, and which of them CI runs: each line of its
```sh blocks that is not a comment, and each code span of its prose that begins with one of
COMMAND_WORDS. A command is not run by CI where the doc says so: in a block, a comment that says
"not run by CI" (over one line or several) marks the commands after it, up to the next comment;
in prose, the line of the span says it.

usage: doc_commands.py find DOC PATTERN   prints the one command of DOC that PATTERN (a Python
                                          regular expression) finds, and adds it to the file
                                          that IFREPORT_DOC_RUNS names, where set, as run: the
                                          caller runs it and checks its result
       doc_commands.py check RAN DOC...   fails, naming each, where a command of the DOCs is
                                          neither in RAN (a file of commands, a line each) nor
                                          marked as not run by CI
"""

import os
import re
import sys

COMMAND_WORDS = ("sudo", "skopeo", "docker", "podman", "kubectl", "opkg", "apk", "cmake", "ifreport", "ip",
                 "nsenter", "runsc", "ansible-playbook")
NOT_RUN = re.compile(r"not\s+run\s+by\s+CI", re.I)


def commands(path):
    """(line number, command, not run) for each command of the document at PATH."""
    found = []
    fence = None
    not_run = in_comment = False
    comment = ""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.rstrip("\n")
            if fence is None:
                if text.startswith("```"):
                    fence = text[3:].strip()
                    not_run = in_comment = False
                    continue
                for span in re.findall(r"`([^`]+)`", text):
                    if span.split(" ", 1)[0] in COMMAND_WORDS and " " in span:
                        found.append((number, span, bool(NOT_RUN.search(text))))
            elif text.startswith("```"):
                fence = None
            elif fence == "sh":
                stripped = text.strip()
                if stripped.startswith("#"):
                    comment = comment + " " + stripped[1:] if in_comment else stripped[1:]
                    in_comment = True
                    not_run = bool(NOT_RUN.search(comment))
                elif stripped:
                    in_comment = False
                    command = re.sub(r"\s+#.*$", "", stripped)
                    found.append((number, command, not_run))
    return found


def find(path, pattern):
    matches = sorted({command for _, command, _ in commands(path) if re.search(pattern, command)})
    if len(matches) != 1:
        sys.exit(f"doc_commands.py: {path} gives {len(matches)} commands that {pattern!r} finds, not one: {matches}")
    ran = os.environ.get("IFREPORT_DOC_RUNS")
    if ran:
        with open(ran, "a", encoding="utf-8") as f:
            f.write(matches[0] + "\n")
    print(matches[0])


def check(ran_path, paths):
    with open(ran_path, encoding="utf-8") as f:
        ran = set(f.read().splitlines())
    unrun = [f"{path}:{number}: {command}" for path in paths for number, command, not_run in commands(path)
             if not not_run and command not in ran]
    run = sum(1 for path in paths for _, command, _ in commands(path) if command in ran)
    marked = sum(1 for path in paths for _, _, not_run in commands(path) if not_run)
    for line in unrun:
        print(f"no step of CI runs {line}")
    if unrun:
        sys.exit(f"doc_commands.py: {len(unrun)} commands of {' '.join(paths)} are not run by CI, and the doc does not say so")
    print(f"doc_commands.py: {run} commands of {' '.join(paths)} run by CI, {marked} that the doc says CI does not run")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "find":
        find(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)
