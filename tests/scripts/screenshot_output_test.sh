#!/usr/bin/env bash
# scripts/screenshot given an output name that is not a regular file, as a user may give one:
#   to_a_pipe, stdout_to_a_file: /dev/stdout into a pipe or a file: the PNG alone goes there,
#     the verdict line to standard error;
#   device: /dev/null: written as a stream, the verdict on standard output;
#   dangling_link: a link to a file not made yet: the file is made where it points, the link
#     kept;
#   empty_name, folder, link_into_missing_folder: refused, saying why, before the program
#     starts.
# Usage: screenshot_output_test.sh CASE BUILD_TREE (a tree with the program and its tools).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
case_name=${1:?usage: screenshot_output_test.sh CASE BUILD_TREE}
tree=${2:?usage: screenshot_output_test.sh CASE BUILD_TREE}

make_scratch
# The program, noting that it started.
printf '#!/bin/bash\n: >%q\nexec -a "$0" %q "$@"\n' "$scratch/started" "$tree/src/stipple" \
  >"$scratch/program"
chmod +x "$scratch/program"
failure_shows=$scratch/err

# `screenshot OUTPUT`: scripts/screenshot OUTPUT of this tree's program, standard output to
# $scratch/out unless the caller redirects it; its status in $status.
screenshot() {
  status=0
  env -u DISPLAY STIPPLE_BUILD_DIR="$tree" STIPPLE_PROGRAM="$scratch/program" \
    "$source_dir/scripts/screenshot" "$1" 2>"$scratch/err" || status=$?
}
verdict='(350 x 250, exactly the expected scene)'
# `is_png FILE WHAT`: FILE holds a PNG and nothing else.
is_png() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "$2 does not begin with a PNG's signature"
  grep -qF "$verdict" "$1" && fail "$2 holds the verdict line too"
  [ "$(tail -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 49454e44ae426082 ] ||
    fail "$2 does not end with a PNG's IEND chunk"
}
# `refused WHAT`: the last run ended with status 2, saying WHAT, before the program started.
refused() {
  [ "$status" -eq 2 ] || fail "status $status, not 2"
  grep -qF "$1" "$scratch/err" || fail "it did not say '$1'"
  [ ! -e "$scratch/started" ] || fail "the program was started"
}

case $case_name in
  to_a_pipe)
    status=0
    screenshot /dev/stdout | cat >"$scratch/piped"
    is_png "$scratch/piped" "what came through the pipe"
    grep -qF "screenshot: /dev/stdout $verdict" "$scratch/err" || fail "the verdict is not on standard error"
    ;;
  stdout_to_a_file)
    screenshot /dev/stdout >"$scratch/file.png"
    [ "$status" -eq 0 ] || fail "status $status"
    is_png "$scratch/file.png" "the file standard output went to"
    grep -qF "screenshot: /dev/stdout $verdict" "$scratch/err" || fail "the verdict is not on standard error"
    ;;
  device)
    screenshot /dev/null >"$scratch/out"
    [ "$status" -eq 0 ] || fail "status $status"
    grep -qxF "screenshot: /dev/null $verdict" "$scratch/out" || fail "the verdict is not on standard output"
    [ -c /dev/null ] || fail "/dev/null is no longer a device"
    ;;
  dangling_link)
    ln -s "$scratch/made.png" "$scratch/link.png"
    screenshot "$scratch/link.png" >"$scratch/out"
    [ "$status" -eq 0 ] || fail "status $status"
    [ -L "$scratch/link.png" ] || fail "the link was replaced"
    [ -f "$scratch/made.png" ] && is_png "$scratch/made.png" "the file the link points to"
    ;;
  empty_name)
    screenshot ''
    refused "the output's name is empty"
    ;;
  folder)
    screenshot "$scratch"
    refused "$scratch is a folder"
    ;;
  link_into_missing_folder)
    ln -s "$scratch/nowhere/made.png" "$scratch/link.png"
    screenshot "$scratch/link.png"
    refused "is a link to $scratch/nowhere/made.png, where no file can be written"
    ;;
  *)
    echo "screenshot_output_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
passed "$case_name"
