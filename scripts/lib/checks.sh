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

# `check_writable TREE...`: the first write into each build tree. Where it cannot be made (a
# read-only clone: Read-only file system), nothing is installed or built, and the cause is said
# as the system gives it.
check_writable() {
  local tree said
  for tree in "$@"; do
    if ! said=$(mkdir -p "$tree" 2>&1 && : 2>&1 >>"$tree/.lock"); then
      say "Cannot build in ${tree#"$repo"/}/ (in $repo): ${said##*: }."
      say "Nothing was built. Clone the project where you can write, or make this clone writable."
      exit 1
    fi
  done
}
