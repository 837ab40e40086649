# Sourced by the scripts that take packages of other Debian architectures and releases: fetches
# them from the Debian mirror that this machine's own apt sources name, through a private apt
# state under $cache, so that nothing is installed and the machine's apt is left as it is.
# The caller sets cache (the folder that keeps everything) and defines fail MESSAGE.

# Every archive address in the machine's apt sources, in either format.
debian_source_uris() {
  sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2> /dev/null | tr ' ' '\n' || true
  sed -nE 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null || true
}

# The first plain (not security) Debian mirror in the machine's apt sources.
debian_mirror() {
  debian_source_uris | grep -v -- '-security' | grep '/debian/\?$' | head -n 1
}

# The first Debian security mirror in the machine's apt sources; none is an error.
debian_security_mirror() {
  debian_source_uris | grep '/debian-security/\?$' | head -n 1
}

# Prints the apt configuration of a private state in FOLDER for ARCH.
debian_write_apt_conf() {
  local state=$1 arch=$2
  cat << CONF
Dir::State "$state";
Dir::State::Lists "$state/lists";
Dir::State::status "$state/status";
Dir::Cache "$state";
Dir::Cache::Archives "$state/archives";
Dir::Etc::SourceList "$state/sources.list";
Dir::Etc::SourceParts "$state/parts.d";
Dir::Etc::Preferences "$state/prefs";
Dir::Etc::PreferencesParts "$state/prefs.d";
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
Acquire::Languages "none";
Acquire::Retries "3";
APT::Sandbox::User "root";
CONF
}

# Makes FOLDER an empty private apt state: no package installed, no source yet.
debian_empty_state() {
  mkdir -p "$1/lists/partial" "$1/archives/partial" "$1/parts.d" "$1/prefs.d"
  : > "$1/status"
  : > "$1/sources.list"
}

# Writes the configuration of the private apt state in FOLDER for ARCH and fetches the package
# lists of its sources.list; FOLDER/apt.conf is there only once they are (WHAT names the sources
# in the error).
debian_update_state() {
  local state=$1 arch=$2 what=$3
  debian_write_apt_conf "$state" "$arch" > "$state/apt.conf.new"
  APT_CONFIG=$state/apt.conf.new apt-get -qq update > /dev/null || fail "apt-get update of $what failed"
  mv "$state/apt.conf.new" "$state/apt.conf"
}

# Runs COMMAND (which makes the private apt state in FOLDER) alone: two scripts side by side, as
# CI's prefetch and a stage, may make one state, and apt-get fails rather than wait for the
# other's lock on the lists.
debian_locked() {
  local state=$1
  shift
  if [ -n "${debian_held[$state]:-}" ]; then
    "$@" || exit 1
    return 0
  fi
  mkdir -p "$state"
  (
    flock 8
    "$@"
  ) 8> "$state/.lock" || exit 1
}

# Takes the lock of the private apt state in FOLDER and holds it until debian_unhold or the end
# of the script: a state is made anew in place (its lists emptied, then fetched), so whoever
# reads it must keep others from making it meanwhile, not only while it is made.
declare -gA debian_held=()
debian_hold() {
  local state=$1 fd
  [ -z "${debian_held[$state]:-}" ] || return 0
  mkdir -p "$state"
  exec {fd}> "$state/.lock"
  flock "$fd"
  debian_held[$state]=$fd
}
debian_unhold() {
  local state=$1
  [ -n "${debian_held[$state]:-}" ] || return 0
  exec {debian_held[$state]}>&-
  unset "debian_held[$state]"
}

# Writes the configuration of a private apt state in FOLDER for ARCH and the named suites of the
# plain mirror (and, with a SECURITY_SUITE, of the security mirror), and fetches its package lists.
debian_apt_state() {
  debian_locked "$1" _debian_apt_state "$@"
}
_debian_apt_state() {
  local state=$1 arch=$2 security_suite=$3
  shift 3
  local mirror security suite
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
  debian_empty_state "$state"
  for suite in "$@"; do
    echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
  done > "$state/sources.list"
  if [ -n "$security_suite" ]; then
    security=$(debian_security_mirror)
    [ -n "$security" ] || fail "no Debian security mirror in the apt sources"
    echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $security $security_suite main" \
      >> "$state/sources.list"
  fi
  debian_update_state "$state" "$arch" "$* ${security_suite} ($arch)"
}

