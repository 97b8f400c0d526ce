# What a script checks before it installs or builds anything, so that a cause known at the
# start is said at the start, in the project's words. Sourced; it defines and does nothing
# else: a script calls the checks it needs.

# `check_tmpdir`: TMPDIR, when it is set, must be a folder the scripts can write in, or mktemp
# would fail only once the build is done.
check_tmpdir() {
  [ -n "${TMPDIR:-}" ] || return 0
  [ -d "$TMPDIR" ] && [ -w "$TMPDIR" ] && return 0
  if [ -e "$TMPDIR" ]; then
    say "TMPDIR is $TMPDIR, which is not a folder you can write in; set TMPDIR to one, or unset it."
  else
    say "TMPDIR is $TMPDIR, which does not exist; set TMPDIR to a folder you can write in, or unset it."
  fi
  exit 1
}
