# Shared by the CI stages: the cross targets and the sample namespace.

source "$(dirname "${BASH_SOURCE[0]}")/../packaging/environment/targets.sh"
# Debian architecture and GNU triplet of each cross target.
cross_targets=()
for target in "${targets[@]}"; do
  read -r arch triplet _ <<< "$target"
  [ "$arch" = amd64 ] || cross_targets+=("$arch $triplet")
done
unset target arch triplet

# The kernel guests of the kernels stage, "ARCH RELEASE" each: every architecture's own kernel of
# its .deb's release (amd64's of the host's release is the test stage's), then the kernels of the
# further releases that releases.txt names.
kernel_guests=()
for target in "${targets[@]}"; do
  read -r arch _ release _ <<< "$target"
  [ "$arch $release" = "$(dpkg --print-architecture) $host_release" ] || kernel_guests+=("$arch $release")
done
for guest in "${guest_releases[@]}"; do
  for arch in $(tr , " " <<< "${guest#*:}"); do
    kernel_guests+=("${arch} ${guest%%:*}")
  done
done
unset target arch release guest

# The router kernels that the routers stage boots, "ARCH FP" each (router_kernel.sh's arguments):
# with and without floating-point support, but for mipsel's, without alone (its binary is mips's
# of the other byte order).
router_kernels=("mips fp" "mips nofp" "mipsel nofp" "mips64 fp" "mips64 nofp"
  "powerpc fp" "powerpc nofp")

# The interfaces of the namespace in which the built binaries are run and compared.
sample_links='
ip link set lo up
ip link add br0 address 02:00:00:00:00:01 type bridge
ip link set br0 up
ip addr add 10.1.0.1/24 dev br0
ip addr add 2001:db8::1/64 dev br0 nodad
ip link add veth0 address 02:00:00:00:00:02 type veth peer name veth1 address 02:00:00:00:00:03
ip tuntap add tun0 mode tun
ip link set tun0 up
ip addr add 10.2.0.1 peer 10.2.0.2/32 dev tun0
'

# The throw-away key with which CI's release stage signs the repositories and the repos stage
# checks them, in a GnuPG home of the clone's own; made on first use. Prints its fingerprint.
# The home is under /tmp, named after the clone: gpg-agent's socket lives in it, and a socket's
# path may not be longer than 107 bytes, which a clone's path may well be.
ci_gnupg_home=/tmp/ifreport-gnupg-$(printf %s "$PWD" | sha256sum | cut -c 1-12)
ci_signing_key() {
  if [ ! -s "$ci_gnupg_home/fingerprint" ]; then
    rm -rf "$ci_gnupg_home"
    mkdir -p "$ci_gnupg_home"
    chmod 0700 "$ci_gnupg_home"
    gpg --homedir "$ci_gnupg_home" --batch --quiet --passphrase '' \
      --quick-gen-key "ifreport CI throw-away key" rsa3072 sign never 2> /dev/null
    gpg --homedir "$ci_gnupg_home" --batch --with-colons --list-secret-keys 2> /dev/null |
      sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1 > "$ci_gnupg_home/fingerprint"
  fi
  cat "$ci_gnupg_home/fingerprint"
}

# The throw-away Sigstore key pair (cosign's format) with which the release stage publishes
# ifreport-cosign.pub and the registry stage signs the image, in a folder of the clone's own, made
# on first use by cosign of the containers root. Prints the private key's path; its password is
# ci_cosign_password, which the stages hand on as COSIGN_PASSWORD.
ci_cosign_home=/tmp/ifreport-cosign-$(printf %s "$PWD" | sha256sum | cut -c 1-12)
ci_cosign_password=ifreport-ci-throw-away
ci_cosign_key() {
  if [ ! -s "$ci_cosign_home/cosign.pub" ]; then
    rm -rf "$ci_cosign_home"
    mkdir -m 0700 "$ci_cosign_home"
    COSIGN_PASSWORD=$ci_cosign_password packaging/environment/containers_tool.sh \
      --bind "$ci_cosign_home" sh -ec 'cd "$0" && cosign generate-key-pair' "$ci_cosign_home" \
      > "$ci_cosign_home/generate.log" 2>&1 ||
      { cat "$ci_cosign_home/generate.log" >&2; rm -rf "$ci_cosign_home"; return 1; }
  fi
  echo "$ci_cosign_home/cosign.key"
}

# The throw-away keys of the OpenWrt feeds and the Alpine repository (usign, EC and RSA), with
# which the release stage signs them and the feeds stage checks them, in a folder of the clone's
# own, made on first use. Prints the folder: usign.sec, openwrt-apk.pem and alpine.pem.
ci_feed_keys_home=/tmp/ifreport-feed-keys-$(printf %s "$PWD" | sha256sum | cut -c 1-12)
ci_feed_keys() {
  if [ ! -s "$ci_feed_keys_home/alpine.pem" ]; then
    rm -rf "$ci_feed_keys_home"
    python3 tests/e2e/feeds/new_keys.py "$ci_feed_keys_home"
  fi
  echo "$ci_feed_keys_home"
}