# Writes a private apt state in FOLDER of RELEASE's source packages as the archive serves them
# today (the release, its updates and its security updates of the machine's mirrors), and
# fetches their lists.
debian_source_state() {
  debian_locked "$1" _debian_source_state "$@"
}
_debian_source_state() {
  local state=$1 release=$2 mirror security suite
  ! debian_in_view "$state" || return 0
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mirror=$(debian_mirror)
  security=$(debian_security_mirror)
  [ -n "$mirror" ] && [ -n "$security" ] || fail "no Debian mirror and security mirror in the apt sources"
  debian_empty_state "$state"
  {
    for suite in "$release" "$release-updates"; do
      echo "deb-src [signed-by=$keyring] $mirror $suite main"
    done
    echo "deb-src [signed-by=$keyring] $security $release-security main"
  } > "$state/sources.list"
  debian_update_state "$state" amd64 "the source packages of $release"
  debian_mark_view "$state"
}

# The newest version of the source package NAME that the apt state of CONFIG serves.
debian_source_version() {
  APT_CONFIG=$1 apt-cache showsrc --only-source "$2" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Prints "SHA-256 SIZE FILE DIRECTORY" of the upstream tarball (.orig.tar.*) of the source package
# NAME at VERSION, as the index of the apt state of CONFIG lists it; nothing where it lists none.
debian_upstream_tarball() {
  local config=$1 name=$2 version=$3 listing
  listing=$(APT_CONFIG=$config apt-cache showsrc --only-source "$name" 2> /dev/null |
    awk -v version="$version" 'BEGIN { RS = "" } index($0, "\nVersion: " version "\n")')
  sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ .*\.orig\.tar\.[a-z0-9]*$/p}' <<< "$listing" |
    awk -v directory="$(sed -n 's/^Directory: //p' <<< "$listing")" 'NR == 1 { print $1, $2, $3, directory }'
}

