"""Writes the report that od printed as hex on a host (standard input) to FILE, as its bytes.

Anything but hex pairs, blanks and newlines means the text was changed on its way (a terminal's
carriage returns, a message mixed in), and nothing is written.
"""
import os
import re
import sys


def main():
    destination = sys.argv[1]
    text = sys.stdin.read()
    if not re.fullmatch(r"(?:[0-9a-f]{2}| |\n)*", text):
        stray = sorted({c for c in re.sub(r"[0-9a-f \n]", "", text)} or {"an odd digit"})
        sys.exit(f"the report's hex was changed on its way: {stray!r}")
    data = bytes.fromhex("".join(text.split()))
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    partial = destination + ".partial"
    with open(partial, "wb") as f:
        f.write(data)
    os.replace(partial, destination)


main()
