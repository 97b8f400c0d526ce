#!/usr/bin/env bash
# What one ctest run of the wine group keeps to itself: a Wine run (a prefix and the TMPDIR
# where its wineserver keeps its socket) and the ZIP packed again, in RUNS/<ctest's PID>/.
# Two runs in one build tree never share a wineserver, and neither
# removes the other's.
#   wine_run.sh make RUNS | zip RUNS CPACK CPACK_CONFIG | remove RUNS
# ctest starts each test as a child of its own, so this script's parent is the run's ctest;
# the tests find the folder by their parent the same way (tests/wine/wine.cpp).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/windows-common.sh"

# `remove_wine_run DIR`: ends every Wine process of the run in DIR, with its wineserver, and
# removes the folder.
remove_wine_run() {
  if [ -d "$1/prefix" ]; then
    WINEPREFIX="$1/prefix" TMPDIR="$1/tmp" wineserver -k 2>/dev/null || true
    WINEPREFIX="$1/prefix" TMPDIR="$1/tmp" wineserver -w 2>/dev/null || true
  fi
  rm -rf "$1"
}

# `remove_stale_wine_runs RUNS`: removes the runs in RUNS whose ctest is gone (killed, or
# ended by a timeout before its clean-up fixture ran); no one else can be using them.
remove_stale_wine_runs() {
  local stale
  for stale in "$1"/*/; do
    [ -d "$stale" ] || continue
    stale=${stale%/}
    [ -d "/proc/${stale##*/}" ] || remove_wine_run "$stale"
  done
}

action=${1:?usage: wine_run.sh make|zip|remove RUNS ...}
runs=${2:?usage: wine_run.sh make|zip|remove RUNS ...}
run="$runs/$PPID"

case $action in
  make)
    remove_stale_wine_runs "$runs"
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
