# Shared by the scripts in scripts/: install what is missing, build with a preset, run what
# a script starts in a space of its own. Sourced, not run. Debian 12 is the system these
# package names are for.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What every build here runs, whatever it is built for: CMake and the make it drives.
build_tool_packages=(cmake make)

# What the program and its tools need to build and run, as Debian package names: all that
# scripts/run installs. The test suite and the benchmarks add test_packages (bubblewrap runs
# each test in a space of its own, cmake/Tests.cmake; strace holds a script's bwrap as it
# starts a space, for the tests of a script killed then); the other lists below are for one
# platform or group each. Each script passes install_missing what it needs.
program_packages=(
  "${build_tool_packages[@]}" g++
  freeglut3-dev libglu1-mesa-dev libgl-dev libegl-dev libx11-dev libpng-dev
  libxres-dev libxcomposite-dev libxdamage-dev
  libgl1-mesa-dri libegl-mesa0
  xvfb bubblewrap
)
# What cpack needs to make the Debian package (scripts/package, and the package tests):
# `file`, and dpkg-dev's dpkg-shlibdeps, which works out its Depends from the binary.
package_packages=(dpkg-dev file)
test_packages=(
  bubblewrap strace mesa-vulkan-drivers
  libgtest-dev libbenchmark-dev libxtst-dev
  apitrace apitrace-tracers
  "${package_packages[@]}" lintian desktop-file-utils
)

# What the browser build adds (scripts/web, scripts/test, scripts/bench, scripts/check): the
# Emscripten compiler, and node-acorn, which its optimiser loads. Its tests and benchmark
# also run the page in Chromium, and its tests in Firefox ESR too (headed, on an Xvfb).
web_packages=("${build_tool_packages[@]}" emscripten node-acorn)
browser_packages=(chromium firefox-esr)
# The tests' Node.js packages come through npm. A Node.js from nodejs.org or NodeSource brings
# it; Debian's own Node.js (18, which emscripten brings) has it as a package of its own.
command -v npm >/dev/null 2>&1 || browser_packages+=(npm)

# The Windows build and its tests (scripts/windows, and scripts/test for the windows group):
# the mingw-w64 cross compiler (posix threads), its binutils for objdump, and Wine to run the
# .exe here. freeglut for Windows is built from Debian's source package, with CMake; apt-get
# source needs nothing beyond apt itself.
windows_packages=(
  "${build_tool_packages[@]}"
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
)

# The desktop test group's window managers and compositor: openbox, i3, and mutter with
# Xwayland (GNOME's path on Wayland), which needs a private session bus.
desktop_packages=(openbox i3-wm mutter xwayland dbus-daemon)

# Other X servers and GL drivers scripts/run --check was tried on by hand (docs/desktops.md
# says how): TigerVNC's Xvnc, Xephyr, Mesa's Vulkan drivers, which its zink driver runs on,
# and virglrenderer's test server, which its virpipe driver draws through. No script
# installs them; `install_missing "${other_display_packages[@]}"` does.
other_display_packages=(tigervnc-standalone-server xserver-xephyr mesa-vulkan-drivers virgl-server)

say() { printf '%s\n' "$*" >&2; }

