# What the scripts say: `say` for a line, `progress` for the short progress of a long step.
# Everything goes to standard error, so that a script's standard output is only what it was
# asked for (a path, a table). Sourced; it defines and does nothing else.

say() { printf '%s\n' "$*" >&2; }

# Short progress on standard error: `progress STEP [DETAIL]`, and `progress` alone when done.
# On a terminal it is one line, redrawn in place and wiped at the end; elsewhere (a CI log)
# each STEP is printed once, as a line, without the details. progress_steps= starts afresh.
progress_steps= progress_text=
progress() {
  if [ -t 2 ]; then
    [ "$*" = "$progress_text" ] || printf '\r\033[K%s' "$*" >&2
  elif [ -n "${1:-}" ] && [[ "$progress_steps" != *"|$1|"* ]]; then
    say "$1"
    progress_steps+="|$1|"
  fi
  progress_text=$*
}
