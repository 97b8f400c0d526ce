#!/usr/bin/env bash
# What the scripts start ends with them, however they end, and two builds in one tree take
# turns. Each case starts a script with a mark in its environment, which everything it starts
# inherits, and a TMPDIR of its own, and then:
#   headless_killed, check_killed, windows_killed: SIGKILL to the script (the headless
#     scripts/run, scripts/run --check, scripts/windows run) at several moments; within 2 s
#     nothing with the mark runs and its TMPDIR is empty;
#   headless_interrupted: Ctrl-C (SIGINT to the process group) while the window is up: status
#     130, the tool's one line, no Xlib I/O error, nothing left;
#   build_killed: SIGKILL and SIGTERM to scripts/run while it builds, in a clone of the
#     scripts with a stand-in cmake whose build leaves processes of its own: all of them end;
#   builds_take_turns: two scripts/run at once in that clone: the second waits, saying so, and
#     both run the program;
#   check_without_display: scripts/run --check with no DISPLAY names the cause, status 2;
#   windows_without_a_space: scripts/windows run where no space can be made (own_spaces=no,
#     as scripts/run hands the answer on): exact, and then nothing runs, its TMPDIR is empty,
#     and so is the Windows build's .tmp, where Wine's server kept its folder.
# Usage: owner_test.sh CASE BUILD_TREE (a tree with the program and its tools built).
set -euo pipefail
set -m  # each script started in the background is a process group of its own, as in a shell
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
case_name=${1:?usage: owner_test.sh CASE BUILD_TREE}
tree=${2:?usage: owner_test.sh CASE BUILD_TREE}

# What ends a build, and a Wine run of its own, when the script is killed is the space the
# script runs them in: where there can be none, these cases have nothing to test.
case $case_name in
  headless_killed | build_killed | builds_take_turns | windows_killed) skip_without_a_space ;;
esac

make_scratch
xvfb_pid=
at_exit '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null'
mark="stipple-owner-test-$$"

# `started_with_mark TMPDIR COMMAND...`: starts COMMAND in the background, as a group of its
# own, with the mark and TMPDIR; its PID in $started, its output in $scratch/out and err.
started=
started_with_mark() {
  local tmpdir=$1
  shift
  mkdir -p "$tmpdir"
  env STIPPLE_TEST_MARK="$mark" TMPDIR="$tmpdir" "$@" >"$scratch/out" 2>"$scratch/err" &
  started=$!
}

# `killed_at SIGNAL SECONDS WHAT COMMAND...`: COMMAND started, sent SIGNAL after SECONDS, and
# then all gone.
killed_at() {
  local signal=$1 seconds=$2 what=$3
  shift 3
  started_with_mark "$scratch/tmp" "$@"
  sleep "$seconds"
  kill -s "$signal" "$started" 2>/dev/null || fail "$what: it had ended before $seconds s"
  wait "$started" 2>/dev/null || true
  all_gone "$what, $signal after $seconds s" "$scratch/tmp"
}

# A stand-in for the program that keeps the window of the real one up, under a title the
# tool does not look for: it waits its full 20 s, and so can be stopped at any moment.
long_program() {
  printf '#!/bin/bash\nexec -a retitled %q "$@"\n' "$tree/src/stipple" >"$scratch/long-program"
  chmod +x "$scratch/long-program"
  printf '%s\n' "$scratch/long-program"
}

# An Xvfb of the test's own, for the checks on "your display"; DISPLAY is set to it.
start_display() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ ! -s "$scratch/display" ] || break
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$scratch/display")"
}

# A clone of the scripts alone, with a stand-in cmake ahead on the PATH (inside the clone,
# which the scripts keep in reach) and a dpkg-query that calls every package installed. The
# stand-in's build notes its start and end in build.log, takes $STAND_IN_BUILD_SECONDS, and
# leaves a program that says it ran; it starts two processes meanwhile, one in a session of
# its own, as compilers and servers a build starts might be.
stand_in_clone() {
  local clone="$scratch/clone"
  scripts_clone "$clone"
  cat >"$clone/stand-ins/cmake" <<'EOF'
#!/bin/bash
[ "$1" = --build ] || exit 0
echo "start $STIPPLE_RUN" >>build.log
sleep 300 &
child=$!
setsid sleep 300 &
sleep "$STAND_IN_BUILD_SECONDS"
mkdir -p build/src
printf '#!/bin/sh\necho "the program ran"\n' >build/src/stipple
chmod +x build/src/stipple
echo "end $STIPPLE_RUN" >>build.log
kill "$child"
EOF
  printf '#!/bin/sh\nprintf "install ok installed"\n' >"$clone/stand-ins/dpkg-query"
  chmod +x "$clone/stand-ins/"*
  printf '%s\n' "$clone"
}

