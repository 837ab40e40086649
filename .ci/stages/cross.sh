# Every cross target: its default build and suite under user-mode QEMU.
# The suite is the whole one but on s390x, where its test preset runs the fake-kernel tests only.
# Its static binary is the release's, which the kernels stage boots on its kernel.
for target in "${cross_targets[@]}"; do
  read -r arch _ <<< "$target"
  start=$(date +%s)
  cmake --workflow --preset "$arch" > "build-$arch.log" 2>&1 ||
    { grep -v '^ *Start\|Passed' "build-$arch.log" | tail -n 60; echo "$arch: failed"; exit 1; }
  grep -E '^[0-9]+% tests passed' "build-$arch.log" | sed "s/^/$arch: /"
  echo "$arch: built and tested in $(($(date +%s) - start)) s"
done