# Prints the path of the .dsc of the source package NAME at VERSION in FOLDER, fetched there with
# its files by the apt state of CONFIG unless it is there already (apt checks each file against
# the index it comes from).
debian_fetch_source() {
  local config=$1 folder=$2 name=$3 version=$4
  local dsc=$folder/${name}_${version#*:}.dsc
  mkdir -p "$folder"
  if [ ! -s "$dsc" ]; then
    (cd "$folder" && APT_CONFIG=$config apt-get -qq source --download-only "$name=$version" > /dev/null) ||
      fail "the archive does not serve the source package $name=$version"
    # From a file: archive apt links the files rather than copying them.
    find "$folder" -maxdepth 1 -type l -exec sh -c 'cp --remove-destination "$(readlink -f "$1")" "$1"' _ {} \;
  fi
  [ -s "$dsc" ] || fail "no $dsc after the download"
  echo "$dsc"
}

# Prints the apt configuration file of the private state for RELEASE and ARCH (the release and its
# updates), made and its package lists fetched the first time only: the kernel guests and the
# .debs' runtime stay as they were first fetched.
debian_apt_config() {
  local release=$1 arch=$2
  local state=$cache/apt/$release-$arch
  [ -f "$state/apt.conf" ] || debian_locked "$state" _debian_apt_state_once "$state" "$arch" "" "$release" "$release-updates"
  echo "$state/apt.conf"
}
# Two first users of a state that is never made again: the second finds it made.
_debian_apt_state_once() {
  [ -f "$1/apt.conf" ] || _debian_apt_state "$@"
}

# A run that sets IFREPORT_ARCHIVE_VIEW to a name of its own (CI's does) sees one view of the
# archive: the package lists of what the archive serves today are fetched by the first step that
# asks for them and taken as they are by every later step, so that a mirror's sync in the middle
# of the run cannot give two of its builds different versions. Its states are folders of their
# own, FOLDER-run, apart from those that other scripts (a recorded release's own) fetch anew.
# Prints the folder of the state FOLDER for this run.
debian_view_folder() {
  if [ -n "${IFREPORT_ARCHIVE_VIEW:-}" ]; then echo "$1-run"; else echo "$1"; fi
}
# Whether the state in FOLDER holds this run's view already.
debian_in_view() {
  [ -n "${IFREPORT_ARCHIVE_VIEW:-}" ] && [ -f "$1/apt.conf" ] &&
    [ "$(cat "$1/view" 2> /dev/null)" = "$IFREPORT_ARCHIVE_VIEW" ]
}
debian_mark_view() {
  printf '%s\n' "${IFREPORT_ARCHIVE_VIEW:-}" > "$1/view"
}

# The folder of the private state for RELEASE and ARCH that debian_current_apt_config fills.
debian_current_state() {
  debian_view_folder "$cache/apt/$1-$2-current"
}
# Prints the apt configuration file of a private state for RELEASE and ARCH that holds what the
# archive serves today: the release, its updates and its security updates, with the package lists
# fetched anew at every call, or once a run in a view of the archive. The caller must have taken
# the lock of debian_current_state's folder (debian_hold), which a command substitution's
# subshell would give up at once.
debian_current_apt_config() {
  local release=$1 arch=$2 state
  state=$(debian_current_state "$release" "$arch")
  debian_locked "$state" _debian_current_state "$state" "$arch" "$release-security" \
    "$release" "$release-updates"
  echo "$state/apt.conf"
}
_debian_current_state() {
  ! debian_in_view "$1" || return 0
  _debian_apt_state "$@"
  debian_mark_view "$1"
}

# Downloads the named packages of RELEASE and ARCH into FOLDER.
debian_download() {
  local release=$1 arch=$2 folder=$3
  shift 3
  local config
  config=$(debian_apt_config "$release" "$arch")
  mkdir -p "$folder"
  (cd "$folder" && APT_CONFIG=$config apt-get -qq download "$@" > /dev/null) ||
    fail "apt-get download $* ($release $arch) failed"
}

# The archives that a rebuild takes its packages from: IFREPORT_ARCHIVE (one URL or several,
# separated by blanks) or else the machine's plain and security mirrors.
debian_rebuild_archives() {
  if [ -n "${IFREPORT_ARCHIVE:-}" ]; then
    printf '%s\n' $IFREPORT_ARCHIVE
  else
    debian_mirror
    debian_security_mirror
  fi
}

# Writes a private apt state in FOLDER for ARCH that sees, in each of the rebuild's archives,
# whichever of RELEASE, RELEASE-updates and RELEASE-security it serves, and fetches its package
# lists (with deb-src as TYPE, its source package lists instead). The archives' signatures are not asked for: every package that a rebuild takes is
# checked against the SHA-256 that the buildinfo records, and a dated snapshot or a local copy
# of the archive may well be signed by no key of this machine's, or by none at all.
debian_rebuild_apt_state() {
  debian_locked "$1" _debian_rebuild_apt_state "$@"
}
_debian_rebuild_apt_state() {
  local state=$1 arch=$2 release=$3 type=${4:-deb}
  local archive suite found= options="arch=$arch trusted=yes"
  [ "$type" = deb ] || options="trusted=yes"
  debian_empty_state "$state"
  while read -r archive; do
    [ -n "$archive" ] || continue
    # A suite that the archive lacks answers 404 at once; a failure of the network, which
    # would drop a suite that the archive has, is tried again.
    for suite in "$release" "$release-updates" "$release-security"; do
      if /usr/lib/apt/apt-helper -o Acquire::Retries=3 -qq download-file "${archive%/}/dists/$suite/Release" \
        "$state/probe" > /dev/null 2>&1; then
        echo "$type [$options] $archive $suite main" >> "$state/sources.list"
        found=yes
      fi
      rm -f "$state/probe"
    done
  done < <(debian_rebuild_archives)
  [ -n "$found" ] || fail "no archive of $(debian_rebuild_archives | tr '\n' ' ')serves $release"
  debian_update_state "$state" "$arch" "$release ($arch) from $(debian_rebuild_archives | paste -s -d ' ')"
}

# Reads package lines (name, architecture, version, SHA-256, size) on standard input and prints
# those that the apt state of CONFIG does not serve, as name=version.
debian_missing_versions() {
  local config=$1 lines
  lines=$(LC_ALL=C sort -u -k 1,2)
  [ -n "$lines" ] || return 0
  # apt-cache show says nothing of a version that it does not know.
  # shellcheck disable=SC2046
  LC_ALL=C join -v 1 <(awk '{ print $1 "=" $3 }' <<< "$lines" | LC_ALL=C sort) \
    <(debian_package_lines "$config" $(awk '{ print $1 "=" $3 }' <<< "$lines") 2> /dev/null |
      awk '{ print $1 "=" $3 }' | LC_ALL=C sort)
}

# Prints the path of a package in the pool FOLDER: NAME_VERSION_ARCH.deb, the version without its
# epoch, as in the archive's pool.
debian_pool_file() {
  local pool=$1 name=$2 version=$3 arch=$4
  echo "$pool/${name}_${version#*:}_$arch.deb"
}

# Downloads the packages that lines (name, architecture, version, SHA-256, size) on standard input
# name, by the apt state of CONFIG, into the pool FOLDER (debian_pool_file), and checks each
# against its SHA-256. A package already in the pool with that SHA-256 is not fetched again.
debian_fetch_pinned() {
  local config=$1 pool=$2 name arch version sha size file partial download
  local -a wanted=() fetched=()
  local line
  mkdir -p "$pool"
  while read -r line; do
    read -r name arch version sha size <<< "$line"
    file=$(debian_pool_file "$pool" "$name" "$version" "$arch")
    [ -f "$file" ] && [ "$(sha256sum < "$file" | cut -d ' ' -f 1)" = "$sha" ] && continue
    wanted+=("$name=$version")
    fetched+=("$line")
  done
  [ ${#wanted[@]} -gt 0 ] || return 0
  # A folder of this call's own: two builds may fill one pool at once.
  partial=$(mktemp -d "$pool/partial.XXXXXX")
  (cd "$partial" && APT_CONFIG=$config apt-get -qq download "${wanted[@]}" > /dev/null) ||
    { rm -rf "$partial"; fail "apt-get download of ${#wanted[@]} packages failed"; }
  for line in "${fetched[@]}"; do
    read -r name arch version sha size <<< "$line"
    file=$(debian_pool_file "$pool" "$name" "$version" "$arch")
    for download in "$partial/${name}"_*_"$arch".deb; do
      [ -f "$download" ] || { rm -rf "$partial"; fail "$name=$version ($arch) was not downloaded"; }
      [ "$(sha256sum < "$download" | cut -d ' ' -f 1)" = "$sha" ] ||
        { rm -rf "$partial"; fail "$name=$version ($arch) is not the package that was recorded: its SHA-256 differs"; }
      mv "$download" "$file"
    done
  done
  rm -rf "$partial"
}

# Prints a package line (name, architecture, version, SHA-256, size) for each NAME=VERSION, as the
# apt state of CONFIG serves it, sorted by name and architecture.
debian_package_lines() {
  local config=$1
  shift
  APT_CONFIG=$config apt-cache show --no-all-versions "$@" |
    awk -F': ' '
      /^Package: / { package = $2 }
      /^Architecture: / { arch = $2 }
      /^Version: / { version = $2 }
      /^SHA256: / { sha = $2 }
      /^Size: / { size = $2 }
      /^$/ && package != "" { print package, arch, version, sha, size; package = "" }
      END { if (package != "") print package, arch, version, sha, size }' |
    LC_ALL=C sort -u -k 1,2
}

# Prints a line "PACKAGE=VERSION (RELEASE ARCH)", or "PACKAGE=VERSION (source, RELEASE)" for a
# runtime's source package, for each pinned version that the archives of IFREPORT_ARCHIVE (by
# default the machine's mirrors) do not serve. LISTS is a file of lines "KIND RELEASE ARCH FILE",
# as packaging/artefacts/buildinfo.py pins prints them; BUILD_ARCH the architecture of the roots.
debian_unserved_pins() {
  local lists=$1 build_arch=$2 kind release arch list state package version
  while read -r kind release arch list; do
    if [ "$kind" = runtime ]; then
      state=$cache/apt/rebuild-$release-source
      debian_hold "$state"
      debian_rebuild_apt_state "$state" "$build_arch" "$release" deb-src
      while read -r package version _; do
        # grep reads the whole listing: had it stopped at the first match, apt-cache would die of
        # SIGPIPE on a long one, and pipefail would count the version as missing.
        APT_CONFIG=$state/apt.conf apt-cache showsrc --only-source "$package" 2> /dev/null |
          grep -x "Version: $version" > /dev/null || echo "$package=$version (source, $release)"
      done < <(python3 -B packaging/artefacts/buildinfo.py sources "$list")
    else
      state=$cache/apt/rebuild-$release-$arch
      debian_hold "$state"
      debian_rebuild_apt_state "$state" "$arch" "$release"
      debian_missing_versions "$state/apt.conf" < "$list" | sed "s/\$/ ($release $arch)/"
    fi
    # The roots', sysroots' and runtimes' own scripts take the state again.
    debian_unhold "$state"
  done < <(sort -k 1,1r -s "$lists")
}
