# shellcheck shell=bash
# Sourced by the scripts that keep builds in IFREPORT_CACHE, each build a folder PREFIX-KEY whose
# KEY changes with what goes into it and how it is made. Builds of older inputs pile up, and go
# only once no job has used them for a day: another job of the same run (CI's prefetch, the
# second build beside the later stages, the rebuild of a recorded release with its own scripts)
# may still be using a build that this one has no further use for, and no run is that long.

# Marks the build in FOLDER as used now.
cache_used() {
  touch "$1/used"
}

# Removes the builds PREFIX-* other than KEEP that no job has used for a day (those that no
# script marked as used, by when they were made).
cache_prune() {
  local prefix=$1 keep=$2 old stamp
  for old in "$prefix"-*; do
    [ -d "$old" ] && [ "$old" != "$keep" ] || continue
    stamp=$old/used
    [ -e "$stamp" ] || stamp=$old
    [ -z "$(find "$stamp" -maxdepth 0 -mmin +1440)" ] || rm -rf "$old"
  done
}
