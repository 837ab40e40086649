# Ansible: the playbook's choice of binary for every machine, and every host's report collected over SSH from namespaces of the test's own.
tests/e2e/ansible/architectures_test.py
# The release stage's static binaries.
bash tests/e2e/ansible/run_ansible.sh dist build-static/ifreport
