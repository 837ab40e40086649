# The report on each architecture's own Debian kernel, on other releases' kernels, on an SR-IOV
# physical function with thousands of virtual functions, and on PPP links, under QEMU.
# Every architecture on the kernel of its .deb's release, and the further releases' kernels that
# releases.txt names (kernel_guests), each with the release's static binary of that architecture
# (mipsel's soft float; amd64 on the host's release is the test stage's kernel_link_kinds_test).
for guest in "${kernel_guests[@]}"; do
  read -r arch release <<< "$guest"
  binary=dist/ifreport-$arch
  start=$(date +%s)
  bash tests/e2e/kernel/run_guest.sh --arch "$arch" --release "$release" "$binary"
  echo "$arch $release: $(($(date +%s) - start)) s"
done
# An SR-IOV physical function (netdevsim, built for the host release's generic kernel) at every count of
# virtual functions from 0 to 4,096: each count's report equals the one with none.
start=$(date +%s)
bash tests/e2e/kernel/run_guest.sh --sriov build/link_reply_size dist/ifreport-amd64
echo "amd64 $host_release SR-IOV: $(($(date +%s) - start)) s"
# A router's WAN links: PPP over a pty pair and a PPPoE session, each made by pppd with a peer in a
# namespace of its own (the host release's generic kernel, which has PPP).
start=$(date +%s)
bash tests/e2e/kernel/run_guest.sh --ppp dist/ifreport-amd64
echo "amd64 $host_release PPP and PPPoE: $(($(date +%s) - start)) s"
