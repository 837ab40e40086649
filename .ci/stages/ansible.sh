# Ansible: the playbook's choice of binary for every machine, and every host's report collected over SSH from namespaces of the test's own.
ANSIBLE_NOCOLOR=1 ansible-playbook -i localhost, -c local tests/e2e/ansible/architectures_test.yml \
  > build-ansible-architectures.log 2>&1 ||
  { cat build-ansible-architectures.log; echo "the playbook chooses a wrong binary"; exit 1; }
echo "ansible: the binary of every machine in tests/e2e/ansible/architectures_test.yml"
# The release stage's static binaries.
bash tests/e2e/ansible/run_ansible.sh dist build-static/ifreport
