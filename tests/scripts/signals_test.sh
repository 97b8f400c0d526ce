#!/usr/bin/env bash
# One reading of signals in every script: stopped by SIGINT (Ctrl-C, to its process group) or
# SIGTERM (to it alone) at a moment of its work, a script ends all it started, says in its
# last line that it was interrupted (or its tool says it was stopped), and exits 128 + the
# signal; never "Building failed", never "did not start", never 0, nothing installed.
# SIGKILL rows: nothing it started runs on, and nothing is left in its TMPDIR; among them, the
# script killed as its first space starts, with bwrap held there by strace: bwrap's first
# process once it has made the space, which then waits for its word (bwrap), and the space's
# own first process as it makes the space, before it has a parent-death signal (space); and
# the child that starts a space, held until the script has died (watcher). No row leaves a
# build's log. Each script is also stopped as it starts: in its first command (dirname, as it
# finds its clone), before its library is sourced and read_signals has set its traps; and
# scripts/windows in freeglut's one-time build, which a stop leaves nothing of.
# Run by ctest, one script a run (signals_test.sh SCRIPT BUILD_TREE), on a clone of the
# scripts with stand-ins on the PATH for what they run (cmake, ctest, cpack, dpkg-query,
# apt-get, apt-cache, Wine, Xvfb, the benchmarks' launcher, bwrap, setpriv, clang-tidy, node, the
# program and stipple-look); the stand-in at the row's moment holds there, with a child and a
# grandchild of its own (bwrap: held by strace), until it is stopped.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
script=${1:?usage: signals_test.sh SCRIPT BUILD_TREE}
tree=${2:?usage: signals_test.sh SCRIPT BUILD_TREE}

# Where the script runs: in spaces of its own (space), where none can be made (alone:
# own_spaces=no, as scripts/run hands it on), or on a display (display: DISPLAY=:98). Who says
# the last line: the script ("interrupted (SIGINT)"), or the tool it waits for ("stopped
# (Interrupt)"); either way, one such line and no other. INT is sent to the script's process
# group, as Ctrl-C does; INT1 to the script alone (kill -INT PID), as TERM and KILL are.
# script     arguments      moment        where    says    signals
rows=$(
  cat <<'EOF'
run          -              dirname       space    script  INT TERM
run          -              dpkg-query    space    script  INT TERM
run          -              configure     space    script  INT TERM
run          -              build         space    script  INT TERM
run          -              build         alone    script  INT TERM
run          -              bwrap         space    -       KILL
run          -              space         space    -       KILL
run          -              watcher       space    -       KILL
run          -              program       display  script  INT TERM
test         -              dirname       space    script  INT TERM
test         -              ctest         space    script  INT TERM KILL
web          -              dirname       space    script  INT TERM
web          --build-only   build         space    script  INT TERM
web          -              node          space    script  INT TERM
package      -              dirname       space    script  INT TERM
package      -              cpack         space    script  INT TERM KILL
windows      run            dirname       display  script  INT TERM
windows      -              freeglut      space    script  INT TERM KILL
windows      -              build         space    script  INT TERM
windows      run            wine          display  script  INT TERM
windows      run            stipple-look  space    tool    INT INT1 TERM
screenshot   shot.png       dirname       space    script  INT TERM
screenshot   shot.png       Xvfb          space    tool    INT INT1 TERM
screenshot   shot.png       Xvfb          alone    tool    INT INT1 TERM
bench        -              dirname       space    script  INT TERM
bench        -              isolated      space    script  INT TERM KILL
check        -              dirname       space    script  INT TERM
check        asan           build         space    script  INT TERM KILL
check        asan           ctest         space    script  INT TERM KILL
check        tidy           clang-tidy    space    script  INT TERM KILL
check        memcheck       stipple-look  space    tool    INT INT1 TERM KILL
EOF
)

make_scratch
mark="stipple-signals-test-$$"

# A clone of the scripts alone, with the stand-ins inside it (which the scripts keep in reach
# in their spaces), and what the Windows steps find made already.
clone="$scratch/clone"
scripts_clone "$clone"
mkdir -p "$clone/build-windows/deps/install/lib/cmake/FreeGLUT" \
  "$clone/build-windows/deps/install/share/doc/freeglut" "$clone/build-windows/wine-prefix" \
  "$clone/build-windows/src" "$clone/build-windows/tools" "$clone/build-test" "$clone/build/tools"