# One reading of signals in every script: SIGINT (Ctrl-C) or SIGTERM ends what the script
# started, says so in one line, and exits 128 + the signal. bash runs a trap only once the
# command in the foreground has ended, so what may run for long runs through `waited`, whose
# `wait` a signal cuts short: the trap then ends it (a space, bwrap, ends all inside it) and
# waits for it. What the trap must remove besides is in remove_when_interrupted.
# Where what is waited for is a tool that says itself that it was stopped (stipple-look,
# named in waited_tool) and ends what it started in its own order, in a space whose bwrap
# passes no signal on, the tool is given the signal, and its line is the one said.
script_name=${0#"$repo"/}
waited_pid= waited_tool=
remove_when_interrupted=()
exec {script_stderr}>&2  # the trap's words go there, not into the log of what it interrupts
interrupted() {
  local pid tool=()
  trap '' INT TERM
  exec 2>&"$script_stderr"
  if [ -n "$waited_pid" ] && [ -n "$waited_tool" ]; then
    for pid in $(descendants "$waited_pid"); do
      [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$waited_tool" ] || tool+=("$pid")
    done
    if [ ${#tool[@]} -gt 0 ]; then
      kill -s "$1" "${tool[@]}" 2>/dev/null || true
    else
      # Already gone, on a Ctrl-C it had too: then its space is ending, with its status.
      for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$waited_pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    if [ ${#tool[@]} -gt 0 ] || ! kill -0 "$waited_pid" 2>/dev/null; then
      local status=0
      wait "$waited_pid" 2>/dev/null || status=$?
      [ "$status" -ne $((128 + $(kill -l "$1"))) ] || exit "$status"
    fi
  fi
  if [ -n "$waited_pid" ]; then
    # shellcheck disable=SC2046 # one PID a word
    kill -TERM "$waited_pid" $(descendants "$waited_pid") 2>/dev/null || true
    wait "$waited_pid" 2>/dev/null || true
  fi
  [ ${#remove_when_interrupted[@]} -eq 0 ] || rm -rf "${remove_when_interrupted[@]}"
  progress
  say "$script_name: interrupted (SIG$1); what it started has ended."
  exit $((128 + $(kill -l "$1")))
}
trap 'interrupted INT' INT
trap 'interrupted TERM' TERM

# The PIDs of what PID started, and what that started, in any session: without a space of its
# own (check_own_spaces) these are what the trap must end besides.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    printf '%s\n' "$child"
    descendants "$child"
  done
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

# Where these scripts write: TMPDIR, when it is set, must be a folder they can write in, or
# mktemp would fail only once the build is done.
if [ -n "${TMPDIR:-}" ] && ! { [ -d "$TMPDIR" ] && [ -w "$TMPDIR" ]; }; then
  if [ -e "$TMPDIR" ]; then
    say "TMPDIR is $TMPDIR, which is not a folder you can write in; set TMPDIR to one, or unset it."
  else
    say "TMPDIR is $TMPDIR, which does not exist; set TMPDIR to a folder you can write in, or unset it."
  fi
  exit 1
fi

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

# Installs those of its arguments that are missing, with apt-get, as root
# or through sudo; without either it names them, says how to install them, and exits.
install_missing() {
  local missing=() p state status
  for p in "$@"; do
    [[ " ${missing[*]} " != *" $p "* ]] || continue  # named by two lists
    # dpkg-query fails (status 1) for a name dpkg has never seen; ended by a signal, it has
    # said nothing, and nothing is installed on its word.
    status=0
    state=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || status=$?
    if [ "$status" -gt 128 ]; then
      say "dpkg-query was ended (status $status) before it said whether $p is installed; nothing was installed."
      exit "$status"
    fi
    [ "$state" = 'install ok installed' ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  # sudo starts its command with a clean environment, so the variable is set inside it.
  local as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      cannot_install "you are not root, and sudo is not installed" "${missing[@]}"
    elif sudo -n true 2>/dev/null; then
      :
    elif [ -t 0 ] && [ -t 2 ]; then
      say "Installing ${#missing[@]} missing packages needs root: sudo asks for your password."
      sudo -v || cannot_install "sudo did not give root" "${missing[@]}"
    else
      cannot_install \
        "sudo wants a password (or will not let you in), and there is no terminal to type it on" \
        "${missing[@]}"
    fi
    as_root=(sudo "${as_root[@]}")
  fi

  local log started=$SECONDS count status
  log=$(mktemp)
  progress_steps=
  say "Installing what is missing with apt-get: ${missing[*]}"
  progress "  updating the package lists"
  # No prompt can come: apt-get is told yes, debconf asks nothing, dpkg keeps changed
  # configuration files, and nothing is removed. Should anything ask all the same, it reads
  # the end of /dev/null and fails, with its question in the log shown below.
  if ! waited "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 -q update </dev/null >"$log" 2>&1; then
    progress
    apt_failed "apt-get update" "$log" "${missing[@]}"
  fi
  progress
  # A dry run counts what the packages bring with them; if it fails, the real run says why.
  if count=$(apt-get -s install --no-install-recommends "${missing[@]}" 2>/dev/null |
    grep -c '^Inst '); then
    say "  installing ${count} packages: these and what they need"
  else
    count='?'
  fi
  # The status is taken in the same command, or set -e would end the script before the
  # failure could be shown.
  status=0
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 -o APT::Status-Fd=2 \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
    -q -y --no-install-recommends --no-remove install "${missing[@]}" \
    </dev/null 2>&1 >"$log" | apt_progress "$count" || status=$?
  if [ "$status" -ne 0 ]; then
    apt_failed "apt-get install" "$log" "${missing[@]}"
  fi
  rm -f "$log"
  say "  installed in $((SECONDS - started)) s"
}

# Shows apt-get's status lines (APT::Status-Fd) as short progress, passes its other messages
# on, and drops debconf's note that it delays configuration for want of apt-utils.
apt_progress() {
  local total=$1 line kind step detail unpacked=0 configured=0
  while IFS= read -r line; do
    case $line in
      dlstatus:*)
        IFS=: read -r kind _ _ detail <<<"$line"
        step="  downloading" detail=${detail#Retrieving }
        ;;
      pmstatus:*:Unpacking\ *)
        step="  unpacking" detail="$((++unpacked)) of $total"
        ;;
      pmstatus:*:Installed\ *)
        step="  configuring" detail="$((++configured)) of $total"
        ;;
      pmstatus:*) continue ;;
      pmerror:*)
        IFS=: read -r kind step _ detail <<<"$line"
        progress
        say "  $step: $detail"
        continue
        ;;
      'debconf: delaying package configuration'*) continue ;;
      *)
        progress
        say "$line"
        continue
        ;;
    esac
    progress "$step" "$detail"
  done
  progress
}

# Says which apt-get step failed, shows the end of its output, and exits.
apt_failed() {
  local what=$1 log=$2
  shift 2
  say "$what failed; the end of its output:"
  tail -n 15 "$log" | sed 's/^/  /' >&2
  say "Nothing was built. When the cause is fixed, run this again; or install the packages"
  say "yourself, as root: apt-get install --no-install-recommends $*"
  rm -f "$log"
  exit 1
}

# Names the missing packages, says why they cannot be installed and how to, and exits.
cannot_install() {
  local why=$1
  shift
  say "These packages are missing: $*"
  say "They cannot be installed from here: $why."
  say "Install them as root (su -, or ask whoever administers this machine):"
  say "  apt-get install --no-install-recommends $*"
  say "then run this again."
  exit 1
}

# The build trees, one a preset of CMakePresets.json: build/ holds the program and its tools
# (preset desktop), build-test/ the test suite and the benchmarks besides (preset test).
# STIPPLE_BUILD_DIR points the scripts that only use a built program (scripts/run --check,
# scripts/screenshot) at another tree that has it, such as the test suite's own; there
# STIPPLE_PROGRAM may name another program to run, as the tests' near miss.
build="$repo/build"
test_build="$repo/build-test"
web_build="$repo/build-web"

# `build_preset PRESET [CMAKE_ARGS...]` configures and builds with a preset of
# CMakePresets.json, with short progress. Should either fail, it says which command failed
# and with what status, shows the first of the compiler's (or cmake's) messages, and exits 1;
# on a full disk it says so. Stopped by a signal, it is the trap above that speaks.
# A tree that this already configured with the same preset, arguments and presets file, whose
# cache nothing has written since and on a machine where no package has changed since (what
# cmake found may have), is not configured again: its build does that itself should a
# CMakeLists.txt have changed, and a second configure would add a second to every run.
build_preset() {
  local preset=$1 tree log status=0 stamp configured_with
  shift
  tree=$(preset_tree "$preset")
  lock_tree "$tree"
  log="$tree/build.log"
  stamp="$tree/.configured"
  configured_with=$(printf '%s\n' "$preset" "$@"
    { cksum <"$repo/CMakePresets.json" || true; } 2>/dev/null
    stat -c %Y /var/lib/dpkg/status 2>/dev/null || true)
  progress_steps=
  check_own_spaces  # here, where its note reaches the terminal, not the build's log
  # (The stamp is written just after the cache, often in the same tick of the file system's
  # clock: a cache written since is one newer than the stamp.)
  if ! [ -f "$tree/CMakeCache.txt" ] || [ "$tree/CMakeCache.txt" -nt "$stamp" ] ||
    [ "$(cat "$stamp")" != "$configured_with" ]; then
    rm -f "$stamp"
    progress "configuring the $preset build (cmake --preset $preset)"
    waited in_own_space --tree "$tree" --exec --chdir "$repo" -- cmake --preset "$preset" "$@" \
      >"$log" 2>&1 ||
      status=$?
    if [ "$status" -ne 0 ]; then
      progress
      build_failed "cmake --preset $preset" "$status" "$log" "$tree"
    fi
    # Where the stamp cannot be written (a full disk), the build below meets the cause too.
    printf '%s\n' "$configured_with" 2>/dev/null >"$stamp" || rm -f "$stamp"
  fi
  # Each target's messages are kept together (make's --output-sync), so that those of
  # compilers run side by side do not interleave. The build is the script's own child (its
  # space dies with the script, however the script ends) and writes the log, which the
  # script reads as it grows for the progress.
  : >"$log"
  space_parent=$BASHPID
  in_own_space --tree "$tree" --exec --chdir "$repo" -- \
    env MAKEFLAGS="--output-sync=target ${MAKEFLAGS:-}" \
    cmake --build --preset "$preset" --parallel "$(nproc)" </dev/null >"$log" 2>&1 &
  waited_pid=$!
  build_progress "$preset" < <(tail -s 0.1 -n +1 -f --pid="$waited_pid" "$log")
  wait "$waited_pid" || status=$?
  waited_pid=
  if [ "$status" -ne 0 ]; then
    build_failed "cmake --build --preset $preset" "$status" "$log" "$tree"
  fi
  rm -f "$log"
  unlock_tree
}

# `build_failed COMMAND STATUS LOG TREE`: says that COMMAND failed with STATUS, shows the first
# messages of LOG that are not the build's own progress (the compiler's errors with their
# file and line), removes LOG and exits 1. A full disk (under 1 MiB left) is named as such:
# the tools that meet it say so in words of their own (ar: "reason: Success"), or not at all,
# and the log itself may not have been written.
build_failed() {
  local command=$1 status=$2 log=$3 tree=$4 messages free
  free=$(df --output=avail -k "$tree" 2>/dev/null | tail -n 1 | tr -d ' ')
  if [[ $free =~ ^[0-9]+$ ]] && [ "$free" -lt 1024 ]; then
    rm -f "$log"
    say "Building failed: No space left on device: the disk that holds $tree is full."
    say "Make room on it (a build tree takes about 1 GB), then run this again."
    exit 1
  fi
  messages=$(grep -v -E '^(\[ *[0-9]+%\]|-- |g?make(\[[0-9]+\])?: (Entering|Leaving) directory)' "$log" |
    grep -v -E '^(Consolidate compiler generated dependencies|Scanning dependencies|Dependee )' |
    grep -v -E '^(Preset CMake variables:|  [A-Z_]+=".*")$' ||
    true)
  say "Building failed: \`$command\` (in $repo) exited with status $status. It said first:"
  printf '%s\n' "$messages" | head -n 40 | sed 's/^/  /' >&2
  if [ "$(printf '%s\n' "$messages" | wc -l)" -gt 40 ]; then
    say "  ... (\`cd $repo && $command\` shows all of it)"
  fi
  rm -f "$log"
  exit 1
}

# The build tree of a preset: build/ for desktop, build-PRESET/ for the others.
preset_tree() {
  if [ "$1" = desktop ]; then printf '%s\n' "$build"; else printf '%s\n' "$repo/build-$1"; fi
}

# One builder a tree: `lock_tree DIR` waits while another script builds in DIR, then keeps
# DIR to this one until unlock_tree. The lock is a flock on DIR/.lock, which the kernel lets
# go of when the script ends, however it ends; what runs after the build (the program, for
# hours) holds none.
tree_lock=
lock_tree() {
  local said
  # The first write into the tree: where it cannot be made, nothing is built, and the cause
  # is said as the system gives it (a read-only clone: Read-only file system).
  if ! said=$(mkdir -p "$1" 2>&1 && : 2>&1 >>"$1/.lock"); then
    say "Cannot build in ${1#"$repo"/}/ (in $repo): ${said##*: }."
    say "Nothing was built. Clone the project where you can write, or make this clone writable."
    exit 1
  fi
  exec {tree_lock}>"$1/.lock"
  if ! flock -n "$tree_lock"; then
    say "waiting for another build of ${1#"$repo"/}/ to finish"
    flock "$tree_lock"
  fi
}
unlock_tree() {
  exec {tree_lock}>&-
}

# Shows the build's "[ 45%]" lines as short progress.
build_progress() {
  local line percent
  while IFS= read -r line; do
    case $line in
      '['*'%]'*)
        percent=${line#[}
        percent=${percent%%\%]*}
        progress "building ($1)" "${percent// /}%"
        ;;
    esac
  done
  progress
}

# Sets own_spaces to yes or no, the first time: whether bwrap can make a space here. On no, it
# says so, once; a script that runs another hands it the answer (scripts/run to
# scripts/screenshot).
own_spaces=${own_spaces:-}
check_own_spaces() {
  [ -z "$own_spaces" ] || return 0
  own_spaces=yes
  if ! bwrap --dev-bind / / --unshare-pid --unshare-net --tmpfs /tmp true 2>/dev/null; then
    own_spaces=no
    say "note: bwrap cannot make a space of its own here (bubblewrap missing, or the kernel"
    say "refuses namespaces), so what this starts is ended by it alone, not by the kernel."
  fi
}

# `in_own_space --tree DIR [OPTIONS] -- COMMAND...` runs COMMAND in a space of its own
# (bubblewrap): a PID namespace that the kernel ends whole when COMMAND ends or this script
# does, however it ends (SIGKILL included), so nothing it started runs on; and a TMPDIR of its
# own, a folder in memory seen at DIR/.tmp (DIR the build tree the run belongs to; outside the
# space that folder stays empty), which goes with it. Everything else is seen as it is, under
# /tmp or not: /tmp itself, the working folder, the clone and its trees, HOME, and whatever the
# user or their environment names (an output file, XAUTHORITY, LD_PRELOAD, TMPDIR). OPTIONS:
#   --headless  a network of its own too, and the X socket and keymap folders: a private X
#               server's sockets (X clients try the abstract one, which belongs to the
#               network, before the file in /tmp/.X11-unix) are the run's alone, and every
#               such server takes display :0 and writes /var/lib/xkb/server-0.xkm in a
#               folder of its space's own (Debian's Xvfb brings that folder)
#   --chdir DIR COMMAND started in DIR
#   --overlay DIR  DIR writable, with the writes kept in memory and dropped
#   --exec      COMMAND takes the shell's place (the script's; in a subshell, whose parent
#               is then the script, bwrap runs as the subshell's child, which stays to end
#               the space should the script die); a Ctrl-C goes to COMMAND alone, which ends
#               what it started in its own order
# Where bwrap is missing or the kernel refuses namespaces, that is said once and COMMAND runs
# as it is, with DIR/.tmp itself as its TMPDIR, shared by such runs and kept, so that nothing
# they leave is left in the user's (--overlay then fails: the caller has a way of its own).
in_own_space() {
  local space=(--dev-bind / / --proc /proc --unshare-pid --die-with-parent)
  local tmp= exec=false chdir=. overlay=false
  while [ "$1" != -- ]; do
    case $1 in
      --tree) tmp=$2/.tmp; shift ;;
      --headless)
        # The X socket folder is made as an X server makes it, where the machine has none,
        # so that the space has a place for its own.
        [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || true
        space+=(--unshare-net --perms 1777 --tmpfs /tmp/.X11-unix)
        [ ! -d /var/lib/xkb ] || space+=(--tmpfs /var/lib/xkb)
        ;;
      --chdir) space+=(--chdir "$2"); chdir=$2; shift ;;
      --overlay) space+=(--overlay-src "$2" --tmp-overlay "$2"); overlay=true; shift ;;
      --exec) exec=true ;;
    esac
    shift
  done
  shift
  [ -d "${tmp:?in_own_space needs --tree}" ] || mkdir -p "$tmp"
  check_own_spaces
  if [ "$own_spaces" = no ]; then
    if "$overlay"; then return 1; fi
    if "$exec"; then cd "$chdir" && TMPDIR=$tmp exec "$@"; fi
    (cd "$chdir" && TMPDIR=$tmp exec "$@")
    return
  fi
  space+=(--perms 0700 --tmpfs "$tmp" --setenv TMPDIR "$tmp")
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

