"""What the benchmarks' --plot shares: matplotlib, and the SVG written the same way each time."""

import sys


def load_pyplot():
    """matplotlib's pyplot, drawing without a display in the benchmarks' font size, or None
    (having said why) where this Python has no matplotlib."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as pyplot
    except ImportError:
        print(f"--plot needs matplotlib, which {sys.executable} lacks: apt-get install "
              "python3-matplotlib, and run the script with Debian's /usr/bin/python3; the table "
              "above stands", file=sys.stderr)
        return None
    # A fixed salt and no date: the same results draw the same bytes.
    pyplot.rcParams.update({"font.size": 10, "svg.hashsalt": "ifreport"})
    return pyplot


def save_svg(figure, path):
    figure.savefig(path, format="svg", metadata={"Date": None})
    print(f"figure written to {path}")