touch "$clone/build-windows/deps/install/lib/cmake/FreeGLUT/FreeGLUTConfig.cmake" \
  "$clone/build-windows/deps/install/share/doc/freeglut/COPYING" \
  "$clone/build-windows/wine-prefix/system.reg" "$clone/build-windows/src/stipple.exe"
printf 'STIPPLE_WINDOWS_BUILD:PATH=%s\n' "$clone/build-windows" >"$clone/build-windows/CMakeCache.txt"
# What scripts/check looks at: a repository with a source.
git -C "$clone" init -q && echo 'int clean();' >"$clone/clean.cpp" && git -C "$clone" add clean.cpp
cat >"$clone/stand-ins/stand-in" <<'EOF'
#!/bin/bash
# Each stand-in: its moment noted; held there when it is the row's, until stopped.
name=${0##*/} moment=${0##*/} dir=$PWD
if [ "$name" = dirname ]; then
  # The script's first command: held, where it is the row's moment, until the signal has been
  # sent (the test then writes a line to STAND_IN_SENT); a Ctrl-C, which it ignores as the
  # script's subshell does, leaves it to run on.
  if [ "$STAND_IN_HOLD" = dirname ]; then
    echo dirname >>"$STAND_IN_LOG"
    exec {go}<>"$STAND_IN_SENT"
    touch "$STAND_IN_HELD"
    read -r _ <&"$go"
  fi
  exec "$STAND_IN_DIRNAME" "$@"
fi
if [ "$name" = setpriv ]; then
  # The child that starts a space in the background, held before its parent-death signal is
  # set until the script has died (watcher): it must then start nothing.
  if [ "$STAND_IN_HOLD:$1 $2" = "watcher:--pdeathsig TERM" ] && [[ " $* " == *" in_own_space "* ]]; then
    echo watcher >>"$STAND_IN_LOG"
    touch "$STAND_IN_HELD"
    while kill -0 "$PPID" 2>/dev/null; do sleep 0.01; done
  fi
  exec "$STAND_IN_SETPRIV" "$@"
fi
if [ "$name" = bwrap ]; then
  # A space's bwrap (not the probe for one), held for a second by strace where the script's
  # death is hardest to see: at the capset of its first process, which has just made the
  # space and not yet told it to go on (bwrap); or, as the space's own first process makes it
  # and has no parent-death signal yet, at its first pivot_root (space: COMMAND, the configure
  # step, then holds as at its own moment, so that a space run on is seen). Held, a process
  # dies of SIGKILL only when let go. strace notes the call as it holds it: the moment's note.
  case $STAND_IN_HOLD:" $* " in
    bwrap:*" --die-with-parent "*) held=(-e trace=capset -e inject=capset:delay_exit=1000000) ;;
    space:*" --die-with-parent "*)
      held=(-f -e trace=pivot_root -e inject=pivot_root:delay_exit=1000000:when=1)
      ;;
    *) exec "$STAND_IN_BWRAP" "$@" ;;
  esac
  echo "$STAND_IN_HOLD" >>"$STAND_IN_LOG"
  # shellcheck disable=SC2016 # expanded by the shell strace starts
  exec strace -D -qq -o '|read -r _; touch "$STAND_IN_HELD"; exec cat >/dev/null' "${held[@]}" \
    "$STAND_IN_BWRAP" "$@"
fi
case $name:${1:-} in
  cmake:--preset) moment=configure ;;
  cmake:--build) moment=build ;;
  cmake:-S) moment=freeglut ;;  # freeglut's configure, its one-time build for Windows
  cmake:*) moment=cmake ;;
  ctest:-N) printf '\nTotal Tests: 1\n'; exit 0 ;;
  ctest:--test-dir) dir=$2 ;;
  isolate.sh:*) moment=isolated ;;
