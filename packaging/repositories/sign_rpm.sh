#!/usr/bin/env bash
# Signs RPMs in place with KEY of the GnuPG home (GNUPGHOME, or gpg's default).
#
# usage: packaging/repositories/sign_rpm.sh KEY RPM...
# Debian's rpm looks for gpg as gpg2. The v3 signature over header and payload is for the rpm of
# RHEL 7, which does not know the payload digest that the header signature covers. rpmsign warns
# for every package when it finds no terminal to name for a passphrase prompt.
set -euo pipefail
key=$1
shift
[ -t 0 ] || export GPG_TTY=${GPG_TTY:-/dev/null}
rpmsign --addsign --rpmv3 --define "_gpg_name $key" --define "__gpg $(command -v gpg)" \
  --define "_gpg_sign_cmd_extra_args --batch" --define "_gpg_digest_algo sha256" "$@" > /dev/null
