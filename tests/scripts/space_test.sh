#!/usr/bin/env bash
# The space a script runs each step in sees what the user names as it is, and keeps what is
# the run's own to itself. Each case runs under this test's own /tmp, network and keymap
# folder (the tests' launcher gives it them), so what a script's space lets out is seen here:
#   preload_in_tmp, tmpdir_in_tmp: scripts/run building, in a clone of the scripts with a
#     stand-in cmake, with LD_PRELOAD naming a library directly under /tmp (a sanitizer
#     tree's in a clone there), or with TMPDIR under /tmp: the build sees that file;
#   private_server: scripts/screenshot's X server has no socket here while the program runs,
#     neither the abstract one in this network nor one in /tmp/.X11-unix;
#   keymap_folder: what its X server writes in /var/lib/xkb (server-N.xkm) is not seen here;
#   six_at_once: six scripts/screenshot at once all save the exact scene.
# Usage: space_test.sh CASE BUILD_TREE (a tree with the program and its tools built).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
case_name=${1:?usage: space_test.sh CASE BUILD_TREE}
tree=${2:?usage: space_test.sh CASE BUILD_TREE}

# What a script's space lets out is looked for here, so the test needs a space around it.
case $case_name in
  private_server | keymap_folder) skip_without_a_space ;;
esac

make_scratch /tmp/space-test-XXXXXX
# The keymap case's stand-in Xvfb notes its run as /var/lib/xkb/NAME, NAME the scratch
# folder's: that note goes too, wherever it was seen.
note=/var/lib/xkb/${scratch##*/}
at_exit 'rm -f "$note" 2>/dev/null'

# `build_seeing PATH [ENV...]`: scripts/run in a clone of the scripts alone, whose stand-in
# cmake fails its build, saying so, unless it sees PATH; with ENV set for the run.
build_seeing() {
  local path=$1 clone="$scratch/clone" status=0
  shift
  scripts_clone "$clone"
  cat >"$clone/stand-ins/cmake" <<EOF
#!/bin/bash
[ "\$1" = --build ] || exit 0
[ -e '$path' ] || { echo "the build does not see $path"; exit 1; }
mkdir -p build/src
printf '#!/bin/sh\necho "the program ran"\n' >build/src/stipple
chmod +x build/src/stipple
EOF
  printf '#!/bin/sh\nprintf "install ok installed"\n' >"$clone/stand-ins/dpkg-query"
  chmod +x "$clone/stand-ins/"*
  env PATH="$clone/stand-ins:$PATH" DISPLAY=:none "$@" "$clone/scripts/run" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq 0 ] || fail "status $status; it said: $(cat "$scratch/err")"
  [ "$(cat "$scratch/out")" = "the program ran" ] ||
    fail "the program did not run: $(cat "$scratch/out" "$scratch/err")"
}

# `screenshot_of NAME [ENV...]`: scripts/screenshot of this tree's program into
# $scratch/NAME.png, with ENV set; its status in $status, what it said in $scratch/NAME.said.
status=
screenshot_of() {
  local name=$1
  shift
  status=0
  env -u DISPLAY STIPPLE_BUILD_DIR="$tree" "$@" "$source_dir/scripts/screenshot" \
    "$scratch/$name.png" >"$scratch/$name.said" 2>&1 || status=$?
}

# A stand-in for the program that waits, before it starts the real one, until the test has
# looked around: its X server is up then.
waiting_program() {
  cat >"$scratch/waiting-program" <<EOF
#!/bin/bash
: >'$scratch/program-started'
while [ ! -e '$scratch/looked' ]; do sleep 0.05; done
exec -a "\$0" '$tree/src/stipple' "\$@"
EOF
  chmod +x "$scratch/waiting-program"
}

case $case_name in
  preload_in_tmp)
    # Any library will do that changes nothing when preloaded: glibc's libdl is empty.
    for library in /lib/x86_64-linux-gnu/libdl.so.2 /lib64/libdl.so.2; do
      [ ! -e "$library" ] || break
    done
    mkdir -p "$scratch/preload"
    cp "$library" "$scratch/preload/libpreloaded.so"
    build_seeing "$scratch/preload/libpreloaded.so" LD_PRELOAD="$scratch/preload/libpreloaded.so"
    if grep -q 'cannot be preloaded' "$scratch/err"; then
      fail "the preloaded library was not found: $(cat "$scratch/err")"
    fi
    ;;
  tmpdir_in_tmp)
    mkdir -p "$scratch/tmpdir"
    : >"$scratch/tmpdir/the-users-file"
    build_seeing "$scratch/tmpdir/the-users-file" TMPDIR="$scratch/tmpdir"
    left=$(find "$scratch/tmpdir" -mindepth 1 ! -name the-users-file)
    [ -z "$left" ] || fail "left in the TMPDIR it was given: $left"
    ;;
  private_server)
    waiting_program
    env -u DISPLAY STIPPLE_BUILD_DIR="$tree" STIPPLE_PROGRAM="$scratch/waiting-program" \
      "$source_dir/scripts/screenshot" "$scratch/shot.png" >"$scratch/said" 2>&1 &
    script=$!
    for _ in $(seq 200); do
      [ ! -e "$scratch/program-started" ] || break
      sleep 0.05
    done
    [ -e "$scratch/program-started" ] || fail "the program did not start in 10 s"
    abstract=$(awk '$NF ~ /^@\/tmp\/\.X11-unix\// { print $NF }' /proc/net/unix)
    [ -z "$abstract" ] || fail "the private server's socket is in the user's network: $abstract"
    files=$(ls -A /tmp/.X11-unix 2>/dev/null || true)
    [ -z "$files" ] || fail "the private server's socket is in the user's /tmp/.X11-unix: $files"
    : >"$scratch/looked"
    status=0
    wait "$script" || status=$?
    [ "$status" -eq 0 ] || fail "status $status; it said: $(cat "$scratch/said")"
    ;;
  keymap_folder)
    [ -d /var/lib/xkb ] || { echo "skipped: there is no /var/lib/xkb here"; exit 77; }
    # An Xvfb that notes its run in the keymap folder before it starts the real one.
    mkdir -p "$scratch/bin"
    printf '#!/bin/sh\n: >%q || exit 1\nexec /usr/bin/Xvfb "$@"\n' "$note" >"$scratch/bin/Xvfb"
    chmod +x "$scratch/bin/Xvfb"
    screenshot_of shot PATH="$scratch/bin:$PATH"
    [ "$status" -eq 0 ] || fail "status $status; it said: $(cat "$scratch/shot.said")"
    [ ! -e "$note" ] || fail "what its X server wrote in /var/lib/xkb is seen outside its space"
    ;;
  six_at_once)
    pids=()
    for run in 1 2 3 4 5 6; do
      screenshot_of "shot$run" &
      pids+=($!)
    done
    for run in 1 2 3 4 5 6; do
      wait "${pids[run - 1]}" || true
      if ! grep -q 'exactly the expected scene' "$scratch/shot$run.said" ||
        [ ! -s "$scratch/shot$run.png" ]; then
        fail "run $run: $(cat "$scratch/shot$run.said")"
      fi
    done
    ;;
  *)
    echo "space_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
passed "$case_name"