esac
echo "$moment" >>"$STAND_IN_LOG"
if [ "$moment" = "$STAND_IN_HOLD" ] || [[ $STAND_IN_HOLD:$moment == @(space|watcher):configure ]]; then
  case $name in
    dpkg-query)
      # A query is short: a signal meets it, or is read just after it.
      touch "$STAND_IN_HELD"
      sleep 1
      ;;
    *)
      # The tests' launcher dies with its parent, as what it starts does (bwrap); a ctest run
      # of the wine group has a folder. Each ends on a Ctrl-C, as cmake and ctest do, however
      # it was started; a Wine program ends with 0 then. Each has a child of its own.
      if [ "$name" = isolate.sh ] && [ -z "${STAND_IN_DIES_WITH_PARENT:-}" ]; then
        STAND_IN_DIES_WITH_PARENT=1 exec setpriv --pdeathsig KILL "$0" "$@"
      fi
      # The moment is reached once the child has its parent-death signal.
      [ "$name" != ctest ] || mkdir -p "$dir/wine-runs/$$"
      child='touch "$STAND_IN_HELD"; exec sleep 300'
      # Where there is no space, a grandchild too, which has no parent-death signal: then
      # only the script's trap ends it, given a signal alone.
      if [ "${own_spaces:-}" = no ] && [ "$STAND_IN_SIGNAL" != INT ]; then
        sh -c 'sleep 300 & wait' &
      fi
      if [ "$name" = stipple-look ]; then
        # The tool says it was stopped, and ends what it started: a bash named as the tool.
        # shellcheck disable=SC2016 # expanded by that bash
        exec env --default-signal=INT "$STAND_IN_TOOL" -c '
          stopped() { echo "stipple-look: stopped ($1); the program was ended." >&2; kill $(jobs -p); exit "$2"; }
          trap "stopped Interrupt 130" INT
          trap "stopped Terminated 143" TERM
          setpriv --pdeathsig KILL sh -c "$0" &
          wait' "$child"
      fi
      if [ "$name" = wine ]; then
        exec env --default-signal=INT bash -c \
          'trap "exit 0" INT TERM; setpriv --pdeathsig KILL sh -c "$0" & wait' "$child"
      fi
      setpriv --pdeathsig KILL sh -c "$child" &
      exec env --default-signal=INT sleep 300
      ;;
  esac
fi
case $name:${1:-} in
  dpkg-query:*) printf 'install ok installed' ;;
  # Where freeglut's source comes from, and the source: a tarball with its licence alone.
  apt-cache:policy) printf '        500 http://deb.debian.org/debian bookworm/main amd64 Packages\n' ;;
  apt-get:*)
    if [[ " $* " == *" source "* ]]; then
      mkdir -p tarball/freeglut-3.4.0 && touch tarball/freeglut-3.4.0/COPYING &&
        tar -czf freeglut_3.4.0.orig.tar.gz -C tarball freeglut-3.4.0 && rm -rf tarball
    fi
    ;;
  cpack:--preset) [ "$2" != windows ] || { mkdir -p "$4" && touch "$4/stipple-0-win64.zip"; } ;;
esac
exit 0
EOF
chmod +x "$clone/stand-ins/stand-in"
for name in cmake ctest cpack dpkg-query apt-get apt-cache wine Xvfb bwrap setpriv clang-tidy node \
  program dirname; do
  ln -s stand-in "$clone/stand-ins/$name"
done
ln -s ../stand-ins/stand-in "$clone/build-test/isolate.sh"
ln -s ../../stand-ins/stand-in "$clone/build-windows/tools/stipple-look"
ln -s ../../stand-ins/stand-in "$clone/build/tools/stipple-look"
mkdir "$clone/stand-ins/tool"
cp "$(command -v bash)" "$clone/stand-ins/tool/stipple-look"
real_bwrap=$(command -v bwrap || echo /usr/bin/bwrap)
real_setpriv=$(command -v setpriv)
real_dirname=$(command -v dirname)

# How the tool names a signal it was stopped by (strsignal).
declare -A described=([INT]=Interrupt [TERM]=Terminated)

