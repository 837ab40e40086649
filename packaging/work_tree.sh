# shellcheck shell=bash
# Sourced by the scripts that build a commit other than the checkout's: work_tree FOLDER TREE
# COMMIT makes FOLDER (a new folder of its own) and a work tree of COMMIT at TREE below it, both of
# which go when the caller exits. The caller may set no EXIT trap of its own.
work_tree() {
  local folder=$1 tree=$2 commit=$3
  mkdir -p "$folder"
  # shellcheck disable=SC2064
  trap "git worktree remove --force '$tree' 2> /dev/null || true; rm -rf '$folder'" EXIT
  git worktree add --quiet --detach "$tree" "$commit"
}
