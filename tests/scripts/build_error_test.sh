#!/usr/bin/env bash
# A build that fails, as a learner meets one: scripts/run on a scratch copy of the sources
# with one file broken must show the compiler's first error with its file and line, say
# which command failed, and exit non-zero. Run by ctest, one case a run
# (build_error_test.sh CASE): stray_line (a stray line at the end of src/scene.cpp),
# mask_row (a mask row one pixel short in src/masks.cpp, refused by its consteval check),
# cmake_error (a broken line in src/CMakeLists.txt, refused when configuring).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
case_name=${1:?usage: build_error_test.sh CASE}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The sources as they are now, committed or not, without any build tree.
(cd "$repo" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$repo" && xargs -0 cp --parents -t "$scratch")

# break FILE SED_EXPRESSION: edits FILE of the copy, and fails if that changed nothing.
break_file() {
  cp "$scratch/$1" "$scratch/$1.orig"
  sed -i "$2" "$scratch/$1"
  if cmp -s "$scratch/$1" "$scratch/$1.orig"; then
    echo "FAILED $case_name: '$2' did not change $1; the test needs another edit"
    exit 1
  fi
  rm "$scratch/$1.orig"
}

case $case_name in
  stray_line)
    echo 'a stray line' >>"$scratch/src/scene.cpp"
    file=src/scene.cpp command="cmake --build --preset desktop"
    ;;
  mask_row)
    # The first row of fly's picture, one pixel short.
    break_file src/masks.cpp '0,/^\(    Row{"\)\.\(.*\)"},$/s//\1\2"},/'
    file=src/masks.cpp command="cmake --build --preset desktop"
    ;;
  cmake_error)
    echo 'add_executable(' >>"$scratch/src/CMakeLists.txt"
    file=src/CMakeLists.txt command="cmake --preset desktop"
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

status=0
env -u DISPLAY timeout 280 "$scratch/scripts/run" </dev/null >"$scratch/said" 2>&1 || status=$?
fail() {
  echo "FAILED $case_name: $1; scripts/run said:"
  cat "$scratch/said"
  exit 1
}
[ "$status" -ne 124 ] || fail "still running after 280 s"
[ "$status" -ne 0 ] || fail "it exited 0"
# GCC and cmake name the place as FILE:LINE (cmake with the copy's full path).
grep -qE "(^|/| )$file:[0-9]+" "$scratch/said" || fail "the error's file and line ($file:N) are not shown"
grep -qiE 'error' "$scratch/said" || fail "no error message is shown"
grep -qF "\`$command\`" "$scratch/said" || fail "it does not say that \`$command\` failed"
grep -qF "exited with status" "$scratch/said" || fail "it does not give the command's status"
echo "ok $case_name: status $status, naming $file and \`$command\`"
sed 's/^/  /' "$scratch/said"
