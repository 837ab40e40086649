# The release artefacts: every architecture's stripped static binary and .deb in one folder.
packaging/release.sh dist
(cd dist && sha256sum --quiet -c SHA256SUMS)
declare -A machine=([amd64]=X86-64 [arm64]=AArch64 [armhf]=ARM [i386]=80386 [s390x]="S/390"
  [ppc64el]=PowerPC64 [riscv64]=RISC-V)
for arch in "${!machine[@]}"; do
  binary=dist/ifreport-$arch
  readelf -h "$binary" | grep -q "Machine: *.*${machine[$arch]}" ||
    { echo "$binary is not built for $arch"; exit 1; }
  ! readelf -l "$binary" | grep -q INTERP || { echo "$binary is not static"; exit 1; }
  ! readelf -S "$binary" | grep -q '\.symtab' || { echo "$binary is not stripped"; exit 1; }
  echo "$arch: static binary, $(stat -c %s "$binary") bytes"
done
for arch in "${deb_targets[@]}"; do
  deb=$(ls dist/ifreport_*_"$arch".deb)
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || { echo "$deb: wrong Architecture"; exit 1; }
  depends=$(dpkg-deb -f "$deb" Depends)
  case "$depends" in *libc6*libstdc++6* | *libstdc++6*libc6*) ;; *)
    echo "$deb: Depends lacks the C or C++ runtime: $depends"; exit 1 ;;
  esac
  lintian --fail-on error,warning "$deb" 2> /dev/null
  echo "$arch: $(basename "$deb"), $(stat -c %s "$deb") bytes, Depends: $depends; lintian clean"
done
