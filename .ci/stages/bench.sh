# A small benchmark drawn with --plot: the figure must be a well-formed SVG.
# Two sizes, five runs, without waiting for the kernel: no timing is asserted.
figure=$(mktemp --suffix=.svg)
/usr/bin/python3 bench/compare_ip.py --no-wait --sizes 10,50 --runs 5 --plot "$figure" | tail -n 5
# The peer that the README compares with is the command that the benchmark runs.
python3 -B tests/e2e/docs/doc_commands.py find README.md '^ip -d address show$' > /dev/null
grep -qF '["ip", "-d", "address", "show"]' bench/compare_ip.py || { echo "the benchmark does not run ip -d address show"; exit 1; }
/usr/bin/python3 - "$figure" << 'CHECK'
import sys
import xml.etree.ElementTree as tree

root = tree.parse(sys.argv[1]).getroot()
if root.tag != "{http://www.w3.org/2000/svg}svg":
    sys.exit(f"the figure's root element is {root.tag}, not an SVG")
print(f"figure: a well-formed SVG of {len(list(root.iter()))} elements")
CHECK
rm -f "$figure"
