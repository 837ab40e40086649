# gVisor: the static binary in runsc sandboxes on each network mode, against gVisor's own ip.
[ -x build-static/ifreport ] || packaging/environment/static_build.sh amd64 > /dev/null
bash tests/e2e/gvisor/run_gvisor.sh build-static/ifreport