case $case_name in
  headless_killed)
    program=$(long_program)
    # The script's own start, the instant it starts bwrap (from about 0.02 s in, on a busy
    # machine; ScriptsSignals.run holds bwrap there), the program starting, and its window up.
    for seconds in 0.005 0.02 0.3 1 2.5; do
      killed_at KILL "$seconds" "the headless scripts/run" env -u DISPLAY \
        STIPPLE_BUILD_DIR="$tree" STIPPLE_PROGRAM="$program" "$source_dir/scripts/run"
    done
    ;;
  headless_interrupted)
    program=$(long_program)
    started_with_mark "$scratch/tmp" env -u DISPLAY STIPPLE_BUILD_DIR="$tree" \
      STIPPLE_PROGRAM="$program" "$source_dir/scripts/run"
    sleep 1.5
    kill -INT -- "-$started"
    status=0
    wait "$started" || status=$?
    [ "$status" -eq 130 ] || fail "Ctrl-C: status $status, not 130"
    last=$(tail -n 1 "$scratch/err")
    said="stipple-look: stopped (Interrupt); the program was ended, then its private X server."
    [ "$last" = "$said" ] ||
      fail "Ctrl-C: the last line said is not the tool's: '$last'"
    if grep -q 'XIO\|I/O error' "$scratch/err"; then fail "Ctrl-C: an Xlib I/O error"; fi
    all_gone "Ctrl-C" "$scratch/tmp"
    ;;
  check_killed)
    start_display
    program=$(long_program)
    for seconds in 0.05 0.3 1 2.5; do
      killed_at KILL "$seconds" "scripts/run --check" env STIPPLE_BUILD_DIR="$tree" \
        STIPPLE_PROGRAM="$program" "$source_dir/scripts/run" --check -geometry +0+0
    done
    ;;
  windows_killed)
    # Wine's first window takes about 2 s, its closing 2 s more: while Wine starts, while its
    # window shows, and while it closes.
    for seconds in 0.3 1 2 2.6; do
      killed_at KILL "$seconds" "scripts/windows run" env -u DISPLAY -u WINEPREFIX \
        STIPPLE_BUILD_DIR="$tree" "$source_dir/scripts/windows" run
    done
    ;;
  windows_without_a_space)
    started_with_mark "$scratch/tmp" env -u DISPLAY -u WINEPREFIX own_spaces=no \
      STIPPLE_BUILD_DIR="$tree" "$source_dir/scripts/windows" run
    status=0
    wait "$started" || status=$?
    [ "$status" -eq 0 ] || fail "status $status; it said: $(cat "$scratch/err")"
    all_gone "scripts/windows run without a space" "$scratch/tmp"
    # Nor anything of its Wine server in the Windows build's tree.
    windows_build=$(sed -n 's/^STIPPLE_WINDOWS_BUILD:[A-Z]*=//p' "$tree/CMakeCache.txt")
    left=$(find "$windows_build/.tmp" -mindepth 1 2>/dev/null || true)
    [ -z "$left" ] || fail "left in the Windows build's .tmp:"$'\n'"$left"
    ;;
  build_killed)
    clone=$(stand_in_clone)
    for signal in KILL TERM; do
      for seconds in 0.5 1.5; do
        killed_at "$signal" "$seconds" "scripts/run building" \
          env PATH="$clone/stand-ins:$PATH" STAND_IN_BUILD_SECONDS=300 DISPLAY=:none \
          "$clone/scripts/run"
      done
    done
    [ ! -e "$clone/build/src/stipple" ] || fail "a build that was ended went on to its end"
    ;;
  builds_take_turns)
    clone=$(stand_in_clone)
    pids=()
    for run in 1 2; do
      env PATH="$clone/stand-ins:$PATH" STAND_IN_BUILD_SECONDS=2 DISPLAY=:none \
        STIPPLE_RUN=$run "$clone/scripts/run" >"$scratch/out$run" 2>"$scratch/err$run" &
      pids+=($!)
      sleep 0.5
    done
    for run in 1 2; do
      wait "${pids[run - 1]}" || fail "run $run: status $?: $(cat "$scratch/err$run")"
      [ "$(cat "$scratch/out$run")" = "the program ran" ] ||
        fail "run $run did not run the program: $(cat "$scratch/out$run" "$scratch/err$run")"
    done
    grep -qx 'waiting for another build of build/ to finish' "$scratch/err2" ||
      fail "the second run did not say it waits: $(cat "$scratch/err2")"
    [ "$(tr '\n' ' ' <"$clone/build.log")" = "start 1 end 1 start 2 end 2 " ] ||
      fail "the builds overlapped: $(tr '\n' ' ' <"$clone/build.log")"
    ;;
  check_without_display)
    status=0
    env -u DISPLAY STIPPLE_BUILD_DIR="$tree" "$source_dir/scripts/run" --check \
      >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq 2 ] || fail "status $status, not 2"
    [ "$(cat "$scratch/err")" = "--check looks at your display, and DISPLAY is empty." ] ||
      fail "it said: $(cat "$scratch/err")"
    ;;
  *)
    echo "owner_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
passed "$case_name"
