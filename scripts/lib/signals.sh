# One reading of signals in every script: SIGINT (Ctrl-C) or SIGTERM ends what the script
# started, says so in one line, and exits 128 + the signal. A script asks for it with
# read_signals, its first step once this is sourced. Before that, from its first line, its
# traps note a signal in early_signal, which read_signals then reads as it would have; the
# subshell in which it finds its clone ignores both, so that it finds it all the same.
# Sourced; it defines and does nothing else.
#
# bash runs a trap only once the command in the foreground has ended, so what may run for
# long runs through `waited`, whose `wait` a signal cuts short: the trap then ends it (a space,
# bwrap, ends all inside it) and waits for it. What the trap must remove besides is in
# remove_when_interrupted. Where what is waited for is a tool that says itself that it was
# stopped (stipple-look, named in waited_tool) and ends what it started in its own order, in a
# space whose bwrap passes no signal on, the tool is given the signal, and its line is the one
# said.
waited_pid= waited_tool=
remove_when_interrupted=() when_interrupted=()

# `read_signals`: the traps, and the script's own standard error kept for the trap's words,
# which go there and not into the log of what it interrupts.
read_signals() {
  script_name=${0#"$repo"/}
  exec {script_stderr}>&2
  trap 'interrupted INT' INT
  trap 'interrupted TERM' TERM
  [ -z "${early_signal:-}" ] || interrupted "$early_signal"
}

interrupted() {
  # (The trap may run inside `IFS= read`, whose IFS would then hold for the lists below.)
  local pid tool=() IFS=$' \t\n'
  trap '' INT TERM
  exec 2>&"$script_stderr"
  if [ -n "$waited_pid" ] && [ -n "$waited_tool" ]; then
    # The tool is given the signal; where it has gone already, on a Ctrl-C it had too, its
    # space is ending, with its status; where it has not started yet, it is given the signal
    # once it has (a space takes a moment to start it).
    for _ in $(seq 100); do
      mapfile -t tool < <(waited_tools)
      if [ ${#tool[@]} -gt 0 ]; then
        kill -s "$1" "${tool[@]}" 2>/dev/null || true
        break
      fi
      still_running "$waited_pid" || break
      sleep 0.1
    done
    if [ ${#tool[@]} -gt 0 ] || ! still_running "$waited_pid"; then
      # A status lost (reaped) is that of a tool that ended as the signal came, of it.
      local status=0
      reaped "$waited_pid" || status=$?
      if [ "$status" -eq $((128 + $(kill -l "$1"))) ] || [ "$status" -eq 255 ]; then
        run_when_interrupted
        exit $((128 + $(kill -l "$1")))
      fi
    fi
  fi
  if [ -n "$waited_pid" ]; then
    # shellcheck disable=SC2046 # one PID a word
    kill -TERM "$waited_pid" $(descendants "$waited_pid") 2>/dev/null || true
    reaped "$waited_pid" || true
  fi
  [ ${#remove_when_interrupted[@]} -eq 0 ] || rm -rf "${remove_when_interrupted[@]}"
  run_when_interrupted
  progress
  say "$script_name: interrupted (SIG$1); what it started has ended."
  exit $((128 + $(kill -l "$1")))
}

# The PIDs of the tool that is waited for: in a space, or (where none can be made) the child
# itself.
waited_tools() {
  local pid
  for pid in "$waited_pid" $(descendants "$waited_pid"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$waited_tool" ] || echo "$pid"
  done
}

# `reaped PID`: waits for PID, a child of this script, to end; its status, or 255 where bash
# lost it. bash loses a child's status when a trapped signal cuts short the `wait` that has
# just collected it: the child is gone, and bash holds it as running (jobs -r), so that a
# `wait` for it would wait for any other child there is, for ever if that one waits for the
# script (as wine_run's reader waits for the script to close its pipe). In the trap, with INT
# and TERM ignored, a child still there is collected by this `wait` alone.
reaped() {
  local status=0 running
  running=$(jobs -rp)
  if [ ! -e "/proc/$1" ] && [[ $'\n'$running$'\n' == *$'\n'"$1"$'\n'* ]]; then
    return 255
  fi
  wait "$1" 2>/dev/null || status=$?
  return "$status"
}

# `still_running PID`: PID runs, and has not merely ended without its status read yet (a
# zombie, as the script's child is until the trap waits for it).
still_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# What the trap runs besides once what was waited for has ended: the commands in
# when_interrupted (such as waiting for what passes on its output).
run_when_interrupted() {
  local command
  for command in "${when_interrupted[@]}"; do eval "$command"; done
}

# The PIDs of what PID started, and what that started, in any session: without a space of its
# own (check_own_spaces) these are what the trap must end besides.
descendants() {
  # One look at every process, walked in awk, rather than a `ps` for each of a build's many.
  ps -e -o pid= -o ppid= 2>/dev/null | awk -v root="$1" '
    { children[$2] = children[$2] " " $1 }
    END {
      n = split(children[root], found, " ")
      for (i = 1; i <= n; i++) {
        print found[i]
        more = split(children[found[i]], next_found, " ")
        for (j = 1; j <= more; j++) found[++n] = next_found[j]
      }
    }'
}

# `waited COMMAND...` runs COMMAND (a program, or in_own_space --exec) as this script's child
# and waits for it; its status. Standard input stays the script's. A Ctrl-C reaches the
# script alone (bash starts COMMAND with SIGINT ignored), whose trap ends COMMAND.
waited() {
  local status=0
  # A space's probe is made here, not in the child: until the child has its parent-death
  # signal (in_own_space), a SIGKILL to this script would leave it to run on, so it should get
  # there at once.
  [ "$1" != in_own_space ] || check_own_spaces
  space_parent=$BASHPID
  "$@" <&0 &
  waited_pid=$!
  wait "$waited_pid" || status=$?
  waited_pid=
  return "$status"
}

# `scratch_file NAME`: sets NAME to a file of the script's own, of which nothing is left however
# the script ends, SIGKILL included: made in TMPDIR and removed at once, it is reached through
# the script's descriptor (/dev/fd/N, which its children inherit), and goes when that closes.
# (Opened again by name, as `>"$NAME"` does, it is the same file, emptied.)
scratch_file() {
  local file fd
  file=$(mktemp) || exit 1
  exec {fd}<>"$file"
  rm -f "$file"
  printf -v "$1" '/dev/fd/%s' "$fd"
}
