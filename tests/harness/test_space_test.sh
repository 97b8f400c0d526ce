#!/usr/bin/env bash
# The space the tests' launcher (build-test/isolate.sh, from cmake/Tests.cmake) runs a test
# in, seen from the test around it:
#   keymap_folder: an X server's keymap folder (/var/lib/xkb) is the space's own, writable
#     in it and not seen outside, so that the servers of tests run at once never share
#     server-0.xkm, and none writes the machine's;
#   sources_in_tmp, build_tree_in_tmp, windows_build_in_tmp: each folder a tree's tests need,
#     when it lies under /tmp (and the Windows build outside the clone), is seen over the
#     space's private /tmp. A scratch project that takes in cmake/Tests.cmake, configured
#     with all three under this test's /tmp, makes the launcher these run.
# Usage: test_space_test.sh CASE LAUNCHER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
case_name=${1:?usage: test_space_test.sh CASE LAUNCHER}
launcher=${2:?usage: test_space_test.sh CASE LAUNCHER}
skip_without_a_space

make_scratch /tmp/test-space-XXXXXX
note=/var/lib/xkb/${scratch##*/}
at_exit 'rm -f "$note" 2>/dev/null'

# `sees FOLDER`: the launcher of a scratch project configured with its sources, build tree
# and Windows build in $scratch, run on a test that looks for FOLDER's marker file.
sees() {
  mkdir -p "$scratch/sources" "$scratch/windows"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(test_space NONE)\ninclude("%s")\n' \
    "$source_dir/cmake/Tests.cmake" >"$scratch/sources/CMakeLists.txt"
  failure_shows=$scratch/configured
  cmake -S "$scratch/sources" -B "$scratch/build" -DSTIPPLE_WINDOWS_BUILD="$scratch/windows" \
    >"$scratch/configured" 2>&1 || fatal "the scratch project did not configure"
  failure_shows=
  : >"$scratch/$1/marker"
  "$scratch/build/isolate.sh" test -e "$scratch/$1/marker" ||
    fatal "a test does not see $scratch/$1, which the tree names"
}

case $case_name in
  keymap_folder)
    [ -d /var/lib/xkb ] || { echo "skipped: there is no /var/lib/xkb here"; exit 77; }
    "$launcher" sh -c ': >"$0"' "$note" ||
      fatal "a test cannot write its keymap folder, /var/lib/xkb"
    [ ! -e "$note" ] || fatal "what a test wrote in /var/lib/xkb is seen outside its space"
    ;;
  sources_in_tmp) sees sources ;;
  build_tree_in_tmp) sees build ;;
  windows_build_in_tmp) sees windows ;;
  *)
    echo "test_space_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
passed "$case_name"
