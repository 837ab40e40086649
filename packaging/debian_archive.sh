# Sourced by the scripts that take packages of other Debian architectures and releases: fetches
# them from the Debian mirror that this machine's own apt sources name, through a private apt
# state under $cache, so that nothing is installed and the machine's apt is left as it is.
# The caller sets cache (the folder that keeps everything) and defines fail MESSAGE.

# The first plain (not security) Debian mirror in the machine's apt sources, in either format.
debian_mirror() {
  {
    sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2> /dev/null | tr ' ' '\n' || true
    sed -nE 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null || true
  } | grep -v -- '-security' | grep '/debian/\?$' | head -n 1
}

# Prints the apt configuration file of the private state for RELEASE and ARCH, made (and its
# package lists fetched) the first time.
debian_apt_config() {
  local release=$1 arch=$2
  local state=$cache/apt/$release-$arch
  if [ ! -f "$state/apt.conf" ]; then
    local mirror suite
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
    mkdir -p "$state/lists/partial" "$state/archives/partial" "$state/parts.d" "$state/prefs.d"
    : > "$state/status"
    for suite in "$release" "$release-updates"; do
      echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
    done > "$state/sources.list"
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
      fail "apt-get update for $release $arch failed"
    mv "$state/apt.conf.new" "$state/apt.conf"
  fi
  echo "$state/apt.conf"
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
