# The release's SBOMs: valid CycloneDX, inside the image, and each static binary's true to its link and to Debian's packages of today.
bash tests/e2e/sbom/run_sbom.sh dist
