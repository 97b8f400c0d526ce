# What the scripts group's tests of a killed or stopped script share: the mark that everything
# the script starts inherits (STIPPLE_TEST_MARK in the environment), the processes that still
# carry it, and the failures counted as the cases run. Sourced, after `mark` is set.

# `fail WHAT`: one failure, said; the test exits non-zero at its end if there was any.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The processes that carry the mark, as "PID command" lines.
marked() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    if grep -qxF "STIPPLE_TEST_MARK=$mark" < <(tr '\0' '\n' <"$environ" 2>/dev/null); then
      printf '%s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    fi
  done
}
