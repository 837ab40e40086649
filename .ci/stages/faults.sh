# Faults one at a time on the dynamic build, each allowed to cost only its own step's lines.
# Every allocation of a run, and every call of each kind the report makes, fails in turn; prints
# the faults injected by kind.
ctest --test-dir build -L faults --output-on-failure -V > build/faults.log 2>&1 || {
  grep -v '^[0-9]*: \[ *\(RUN\|OK\) *\]' build/faults.log | tail -n 80
  echo "faults: a fault cost more than its own step"
  exit 1
}
sed -n 's/^[0-9]*: faults: /injected: /p' build/faults.log
awk '/^[0-9]+: faults: [0-9]+ / { n += $3 } END { print "injected in all: " n " faults" }' \
  build/faults.log
grep -E '^[0-9]+% tests passed' build/faults.log
