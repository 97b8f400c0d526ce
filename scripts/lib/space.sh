# The space: what a script runs each step in, each test runs in (cmake/isolate.sh.in) and each
# benchmark with it. A space is a bubblewrap PID namespace that the kernel ends whole when its
# first process ends or its parent dies, however that dies (SIGKILL included), so nothing it
# started runs on. Written once, here: one list of options, one probe that tries them, one
# fallback. Sourced; it defines and does nothing else.

# What every space is: the machine's files seen as they are, process numbers and a /proc of
# its own, and its end with its parent. What a space may add to it is in space_args; the
# probe tries all of it that needs the kernel's leave (a network, a folder in memory).
space_options=(--dev-bind / / --proc /proc --unshare-pid --die-with-parent)
space_probe_options=(--unshare-net --tmpfs /tmp)

# `space_probe`: whether bwrap can make a space here, with every option a space is then given;
# bwrap's refusal, if any, on standard error.
space_probe() {
  command -v bwrap >/dev/null 2>&1 || { echo "bwrap is not installed (Debian's bubblewrap)" >&2; return 1; }
  bwrap "${space_options[@]}" "${space_probe_options[@]}" true
}

# Sets own_spaces to yes or no, the first time: whether a space can be made here. On no, it
# says so, once; a script that runs another hands it the answer (scripts/run to
# scripts/screenshot), and so does the tests' launcher, whose tree's configure asked.
own_spaces=${own_spaces:-}
check_own_spaces() {
  [ -z "$own_spaces" ] || return 0
  own_spaces=yes
  if ! space_probe 2>/dev/null; then
    own_spaces=no
    say "note: bwrap cannot make a space of its own here (bubblewrap missing, or the kernel"
    say "refuses namespaces), so what this starts is ended by it alone, not by the kernel."
  fi
}