# `ended_within SECONDS PID`: waits for PID, a child of the test, to end, for at most SECONDS;
# its status in ended_status. Past them a watchdog notes what runs with the mark in
# $scratch/hung (which the row removes first) and kills it, PID's process group with it, and
# this returns 1. (Not `wait -n` on PID and a timer: bash passes over a job it has already
# said was killed.)
ended_within() {
  local watchdog
  (
    trap 'kill "$timer" 2>/dev/null; exit' TERM
    sleep "$1" &
    timer=$!
    wait "$timer" 2>/dev/null
    still_marked >"$scratch/hung.new"
    mv "$scratch/hung.new" "$scratch/hung"
    kill -KILL -- "-$2" 2>/dev/null
    marked | while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done
  ) &
  watchdog=$!
  ended_status=0
  wait "$2" || ended_status=$?
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  [ ! -e "$scratch/hung" ]
}

# What runs with the mark, for a failure: each process with its state and where in the kernel
# it waits (/proc/PID/stat, wchan), and its open files, so that who holds a pipe is seen.
still_marked() {
  local pid command stat
  marked | while read -r pid command; do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    printf '%s %s (state %s, parent %s, waits in %s)\n' "$pid" "$command" "${stat%% *}" \
      "$(cut -d ' ' -f 2 <<<"$stat")" "$(cat "/proc/$pid/wchan" 2>/dev/null)"
    find "/proc/$pid/fd" -mindepth 1 -printf '    fd %f -> %l\n' 2>/dev/null
  done
}

# row SCRIPT ARGUMENTS MOMENT WHERE SAYS SIGNAL: the script started with the mark and a
# TMPDIR of its own, stopped once its stand-in holds at MOMENT, then looked at.
row() {
  local name=$1 moment=$3 where=$4 says=$5 sent=$6 signal=${6%1} tmpdir="$scratch/tmp"
  local what="scripts/$1 $2, $6 at $3 ($4)" args=() environment=(-u DISPLAY) status=0 left= last
  [ "$2" = - ] || args=("$2")
  case $where in
    alone) environment+=(own_spaces=no) ;;
    display) environment=(DISPLAY=:98) ;;
  esac
  case $name:$moment in
    windows:wine | windows:stipple-look) environment+=(STIPPLE_BUILD_DIR="$clone/build-windows") ;;
    run:program) environment+=(STIPPLE_BUILD_DIR="$clone/build" STIPPLE_PROGRAM="$clone/stand-ins/program") ;;
    screenshot:*) environment+=(STIPPLE_BUILD_DIR="$tree" STIPPLE_PROGRAM="$tree/src/stipple") ;;
  esac
  rm -rf "$tmpdir" "$clone"/build*/.lock "$clone/held" "$clone/log" "$clone/sent" \
    "$scratch/hung"
  # freeglut for Windows, built once, not yet built: its install is there again after.
  local deps="$clone/build-windows/deps"
  [ "$moment" != freeglut ] || mv "$deps/install" "$scratch/freeglut-install"
  mkdir -p "$tmpdir"
  mkfifo "$clone/sent"
  # As from a shell: a process group of its own (setsid, which takes the PID it is given),
  # and SIGINT not ignored, as bash leaves it for what it starts in the background.
  (cd "$scratch" && exec setsid env --default-signal=INT "${environment[@]}" \
    STIPPLE_TEST_MARK="$mark" TMPDIR="$tmpdir" \
    PATH="$clone/stand-ins:$PATH" STAND_IN_HOLD="$moment" STAND_IN_HELD="$clone/held" \
    STAND_IN_LOG="$clone/log" STAND_IN_BWRAP="$real_bwrap" STAND_IN_SETPRIV="$real_setpriv" \
    STAND_IN_DIRNAME="$real_dirname" STAND_IN_SENT="$clone/sent" \
    STAND_IN_TOOL="$clone/stand-ins/tool/stipple-look" STAND_IN_SIGNAL="$sent" \
    "$clone/scripts/$name" "${args[@]}" \
    </dev/null >"$scratch/out" 2>"$scratch/err") &
  local started=$!
  for _ in $(seq 200); do
    [ ! -e "$clone/held" ] || break
    sleep 0.05
  done
  if [ ! -e "$clone/held" ]; then
    fail "$what: it never came to $moment; it said: $(cat "$scratch/err")"
    kill -KILL -- "-$started" 2>/dev/null || true
  elif [ "$sent" = INT ]; then
    kill -INT -- "-$started" || fail "$what: it had ended"
  else
    kill -s "$signal" "$started" || fail "$what: it had ended"
  fi
  # What holds until the signal has been sent goes on (a line to a FIFO that the test too
  # holds open, so that nothing waits for the other).
  exec {go}<>"$clone/sent"
  echo go >&"$go"
  exec {go}>&-
  # Bounded, so that a hang is a failure that says where it hangs, not ctest's timeout.
  local limit=60
  ended_within "$limit" "$started" ||
    fail "$what: still running $limit s after the signal; it said so far:"$'\n'"$(cat "$scratch/err")"$'\n'\
