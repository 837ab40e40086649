# gVisor: the static binary in runsc sandboxes on each network mode, against gVisor's own ip.
[ -x build-static/ifreport ] || cmake --workflow --preset static > /dev/null
bash tests/e2e/gvisor/run_gvisor.sh build-static/ifreport
