"""Runs a benchmark script in a network namespace of its own."""

import os
import sys

_INSIDE = "IFREPORT_BENCH_IN_OWN_NAMESPACE"


def run_again_in_own_network_namespace():
    """Starts the calling script again, with its arguments, under `unshare -n`, unless this is
    that run already: what the benchmark makes or measures then stays out of the machine's own
    namespace and goes with the process."""
    if os.environ.get(_INSIDE) != "1":
        os.environ[_INSIDE] = "1"
        os.execvp("unshare", ["unshare", "-n", sys.executable, os.path.abspath(sys.argv[0])]
                  + sys.argv[1:])