"what ran with the mark:"$'\n'"$(cat "$scratch/hung")"
  status=$ended_status
  if [ "$signal" != KILL ]; then
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$what: status $status"
    last=$(tail -n 1 "$scratch/err")
    if [ "$says" = tool ]; then
      [[ $last == "stipple-look: stopped (${described[$signal]})"* ]] ||
        fail "$what: its last line is not the tool's, that it was stopped by SIG$signal: '$last'"
    else
      [[ $last == *"interrupted (SIG$signal)"* ]] ||
        fail "$what: its last line is not that it was interrupted by SIG$signal: '$last'"
    fi
    [ "$(grep -cE 'interrupted \(SIG|stopped \(' "$scratch/err")" -eq 1 ] ||
      fail "$what: not one line that it was stopped:"$'\n'"$(cat "$scratch/err")"
    if grep -E 'Building failed|did not start|Installing' "$scratch/err" >&2; then
      fail "$what: said the above"
    fi
    ! grep -qx ctest "$clone/log" || [ "$(grep -cx ctest "$clone/log")" -eq 1 ] ||
      fail "$what: ctest ran again after it: $(grep -c ctest "$clone/log") runs"
  fi
  all_gone "$what" "$tmpdir"
  # A run of the wine group's folder goes with a stopped ctest; a killed one's, with the next.
  [ "$signal" = KILL ] || left=$(find "$clone"/build-*/wine-runs -mindepth 1 -maxdepth 1 2>/dev/null || true)
  [ -z "$left" ] || fail "$what: left:"$'\n'"$left"
  rm -rf "$clone"/build-*/wine-runs
  # A build stopped leaves no log of its own.
  left=$(find "$clone" -name build.log)
  [ -z "$left" ] || fail "$what: left:"$'\n'"$left"
  if [ "$moment" = freeglut ]; then
    # Nothing a later run takes as built; stopped, nothing of it at all (killed, what it
    # leaves the next build makes anew).
    [ ! -e "$deps/install" ] || fail "$what: left an install of freeglut"
    [ "$signal" = KILL ] || left=$(find "$deps" -mindepth 1 -maxdepth 1)
    [ -z "$left" ] || fail "$what: left in build-windows/deps:"$'\n'"$left"
    rm -rf "$deps" && mkdir -p "$deps" && mv "$scratch/freeglut-install" "$deps/install"
  fi
  echo "row: $what: status $status"
}

found=false
while read -r name args moment where says signals; do
  [ "$name" = "$script" ] || continue
  found=true
  if [[ $moment == @(bwrap|space|watcher) ]] && [ -n "${STIPPLE_NO_SPACE:-}" ]; then
    echo "row: scripts/$name $args at $moment: skipped: $STIPPLE_NO_SPACE"
    continue
  fi
  for signal in $signals; do
    # Where no space can be made, a SIGKILL leaves what the script started to end by itself,
    # as its note says: only what dies with its parent does (scripts/test's ctest, the tests'
    # launcher).
    if [ "$signal" = KILL ] && [[ $name:$moment != @(test:ctest|bench:isolated) ]] &&
      [ -n "${STIPPLE_NO_SPACE:-}" ]; then
      echo "row: scripts/$name $args, KILL at $moment: skipped: $STIPPLE_NO_SPACE"
      continue
    fi
    row "$name" "$args" "$moment" "$where" "$says" "$signal"
  done
done <<<"$rows"
"$found" || { echo "signals_test.sh: no row for '$script'" >&2; exit 2; }
passed "$script"
