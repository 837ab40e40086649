# The release's source tarball as distributions take it, offline, in clean roots: the README's commands, Debian's source package, Arch's recipe.
# Each root is of the distributions' release of releases.txt, each build in a network namespace
# with no network: the README's build command without GoogleTest and its test command with the
# README's packages, as root and as nobody; the Debian source package by dpkg-buildpackage,
# lintian, autopkgtest and uscan; Arch's recipe by makepkg, installed by pacman.
bash tests/e2e/source/run_source.sh dist "$distributions_release"
bash tests/e2e/source/run_debian.sh dist "$distributions_release" "$(ci_signing_key)" "$sample_links"
bash tests/e2e/source/run_pkgbuild.sh dist "$distributions_release" "$(ci_signing_key)"
