# The release's source tarball as distributions take it, each in clean roots of the
# distributions' release with no network: the README's build command without GoogleTest and its
# test command with the README's packages, as root and as nobody; the Debian source package by
# dpkg-buildpackage, lintian and autopkgtest; Arch's recipe by makepkg, installed by pacman.
bash tests/e2e/source/run_source.sh dist "$distributions_release"
bash tests/e2e/source/run_debian.sh dist "$distributions_release" "$sample_links"
bash tests/e2e/source/run_pkgbuild.sh dist "$distributions_release"
