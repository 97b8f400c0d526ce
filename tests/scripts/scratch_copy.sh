#!/usr/bin/env bash
# The scratch copy that the build-error and mask-row tests break a file of and build again with
# scripts/run: the sources as they are now, committed or not, built once with the desktop
# preset, so that each test rebuilds only what its broken file makes. The tests take turns on
# it (ctest's resource lock) and put back what they broke.
#   scratch_copy.sh make DIR   a fresh copy at DIR, built (the fixture that the tests require)
#   scratch_copy.sh remove DIR DIR removed, once they have all run
#   source scratch_copy.sh     in a test: take_scratch [COPY] (below) takes the shared copy
#                              or makes one of its own
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
repo=$source_dir

# The files git knows of, as they are now, NUL-separated.
scratch_files() {
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard)
}

# `copy_sources DIR`: those files copied into DIR, at the same places.
copy_sources() {
  scratch_files | (cd "$repo" && xargs -0 cp --parents -t "$1")
}

# `scratch_sources DIR`: every source of DIR that differs from the clone's is the clone's
# again; the others keep their times, so the build does not make them again.
scratch_sources() {
  local file
  while IFS= read -r -d '' file; do
    cmp -s "$repo/$file" "$1/$file" || cp "$repo/$file" "$1/$file"
  done < <(scratch_files)
}

# `take_scratch [COPY]`: sets scratch to COPY, the shared copy, its sources brought back to the
# clone's now and again when the test exits; with no COPY, to a copy of the sources of the
# test's own, with no build tree, removed when it exits.
take_scratch() {
  if [ -n "${1:-}" ]; then
    scratch=$1
    scratch_sources "$scratch"
    trap 'scratch_sources "$scratch"' EXIT
  else
    make_scratch
    copy_sources "$scratch"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case ${1:-} in make | remove) ;; *) echo "usage: scratch_copy.sh make|remove DIR"; exit 2 ;; esac
  dir=${2:?usage: scratch_copy.sh make|remove DIR}
  rm -rf "$dir"
  [ "$1" = make ] || exit 0
  mkdir -p "$dir"
  copy_sources "$dir"
  (cd "$dir" && cmake --preset desktop && cmake --build --preset desktop --parallel "$(nproc)") \
    >"$dir/first-build.log" 2>&1 || { cat "$dir/first-build.log"; exit 1; }
  echo "built: $dir"
fi
