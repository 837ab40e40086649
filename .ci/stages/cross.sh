# Every cross target: its default build and suite under user-mode QEMU, and its static build.
# The suite is the whole one but on s390x, where its test preset runs the fake-kernel tests only;
# the static build (its preset, with the toolchain of the release it is built for) is what its
# kernel guest and its release binary use.
for target in "${cross_targets[@]}"; do
  read -r arch _ <<< "$target"
  start=$(date +%s)
  cmake --workflow --preset "$arch" > "build-$arch.log" 2>&1 ||
    { grep -v '^ *Start\|Passed' "build-$arch.log" | tail -n 60; echo "$arch: failed"; exit 1; }
  grep -E '^[0-9]+% tests passed' "build-$arch.log" | sed "s/^/$arch: /"
  packaging/environment/static_build.sh "$arch" > "build-static-$arch.log" 2>&1 ||
    { tail -n 40 "build-static-$arch.log"; echo "$arch: the static build failed"; exit 1; }
  echo "$arch: built, tested and built static in $(($(date +%s) - start)) s"
done