# The Node.js packages that look at the page in Chromium (the browser tests and the page's
# benchmark), as inspect/package-lock.json pins them, from the npm registry; again only when
# the lock file has changed since the last install (inspect/node_packages.cmake, which the
# browser tests' ctest fixture runs too). The pinned Playwright runs on Node.js 18 and later.
install_web_test_packages() {
  cmake -DNPM="$(command -v npm)" -DPACKAGE_DIR="$repo/inspect" \
    -P "$repo/inspect/node_packages.cmake" >&2 || exit 1
}

# How many tests ctest runs at once: two a core. Most tests spend much of their run waiting
# for an X server, a window manager, Wine or a browser to start, and with one a core the
# processor stands idle for half of the run.
test_jobs() {
  echo $((2 * $(nproc)))
}

# `test_trees TREE... -- [CTEST_ARGS...]`: runs ctest with CTEST_ARGS in each build tree, all
# of them even when one fails; false if any failed. A tree with no test is a failure, but a
# tree where the arguments select none (scripts/test -L offscreen, in the browser's tree) is
# passed over in silence; false if they select none in any tree.
test_trees() {
  local trees=() tree listing status=0 ran=0
  while [ "$1" != -- ]; do
    trees+=("$1")
    shift
  done
  shift
  for tree in "${trees[@]}"; do
    # Arguments ctest refuses get their message from the run below.
    if [ $# -gt 0 ] && listing=$(cd "$tree" && ctest -N "$@" 2>/dev/null) &&
      [[ "$listing" == *$'\nTotal Tests: 0'* ]]; then
      continue
    fi
    ran=$((ran + 1))
    # ctest dies with this script (its parent-death signal), and its tests with it (each in a
    # space that dies with its parent, cmake/isolate.sh.in), however the script ends. Stopped,
    # it leaves the folder of its Wine run (tests/wine/wine_run.sh), which goes with it.
    setpriv --pdeathsig KILL -- env --default-signal=INT \
      ctest --test-dir "$tree" --output-on-failure --no-tests=error --parallel "$(test_jobs)" "$@" \
      <&0 &
    waited_pid=$!
    remove_when_interrupted=("$tree/wine-runs/$waited_pid")
    wait "$waited_pid" || status=$?
    waited_pid= remove_when_interrupted=()
  done
  if [ "$ran" -eq 0 ]; then
    say "No test matches '$*' in ${trees[*]}."
    return 1
  fi
  return "$status"
}
