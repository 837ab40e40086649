# Every cross target: its default build and suite under user-mode QEMU.
# The suite is the whole one but on s390x, where its test preset runs the fake-kernel tests only.
# Its static binary is the release's, which the kernels stage boots on its kernel.
# The steps are the workflow preset's, but CI compiles without debugging information, which GCC
# never lets change an instruction, and the suite's own code and GoogleTest at -Og: the library
# code under test is compiled as a developer's `cmake --workflow --preset ARCH` compiles it.
cheaper=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" "-DIFREPORT_TEST_COMPILE_OPTIONS=-Og;-g0")
for target in "${cross_targets[@]}"; do
  read -r arch _ <<< "$target"
  start=$(date +%s)
  { cmake --preset "$arch" "${cheaper[@]}" && cmake --build --preset "$arch" && ctest --preset "$arch"; } \
    > "build-$arch.log" 2>&1 ||
    { grep -v '^ *Start\|Passed' "build-$arch.log" | tail -n 60; echo "$arch: failed"; exit 1; }
  grep -E '^[0-9]+% tests passed' "build-$arch.log" | sed "s/^/$arch: /"
  echo "$arch: built and tested in $(($(date +%s) - start)) s"
done
