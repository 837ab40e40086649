# libFuzzer: IFREPORT_FUZZ_SECONDS (default 30) per target.
fuzz_seconds=${IFREPORT_FUZZ_SECONDS:-30}
cmake --workflow --preset fuzz > /dev/null
work=$(mktemp -d)
targets=(replies link_message address_message)
# The targets run side by side, each for its own time.
declare -A runs=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  ./build-fuzz/${target}_fuzz -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$work/$target-" "$work/$target" "tests/fuzz/corpus/$target" \
    2> "$work/$target.log" &
  runs[$target]=$!
done
for target in "${targets[@]}"; do
  wait "${runs[$target]}" ||
    { tail -40 "$work/$target.log"; echo "fuzz target $target found a fault"; exit 1; }
  echo "$target: $(grep -o 'number_of_executed_units: [0-9]*' "$work/$target.log") without a finding"
done
rm -rf "$work"
