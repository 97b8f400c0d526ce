#!/usr/bin/env bash
# What one ctest run of the wine group keeps to itself: a Wine run (a prefix and the TMPDIR
# where its wineserver keeps its socket, scripts/lib/windows.sh) and the ZIP packed again,
# in RUNS/<ctest's PID>/. Two runs in one build tree never share a wineserver, and neither
# removes the other's. The tests' launcher names the run's ctest (STIPPLE_CTEST_PID).
#   wine_run.sh make RUNS | zip RUNS CPACK CPACK_CONFIG | remove RUNS
# The tests find the folder the same way (tests/wine/wine.cpp).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
for lib in messages signals checks build-trees space windows; do
  source "$repo/scripts/lib/$lib.sh"
done

# `remove_wine_run DIR`: ends every Wine process of the run in DIR, with its wineserver, and
# removes the folder.
remove_wine_run() {
  if [ -d "$1/prefix" ]; then
    WINEPREFIX="$1/prefix" TMPDIR="$1/tmp" wineserver -k 2>/dev/null || true
    WINEPREFIX="$1/prefix" TMPDIR="$1/tmp" wineserver -w 2>/dev/null || true
  fi
  rm -rf "$1"
}

action=${1:?usage: wine_run.sh make|zip|remove RUNS ...}
runs=${2:?usage: wine_run.sh make|zip|remove RUNS ...}
run="$runs/${STIPPLE_CTEST_PID:?is not set: run this through ctest}"

case $action in
  make)
    # The runs whose ctest is gone (killed, or ended by a timeout before it could clean up),
    # seen in the machine's /proc: this test's space sees only its own processes.
    for stale in "$runs"/*/; do
      stale=${stale%/}
      name=${stale##*/}
      [ ! -d "$stale" ] || [ -d "${STIPPLE_HOST_PROC:-/proc}/${name%%.*}" ] ||
        remove_wine_run "$stale"
    done
    rm -rf "$run/prefix" "$run/tmp"
    mkdir -p "$run/tmp"
    TMPDIR="$run/tmp" make_wine_prefix "$run/prefix"
    ;;
  zip)
    "${3:?the cpack command}" -G ZIP -B "$run/zip" --config "${4:?the CPack configuration}"
    ;;
  remove)
    remove_wine_run "$run"
    ;;
  *)
    say "wine_run.sh: no action '$action'; make, zip or remove."
    exit 2
    ;;
esac
