# The report on each architecture's own Debian kernel, on other releases' kernels, on an SR-IOV
# physical function with thousands of virtual functions, and on PPP links, under QEMU.
# Every architecture on the kernel of its .deb's release, and the further releases' kernels that
# releases.txt names (kernel_guests), each with the release's static binary of that architecture
# (mipsel's soft float; amd64 on the host's release is the test stage's kernel_link_kinds_test).
# An SR-IOV physical function (netdevsim, built for the host release's generic kernel) at every
# count of virtual functions from 0 to 4,096: each count's report equals the one with none.
# A router's WAN links: PPP over a pty pair and a PPPoE session, each made by pppd with a peer in a
# namespace of its own (the host release's generic kernel, which has PPP).
# QEMU emulates a guest on one thread, so the guests boot one per CPU; each one's lines are
# printed together, in this order, and any that failed fails the stage.
# Each guest's label, and its arguments of run_guest.sh (words without blanks of their own).
labels=() arguments=()
add_guest() {
  labels+=("$1")
  arguments+=("$2")
}
for guest in "${kernel_guests[@]}"; do
  read -r arch release <<< "$guest"
  add_guest "$arch $release" "--arch $arch --release $release dist/ifreport-$arch"
done
add_guest "amd64 $host_release SR-IOV" "--sriov build/link_reply_size dist/ifreport-amd64"
add_guest "amd64 $host_release PPP and PPPoE" "--ppp dist/ifreport-amd64"
results=$(mktemp -d)
for i in "${!labels[@]}"; do
  while [ "$(jobs -pr | wc -l)" -ge "$(nproc)" ]; do
    wait -n || true
  done
  (
    start=$(date +%s)
    status=0
    read -r -a guest_arguments <<< "${arguments[$i]}"
    bash tests/e2e/kernel/run_guest.sh "${guest_arguments[@]}" > "$results/$i.first" 2>&1 || status=$?
    cat "$results/$i.first"
    # A guest kernel that panics before the report runs (s390x's, under QEMU's emulation on a
    # loaded machine, now and then at an insmod) is booted once more, and the stage says so; a
    # second panic fails as any failure does.
    if [ "$status" -ne 0 ] && grep -q 'Kernel panic - not syncing' "$results/$i.first"; then
      echo "${labels[$i]}: the guest kernel panicked before the report; booting it once more"
      status=0
      bash tests/e2e/kernel/run_guest.sh "${guest_arguments[@]}" || status=$?
    fi
    echo "${labels[$i]}: $(($(date +%s) - start)) s"
    echo "$status" > "$results/$i.status"
  ) > "$results/$i.log" 2>&1 &
done
wait
failed=0
for i in "${!labels[@]}"; do
  cat "$results/$i.log"
  [ "$(cat "$results/$i.status" 2> /dev/null)" = 0 ] || { echo "${labels[$i]}: failed"; failed=1; }
done
rm -rf "$results"
[ "$failed" = 0 ]
