#!/usr/bin/env bash
# build_preset (scripts/lib/build-trees.sh) configures a tree again only where that may differ from
# the last time: not on a second build with nothing changed, but with other arguments, a
# changed presets file, a cache that was written or removed since, and after a configure that
# failed, and after a package was installed (dpkg's status written since: what cmake found may
# differ). One table, its rows run in turn on one clone of the scripts with a stand-in cmake
# that notes its calls and writes the tree's cache when it configures, each build seeing a
# dpkg status of the test's own (bwrap --bind; where no space can be made, that row is
# skipped). Run by ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"

make_scratch
clone=$scratch/clone
mkdir -p "$scratch/bin"
scripts_clone "$clone"
echo '{ "version": 6 }' >"$clone/CMakePresets.json"
cat >"$scratch/bin/cmake" <<EOF
#!/bin/bash
echo "cmake \$*" >>"$scratch/calls"
if [ "\$1" = --preset ]; then
  # As cmake does, it writes the cache even when it then fails.
  echo "# the stand-in's cache" >"$clone/build/CMakeCache.txt"
  [ ! -e "$scratch/configure-fails" ] || { echo "CMake Error: as asked"; exit 1; }
fi
EOF
chmod +x "$scratch/bin/cmake"

# Each row: what is done to the clone before the build, the build's arguments, and whether
# it must configure (yes) or not (no).
rows=(
  'the first build||||yes'
  'the same again||||no'
  'with an argument||-DSTIPPLE_X=1||yes'
  'the same argument again||-DSTIPPLE_X=1||no'
  'without it again||||yes'
  'the presets file changed|echo " " >>"$clone/CMakePresets.json"|||yes'
  'the cache written since|sleep 0.01; touch "$clone/build/CMakeCache.txt"|||yes'
  'the cache removed|rm "$clone/build/CMakeCache.txt"|||yes'
  'a configure that fails|touch "$scratch/configure-fails"|-DSTIPPLE_X=2|fails|yes'
  'the same argument after it|rm "$scratch/configure-fails"|-DSTIPPLE_X=2||yes'
  'and then nothing changed||-DSTIPPLE_X=2||no'
  'a package installed since|installed|-DSTIPPLE_X=2||yes'
  'and then nothing changed again||-DSTIPPLE_X=2||no'
)
# `installed`: dpkg's status written, a second later than it was.
cp /var/lib/dpkg/status "$scratch/dpkg-status"
installed() {
  touch -d "@$(($(stat -c %Y "$scratch/dpkg-status") + 1))" "$scratch/dpkg-status"
}
dpkg_view=(bwrap --dev-bind / / --bind "$scratch/dpkg-status" /var/lib/dpkg/status)
[ -z "${STIPPLE_NO_SPACE:-}" ] || dpkg_view=()
failures=0
for row in "${rows[@]}"; do
  IFS='|' read -r what before arguments outcome configures <<<"$row"
  if [ "$before" = installed ] && [ ${#dpkg_view[@]} -eq 0 ]; then
    echo "skipped $what: $STIPPLE_NO_SPACE"
    continue
  fi
  eval "$before"
  rm -f "$scratch/calls"
  status=0
  # shellcheck disable=SC2086 # the row's arguments, a word each
  PATH="$scratch/bin:$PATH" "${dpkg_view[@]}" bash -c 'repo=$1
    for lib in messages signals checks build-trees space; do source "$repo/scripts/lib/$lib.sh"; done
    shift; build_preset desktop "$@"' \
    configure_test "$clone" $arguments </dev/null >"$scratch/said" 2>&1 || status=$?
  configured=no
  ! grep -q '^cmake --preset desktop' "$scratch/calls" 2>/dev/null || configured=yes
  if [ "$configured" != "$configures" ]; then
    echo "FAILED $what: configured: $configured, not $configures; cmake was called as:"
    sed 's/^/  /' "$scratch/calls" 2>/dev/null || true
    failures=$((failures + 1))
  elif { [ "$outcome" = fails ] && [ "$status" -eq 0 ]; } || { [ "$outcome" != fails ] && [ "$status" -ne 0 ]; }; then
    echo "FAILED $what: status $status; it said:"
    sed 's/^/  /' "$scratch/said"
    failures=$((failures + 1))
  else
    echo "ok $what: configured: $configured"
  fi
done
[ "$failures" -eq 0 ] || { echo "$failures of ${#rows[@]} rows FAILED"; exit 1; }
