# What the shell tests share, as the C++ tests share this folder's library: a scratch folder
# removed when the test ends, failures said and counted, a clone of the scripts with stand-ins,
# the skip where no space can be made, and the wait until all a script started is gone.
# Sourced; it defines and does nothing else.

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# `make_scratch [TEMPLATE]`: scratch is a new folder (mktemp -d, after TEMPLATE if given),
# removed when the test exits, after the commands given to at_exit.
exit_commands=()
make_scratch() {
  scratch=$(mktemp -d ${1:+"$1"})
  trap end_scratch EXIT
}
at_exit() { exit_commands+=("$1"); }
# Only the test's own shell ends it: bash also runs the trap in a subshell that a signal ends
# before the subshell has let go of the traps it was forked with.
end_scratch() {
  local command
  [ "$BASHPID" = "$$" ] || return 0
  for command in "${exit_commands[@]}"; do eval "$command" || true; done
  rm -rf "$scratch"
}

# `fail WHAT`: one failure, said; the test ends with status 1 at `passed` if there was any.
# Where failure_shows names a file (what the script under test said), it is shown too.
failures=0 failure_shows=
fail() {
  echo "FAIL: $*" >&2
  if [ -n "$failure_shows" ] && [ -e "$failure_shows" ]; then
    echo "  it said:" >&2
    sed 's/^/    /' "$failure_shows" >&2
  fi
  failures=$((failures + 1))
}
# `fatal WHAT`: a failure after which the test cannot go on.
fatal() {
  fail "$@"
  exit 1
}
# `passed WHAT`: the test's end: status 1 after any failure, else "passed: WHAT".
passed() {
  [ "$failures" -eq 0 ] || exit 1
  echo "passed: $*"
}

# `skip_without_a_space`: where the launcher could make no space (it says so in
# STIPPLE_NO_SPACE), a test of what only a space gives skips, with ctest's status for that.
skip_without_a_space() {
  if [ -n "${STIPPLE_NO_SPACE:-}" ]; then
    echo "skipped: $STIPPLE_NO_SPACE"
    exit 77
  fi
}

# `scripts_clone DIR`: DIR/scripts, a copy of the scripts, and DIR/stand-ins for what the test
# puts on the PATH ahead of the real programs (inside the clone, which the scripts keep in
# reach in their spaces).
scripts_clone() {
  mkdir -p "$1/stand-ins"
  cp -r "$source_dir/scripts" "$1/"
}

# The processes that carry the mark, as "PID command" lines: a test sets `mark` and starts a
# script with STIPPLE_TEST_MARK=$mark in its environment, which everything it starts inherits.
# (One grep reads every environment, its entries NUL-separated, so that a machine with many
# processes is looked through quickly.)
marked() {
  local environ pid cmdline
  while IFS= read -r environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    cmdline=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue  # ended since
    printf '%s %s\n' "$pid" "$cmdline"
  done < <(grep -lzxF "STIPPLE_TEST_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null)
}

# `all_gone WHAT TMPDIR`: within 2 s nothing with the mark runs, and TMPDIR is empty; what is
# left is killed, so that the next try does not count it again, and TMPDIR removed.
all_gone() {
  local what=$1 tmpdir=$2 left
  for _ in $(seq 40); do
    left=$(marked)
    [ -n "$left" ] || break
    sleep 0.05
  done
  [ -z "$left" ] || fail "$what: still running 2 s after:"$'\n'"$left"
  marked | while read -r pid _; do kill -9 "$pid" 2>/dev/null || true; done
  left=$(find "$tmpdir" -mindepth 1 -maxdepth 1 2>/dev/null)
  [ -z "$left" ] || fail "$what: left in its TMPDIR:"$'\n'"$left"
  rm -rf "$tmpdir"
}
