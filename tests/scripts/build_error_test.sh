#!/usr/bin/env bash
# A build that fails, as a learner meets one: scripts/run on a scratch copy of the sources
# with one file broken must show the compiler's first error with its file and line, say
# which command failed, and exit non-zero. Run by ctest, one case a run
# (build_error_test.sh CASE): stray_line (a stray line at the end of src/scene.cpp),
# mask_row (a mask row one pixel short in src/masks.cpp, refused by its consteval check),
# cmake_error (a broken line in src/CMakeLists.txt, refused when configuring),
# many_messages (a stand-in build's first error followed by 60 more messages: the first is
# shown). And messages that name the cause, before any build where they can:
# read_only_clone, missing_tmpdir (scripts/package), check_without_display (scripts/run
# --check with nothing built), full_disk (the copy on a small tmpfs).
# stray_line and mask_row are given the shared copy, already built (scratch_copy.sh), as
# build_error_test.sh CASE COPY, and put back what they broke; the others make a copy of their
# own, with no build tree.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scratch_copy.sh"
case_name=${1:?usage: build_error_test.sh CASE [COPY]}

take_scratch "${2:-}"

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

# cause SAID [COMMAND...]: COMMAND (scripts/run of the copy) ends with status 1 or 2, saying
# SAID; where the cause is known before any build, none was started (no build/ made).
cause() {
  local want=$1 status=0
  shift
  env -u DISPLAY timeout 120 "$@" </dev/null >"$scratch/said" 2>&1 || status=$?
  if [ "$status" -ne 1 ] && [ "$status" -ne 2 ]; then
    echo "FAILED $case_name: status $status; it said:"
    cat "$scratch/said"
    exit 1
  fi
  if ! grep -qF -- "$want" "$scratch/said"; then
    echo "FAILED $case_name: it did not say \"$want\"; it said:"
    cat "$scratch/said"
    exit 1
  fi
  if [ "$case_name" != full_disk ] && [ -e "$scratch/build" ]; then
    echo "FAILED $case_name: it went on to build; it said:"
    cat "$scratch/said"
    exit 1
  fi
  echo "ok $case_name: status $status"
  sed 's/^/  /' "$scratch/said"
  exit 0
}

case $case_name in
  read_only_clone)
    cause "Cannot build in build/ (in $scratch): Read-only file system." \
      bwrap --dev-bind / / --ro-bind "$scratch" "$scratch" "$scratch/scripts/run"
    ;;
  missing_tmpdir)
    cause "TMPDIR is $scratch/missing, which does not exist" \
      env TMPDIR="$scratch/missing" "$scratch/scripts/package"
    ;;
  tmpdir_not_a_folder)
    : >"$scratch/a-file"
    cause "TMPDIR is $scratch/a-file, which is not a folder you can write in" \
      env TMPDIR="$scratch/a-file" "$scratch/scripts/package"
    ;;
  read_only_tmpdir)
    skip_without_a_space
    mkdir "$scratch/read-only"
    cause "TMPDIR is $scratch/read-only, which is not a folder you can write in" \
      bwrap --dev-bind / / --ro-bind "$scratch/read-only" "$scratch/read-only" \
      env TMPDIR="$scratch/read-only" "$scratch/scripts/package"
    ;;
  read_only_clone_every_script)
    # Each script that builds names the cause in the project's words, before it installs or
    # builds anything; none shows another tool's message for it. A stand-in dpkg-query finds
    # every package installed.
    skip_without_a_space
    mkdir "$scratch/stand-ins"
    printf '#!/bin/sh\nprintf "install ok installed"\n' >"$scratch/stand-ins/dpkg-query"
    chmod +x "$scratch/stand-ins/dpkg-query"
    failure_shows=$scratch/said
    for run in test windows 'windows run' 'check asan' 'check tidy' 'check memcheck' \
      'web --build-only' package bench run; do
      status=0
      # shellcheck disable=SC2086 # the script, then its arguments
      env -u DISPLAY PATH="$scratch/stand-ins:$PATH" timeout 60 \
        bwrap --dev-bind / / --ro-bind "$scratch" "$scratch" "$scratch/scripts/"$run \
        </dev/null >"$scratch/said" 2>&1 || status=$?
      [ "$status" -eq 1 ] || fail "scripts/$run: status $status, not 1"
      grep -qE "^Cannot build in build(-[a-z]+)?/ \(in $scratch\): Read-only file system\.$" \
        "$scratch/said" || fail "scripts/$run: did not name the read-only clone"
      ! grep -qE 'mkdir:|pkgRedirects|FAILED|Installing' "$scratch/said" ||
        fail "scripts/$run: said another tool's words for it"
    done
    passed "$case_name"
    exit 0
    ;;
  check_without_display)
    cause "--check looks at your display, and DISPLAY is empty." "$scratch/scripts/run" --check
    ;;
  full_disk)
    # A copy on a tmpfs with 400 KiB to spare, in a mount namespace of this test's own (where
    # bwrap cannot make a space: the scripts are told so).
    size=$(($(du -sk "$scratch" | cut -f1) + 400))
    # shellcheck disable=SC2016 # expanded by the inner shell
    cause "Building failed: No space left on device: the disk that holds" unshare -rm sh -c '
      disk=$(mktemp -d) && mount -t tmpfs -o "size=$1k" tmpfs "$disk" && cp -a "$0/." "$disk/" ||
        exit 3
      status=0
      own_spaces=no "$disk/scripts/run" || status=$?
      umount "$disk" && rmdir "$disk"
      exit "$status"' "$scratch" "$size"
    ;;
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
  many_messages)
    # A stand-in cmake ahead on the PATH whose build says a first error and 60 more messages.
    mkdir "$scratch/stand-ins"
    {
      echo '#!/bin/bash'
      echo '[ "$1" = --build ] || exit 0'
      echo "echo \"src/scene.cpp:20:5: error: 'glRectx' was not declared in this scope\""
      echo 'for i in $(seq 21 80); do echo "src/scene.cpp:$i:5: note: in the cascade"; done'
      echo 'exit 2'
    } >"$scratch/stand-ins/cmake"
    chmod +x "$scratch/stand-ins/cmake"
    export PATH="$scratch/stand-ins:$PATH"
    file=src/scene.cpp command="cmake --build --preset desktop"
    first="'glRectx' was not declared"
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

status=0
env -u DISPLAY timeout 280 "$scratch/scripts/run" </dev/null >"$scratch/said" 2>&1 || status=$?
failure_shows=$scratch/said
[ "$status" -ne 124 ] || fail "still running after 280 s"
[ "$status" -ne 0 ] || fail "it exited 0"
# GCC and cmake name the place as FILE:LINE (cmake with the copy's full path).
grep -qE "(^|/| )$file:[0-9]+" "$scratch/said" || fail "the error's file and line ($file:N) are not shown"
grep -qiE 'error' "$scratch/said" || fail "no error message is shown"
grep -qF "\`$command\`" "$scratch/said" || fail "it does not say that \`$command\` failed"
grep -qF "exited with status" "$scratch/said" || fail "it does not give the command's status"
[ -z "${first:-}" ] || grep -qF "$first" "$scratch/said" || fail "the first error ($first) is not shown"
passed "$case_name: status $status, naming $file and \`$command\`"
sed 's/^/  /' "$scratch/said"
