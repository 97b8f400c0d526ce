#!/usr/bin/env bash
# One reading of signals in every script: stopped by SIGINT (Ctrl-C, to its process group) or
# SIGTERM (to it alone) at a moment of its work, a script ends all it started, says in its
# last line that it was interrupted (or its tool says it was stopped), and exits 128 + the
# signal; never "Building failed", never "did not start", never 0, nothing installed.
# SIGKILL rows: nothing it started runs on, and nothing is left in its TMPDIR; among them, the
# script killed as its first space starts, with bwrap held there by strace: bwrap's first
# process once it has made the space, which then waits for its word (bwrap), and the space's
# own first process as it makes the space, before it has a parent-death signal (space).
# Run by ctest, one script a run (signals_test.sh SCRIPT BUILD_TREE), on a clone of the
# scripts with stand-ins on the PATH for what they run (cmake, ctest, cpack, dpkg-query,
# apt-get, Wine, Xvfb, the benchmarks' launcher, bwrap); the stand-in at the row's moment holds
# there, with a child of its own (bwrap: held by strace), until it is stopped.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
script=${1:?usage: signals_test.sh SCRIPT BUILD_TREE}
tree=${2:?usage: signals_test.sh SCRIPT BUILD_TREE}

# script     arguments      moment       signals
rows=$(
  cat <<'EOF'
run          -              dpkg-query   INT TERM
run          -              configure    INT TERM
run          -              build        INT TERM
run          -              bwrap        KILL
run          -              space        KILL
test         -              ctest        INT TERM KILL
web          --build-only   build        INT TERM
package      -              cpack        INT TERM
windows      -              build        INT TERM
windows      run            wine         INT TERM
screenshot   shot.png       Xvfb         INT TERM
bench        -              isolated     INT TERM KILL
check        asan           build        INT TERM
check        asan           ctest        INT TERM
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
  "$clone/build-windows/src" "$clone/build-test"
touch "$clone/build-windows/deps/install/lib/cmake/FreeGLUT/FreeGLUTConfig.cmake" \
  "$clone/build-windows/deps/install/share/doc/freeglut/COPYING" \
  "$clone/build-windows/wine-prefix/system.reg" "$clone/build-windows/src/stipple.exe"
printf 'STIPPLE_WINDOWS_BUILD:PATH=%s\n' "$clone/build-windows" >"$clone/build-windows/CMakeCache.txt"
cat >"$clone/stand-ins/stand-in" <<'EOF'
#!/bin/bash
# Each stand-in: its moment noted; held there when it is the row's, until stopped.
name=${0##*/} moment=${0##*/} dir=$PWD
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
  cmake:*) moment=cmake ;;
  ctest:-N) printf '\nTotal Tests: 1\n'; exit 0 ;;
  ctest:--test-dir) dir=$2 ;;
  isolate.sh:*) moment=isolated ;;
esac
echo "$moment" >>"$STAND_IN_LOG"
if [ "$moment" = "$STAND_IN_HOLD" ] || [ "$STAND_IN_HOLD:$moment" = space:configure ]; then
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
  cpack:--preset) [ "$2" != windows ] || { mkdir -p "$4" && touch "$4/stipple-0-win64.zip"; } ;;
esac
exit 0
EOF
chmod +x "$clone/stand-ins/stand-in"
for name in cmake ctest cpack dpkg-query apt-get wine Xvfb bwrap; do
  ln -s stand-in "$clone/stand-ins/$name"
done
ln -s ../stand-ins/stand-in "$clone/build-test/isolate.sh"
real_bwrap=$(command -v bwrap || echo /usr/bin/bwrap)

# How the tool names a signal it was stopped by (strsignal).
declare -A described=([INT]=Interrupt [TERM]=Terminated)

# row SCRIPT ARGUMENTS MOMENT SIGNAL: the script started with the mark and a TMPDIR of its
# own, stopped once its stand-in holds at MOMENT, then looked at.
row() {
  local name=$1 moment=$3 signal=$4 what="scripts/$1 $2, $4 at $3" tmpdir="$scratch/tmp"
  local args=() environment=(-u DISPLAY) status=0 left= last
  [ "$2" = - ] || args=("$2")
  case $name:$moment in
    windows:wine) environment=(DISPLAY=:98 STIPPLE_BUILD_DIR="$clone/build-windows") ;;
    screenshot:*) environment+=(STIPPLE_BUILD_DIR="$tree" STIPPLE_PROGRAM="$tree/src/stipple") ;;
  esac
  rm -rf "$tmpdir" "$clone"/build*/.lock "$clone/held" "$clone/log"
  mkdir -p "$tmpdir"
  # As from a shell: a process group of its own (setsid, which takes the PID it is given),
  # and SIGINT not ignored, as bash leaves it for what it starts in the background.
  (cd "$scratch" && exec setsid env --default-signal=INT "${environment[@]}" \
    STIPPLE_TEST_MARK="$mark" TMPDIR="$tmpdir" \
    PATH="$clone/stand-ins:$PATH" STAND_IN_HOLD="$moment" STAND_IN_HELD="$clone/held" \
    STAND_IN_LOG="$clone/log" STAND_IN_BWRAP="$real_bwrap" "$clone/scripts/$name" "${args[@]}" \
    </dev/null >"$scratch/out" 2>"$scratch/err") &
  local started=$!
  for _ in $(seq 200); do
    [ ! -e "$clone/held" ] || break
    sleep 0.05
  done
  if [ ! -e "$clone/held" ]; then
    fail "$what: it never came to $moment; it said: $(cat "$scratch/err")"
    kill -KILL -- "-$started" 2>/dev/null || true
  elif [ "$signal" = INT ]; then
    kill -INT -- "-$started" || fail "$what: it had ended"
  else
    kill -s "$signal" "$started" || fail "$what: it had ended"
  fi
  wait "$started" || status=$?
  if [ "$signal" != KILL ]; then
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$what: status $status"
    last=$(tail -n 1 "$scratch/err")
    [[ $last =~ interrupted\ \(SIG$signal\)|stopped\ \(${described[$signal]}\) ]] ||
      fail "$what: its last line is not that it was interrupted: '$last'"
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
  echo "row: $what: status $status"
}

found=false
while read -r name args moment signals; do
  [ "$name" = "$script" ] || continue
  found=true
  if [[ $moment == bwrap || $moment == space ]] && [ -n "${STIPPLE_NO_SPACE:-}" ]; then
    echo "row: scripts/$name $args at $moment: skipped: $STIPPLE_NO_SPACE"
    continue
  fi
  for signal in $signals; do
    row "$name" "$args" "$moment" "$signal"
  done
done <<<"$rows"
"$found" || { echo "signals_test.sh: no row for '$script'" >&2; exit 2; }
passed "$script"
