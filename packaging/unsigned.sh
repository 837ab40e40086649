#!/usr/bin/env bash
# Runs COMMAND with none of the keys that packaging/sign_release.sh signs with, so that the
# release that it builds (packaging/release.sh) is left unsigned: the rebuilds and the second
# build, which are compared with a release's unsigned bytes.
#
# usage: packaging/unsigned.sh COMMAND [ARGUMENT]...
exec env IFREPORT_SIGNING_KEY='' IFREPORT_COSIGN_KEY='' IFREPORT_USIGN_KEY='' IFREPORT_OPENWRT_APK_KEY='' \
  IFREPORT_ALPINE_KEY='' "$@"
