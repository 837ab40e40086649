# Ansible: the playbook's choice of binary for every machine, and every host's report collected over SSH from namespaces of the test's own.
tests/e2e/ansible/architectures_test.py
# The release stage's static binaries. The amd64 one is also the reference report, and stands in
# for another machine's binary on a host that has no C++ runtime for a dynamic build.
bash tests/e2e/ansible/run_ansible.sh dist dist/ifreport-amd64
# The collection's benchmark at a small size, to keep it working: its runs must be exact and
# leave nothing; its timings are not judged here.
python3 bench/collect.py --hosts 4 --forks 4 --rounds 1 --release dist > build-ansible-bench.log 2>&1 ||
  { cat build-ansible-bench.log; echo "bench/collect.py failed"; exit 1; }
echo "ansible: bench/collect.py at 4 hosts: $(grep -c '^round' build-ansible-bench.log) runs, each exact"
