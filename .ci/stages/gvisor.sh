# gVisor: the static binary in runsc sandboxes on each network mode, against gVisor's own ip.
bash tests/e2e/gvisor/run_gvisor.sh dist/ifreport-amd64