# `space_args OPTION...` sets the array `space` to bwrap's arguments for a space with these
# OPTIONS, and `space_fallback` to what is set (as NAME=value) where no space can be made:
#   --tree DIR  a script's run: a TMPDIR of its own, a folder in memory seen at DIR/.tmp (DIR
#               the build tree the run belongs to; outside the space that folder stays empty),
#               which goes with it. Everything else is seen as it is, under /tmp or not: /tmp
#               itself, the clone and its trees, HOME, and whatever the user or their
#               environment names (an output file, XAUTHORITY, LD_PRELOAD, TMPDIR). Without a
#               space, DIR/.tmp itself is the TMPDIR, shared by such runs and kept, so that
#               nothing they leave is left in the user's.
#   --test HOME a test: a /tmp of its own, in memory, holding its TMPDIR, HOME, XDG folders and
#               Mesa shader cache; the user's display, Wayland, XAUTHORITY and session bus
#               are not its. Without a space, HOME (in the build tree) holds those folders.
#   --keep DIR  with --test: DIR, where it lies under /tmp, seen over the private /tmp
#   --host-proc DIR  the machine's /proc seen at DIR, named in STIPPLE_HOST_PROC, for what must
#               know whether a process outside the space still runs
#   --headless  a network of its own, and the X socket and keymap folders: a private X server's
#               sockets (X clients try the abstract one, which belongs to the network, before
#               the file in /tmp/.X11-unix) are the run's alone, and every such server takes
#               display :0 and writes /var/lib/xkb/server-0.xkm in a folder of its space's own
#               (Debian's Xvfb brings that folder)
#   --chdir DIR started in DIR
#   --overlay DIR  DIR writable, with the writes kept in memory and dropped (no fallback: the
#               caller has a way of its own)
space_args() {
  local tmp=() kept=() rest=() env=() folder
  space_fallback=() space_chdir=.
  while [ $# -gt 0 ]; do
    case $1 in
      --tree)
        mkdir -p "$2/.tmp"
        rest+=(--perms 0700 --tmpfs "$2/.tmp") env+=(TMPDIR="$2/.tmp")
        space_fallback+=(TMPDIR="$2/.tmp")
        shift
        ;;
      --test)
        tmp=(--perms 1777 --tmpfs /tmp)
        for folder in .config .cache/mesa_shader_cache .local/share .local/state; do
          tmp+=(--dir "/tmp/home/$folder")
        done
        tmp+=(--perms 0700 --dir /tmp/runtime)
        rest+=(--unsetenv DISPLAY --unsetenv WAYLAND_DISPLAY --unsetenv XAUTHORITY
          --unsetenv DBUS_SESSION_BUS_ADDRESS)
        mapfile -t -O "${#env[@]}" env < <(home_settings /tmp/home)
        env+=(TMPDIR=/tmp XDG_RUNTIME_DIR=/tmp/runtime)
        mapfile -t -O "${#space_fallback[@]}" space_fallback < <(home_settings "$2")
        shift
        ;;
      --keep)
        case $2 in /tmp | /tmp/*) kept+=(--bind "$2" "$2") ;; esac
        shift
        ;;
      --host-proc)
        rest+=(--ro-bind "${STIPPLE_HOST_PROC:-/proc}" "$2") env+=(STIPPLE_HOST_PROC="$2")
        shift
        ;;
      --headless)
        rest+=(--unshare-net --perms 1777 --tmpfs /tmp/.X11-unix)
        [ ! -d /var/lib/xkb ] || rest+=(--tmpfs /var/lib/xkb)
        ;;
      --chdir) rest+=(--chdir "$2") space_chdir=$2; shift ;;
      --overlay) rest+=(--overlay-src "$2" --tmp-overlay "$2"); shift ;;
    esac
    shift
  done
  space=("${space_options[@]}" "${tmp[@]}" "${kept[@]}" "${rest[@]}")
  for folder in "${env[@]}"; do space+=(--setenv "${folder%%=*}" "${folder#*=}"); done
}

# `home_settings HOME`: a home folder's variables, as NAME=value lines: HOME, the XDG folders
# and Mesa's shader cache in it.
home_settings() {
  printf '%s\n' HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_CACHE_HOME="$1/.cache" \
    XDG_DATA_HOME="$1/.local/share" XDG_STATE_HOME="$1/.local/state" \
    MESA_SHADER_CACHE_DIR="$1/.cache/mesa_shader_cache"
}

# `in_own_space [--exec] OPTION... -- COMMAND...` runs COMMAND in a space with the OPTIONs of
# space_args (--tree among them). With --exec, COMMAND takes the shell's place (the script's;
# in a subshell, whose parent is then the script, bwrap runs as the subshell's child, which
# stays to end the space should the script die); a Ctrl-C goes to COMMAND alone, which ends
# what it started in its own order. Where no space can be made, that is said once
# (check_own_spaces) and COMMAND runs as it is, with space_args' fallback.
in_own_space() {
  local options=() exec=false overlay=false
  while [ "$1" != -- ]; do
    case $1 in
      --exec) exec=true ;;
      --overlay) overlay=true; options+=("$1") ;;
      --headless)
        # The X socket folder is made as an X server makes it, where the machine has none,
        # so that the space has a place for its own.
        [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true
        options+=("$1")
        ;;
      *) options+=("$1") ;;
    esac
    shift
  done
  shift
  space_args "${options[@]}"
  check_own_spaces
  if [ "$own_spaces" = no ]; then
    if "$overlay"; then return 1; fi
    if "$exec"; then cd "$space_chdir" && exec env "${space_fallback[@]}" "$@"; fi
    (cd "$space_chdir" && exec env "${space_fallback[@]}" "$@")
    return
  fi
  if "$exec"; then
    # bwrap passes no signal on: ignoring SIGINT itself, it leaves Ctrl-C to COMMAND (which
    # sets its own handler), while a signal sent to this script's PID alone ends bwrap, and the
    # kernel all that is in the space.
    trap '' INT
    if [ "${space_parent:-$BASHPID}" != "$BASHPID" ]; then
      # Started in the background (waited), this is not the script but its child, and it stays
      # so while bwrap runs (space_watch), to end the space should the script die, however it
      # dies: bwrap would not always. setpriv gives it SIGTERM when the script dies, before
      # anything is started; then the script is looked for: if it has gone already, nothing is.
      exec setpriv --pdeathsig TERM -- bash -c "$space_watch" \
        in_own_space "$space_parent" bwrap "${space[@]}" "$@"
    fi
    exec bwrap "${space[@]}" "$@"
  fi
  bwrap "${space[@]}" "$@"
}

# `test_space OPTION... -- COMMAND...`: the tests' launcher's run of one test, COMMAND taking
# its place, in a space with the OPTIONs of space_args (--test among them), or, where the
# tree's configure found that none can be made (own_spaces=no), with space_args' fallback and
# STIPPLE_NO_SPACE saying so to the tests of what only a space can give, which then skip.
test_space() {
  local options=()
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  space_args "${options[@]}"
  if [ "$own_spaces" = no ]; then
    export STIPPLE_NO_SPACE='bwrap cannot make a space of its own here, as cmake said when it configured this tree'
    env "${space_fallback[@]}" sh -c 'mkdir -p "$MESA_SHADER_CACHE_DIR"' || exit 1
    exec env "${space_fallback[@]}" "$@"
  fi
  exec bwrap "${space[@]}" -- "$@"
}

# The child that starts a space in the background (in_own_space), as `bash -c "$space_watch"
# in_own_space SCRIPT_PID BWRAP...`: it runs BWRAP as its own child, with standard input, and
# exits with its status. The kernel ends bwrap when its parent dies, but the space's first
# process, which bwrap makes first, has no parent-death signal of its own until it has made
# the space and started COMMAND: with bwrap gone before that, it would wait for bwrap's word
# for ever, or make the space and run COMMAND on. So on SIGTERM (the script's death, or its
# trap) bwrap is stopped, so that it makes nothing more, and killed with what it has made, the
# space's first process, whose end ends all in the space. (A string, not a function, spares
# the fork that declare -f would take at each start.)
space_watch='
  ended() {
    [ -z "$!" ] || { kill -STOP "$!" && kill -KILL "$!" $(ps -o pid= --ppid "$!"); } 2>/dev/null
    exit 143
  }
  trap ended TERM
  [ "$PPID" = "$1" ] || exit 137
  shift
  "$@" <&0 &
  wait "$!"'
