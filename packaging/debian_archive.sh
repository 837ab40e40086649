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

# Writes the configuration of a private apt state in FOLDER for ARCH and the named suites of the
# plain mirror (and, with a SECURITY_SUITE, of the security mirror), and fetches its package lists.
debian_apt_state() {
  local state=$1 arch=$2 security_suite=$3
  shift 3
  local mirror security suite
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
  mkdir -p "$state/lists/partial" "$state/archives/partial" "$state/parts.d" "$state/prefs.d"
  : > "$state/status"
  for suite in "$@"; do
    echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
  done > "$state/sources.list"
  if [ -n "$security_suite" ]; then
    security=$(debian_security_mirror)
    [ -n "$security" ] || fail "no Debian security mirror in the apt sources"
    echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $security $security_suite main" \
      >> "$state/sources.list"
  fi
  cat > "$state/apt.conf.new" << CONF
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
APT::Sandbox::User "root";
CONF
  APT_CONFIG=$state/apt.conf.new apt-get -qq update > /dev/null ||
    fail "apt-get update of $* ${security_suite} ($arch) failed"
  mv "$state/apt.conf.new" "$state/apt.conf"
}

# Prints the apt configuration file of the private state for RELEASE and ARCH (the release and its
# updates), made and its package lists fetched the first time only: the kernel guests and the
# .debs' runtime stay as they were first fetched.
debian_apt_config() {
  local release=$1 arch=$2
  local state=$cache/apt/$release-$arch
  [ -f "$state/apt.conf" ] || debian_apt_state "$state" "$arch" "" "$release" "$release-updates"
  echo "$state/apt.conf"
}

# Prints the apt configuration file of a private state for RELEASE and ARCH that holds what the
# archive serves today: the release, its updates and its security updates, with the package lists
# fetched anew at every call.
debian_current_apt_config() {
  local release=$1 arch=$2
  debian_apt_state "$cache/apt/$release-$arch-current" "$arch" "$release-security" \
    "$release" "$release-updates"
  echo "$cache/apt/$release-$arch-current/apt.conf"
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
