# Shared by the scripts in scripts/: install what is missing, build with a preset, run what
# a script starts in a space of its own. Sourced, not run. Debian 12 is the system these
# package names are for.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What every build here runs, whatever it is built for: CMake and the make it drives.
build_tool_packages=(cmake make)

# What the program and its tools need to build and run, as Debian package names: all that
# scripts/run installs. The test suite and the benchmarks add test_packages (bubblewrap runs
# each test in a space of its own, cmake/Tests.cmake); the other lists
# below are for one platform or group each. Each script passes install_missing what it needs.
program_packages=(
  "${build_tool_packages[@]}" g++
  freeglut3-dev libglu1-mesa-dev libgl-dev libegl-dev libx11-dev libpng-dev
  libxres-dev libxcomposite-dev
  libgl1-mesa-dri libegl-mesa0
  xvfb bubblewrap
)
# What cpack needs to make the Debian package (scripts/package, and the package tests):
# `file`, and dpkg-dev's dpkg-shlibdeps, which works out its Depends from the binary.
package_packages=(dpkg-dev file)
test_packages=(
  bubblewrap
  libgtest-dev libbenchmark-dev libxtst-dev
  apitrace apitrace-tracers
  "${package_packages[@]}" lintian desktop-file-utils
)

# What the browser build adds (scripts/web, scripts/test, scripts/bench, scripts/check): the
# Emscripten compiler, and node-acorn, which its optimiser loads. Its tests and benchmark
# also run the page in Chromium.
web_packages=("${build_tool_packages[@]}" emscripten node-acorn)
browser_packages=(chromium)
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
  local missing=() p
  for p in "$@"; do
    [[ " ${missing[*]} " != *" $p "* ]] || continue  # named by two lists
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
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
  if ! "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 -q update </dev/null >"$log" 2>&1; then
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
# and with what status, shows the first of the compiler's (or cmake's) messages, and exits 1.
build_preset() {
  local preset=$1 tree log status=0
  shift
  tree=$(preset_tree "$preset")
  lock_tree "$tree"
  log="$tree/build.log"
  progress_steps=
  check_own_spaces  # here, where its note reaches the terminal, not the build's log
  progress "configuring the $preset build (cmake --preset $preset)"
  in_own_space --chdir "$repo" -- cmake --preset "$preset" "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    progress
    build_failed "cmake --preset $preset" "$status" "$log"
  fi
  # Each target's messages are kept together (make's --output-sync), so that those of
  # compilers run side by side do not interleave. The pipeline is tested here, in the `||`,
  # so that its failure does not end the script before it is reported. In the pipeline the
  # build runs in a subshell, whose place it takes (so that its parent is this script).
  (
    export MAKEFLAGS="--output-sync=target ${MAKEFLAGS:-}"
    in_own_space --exec --chdir "$repo" -- cmake --build --preset "$preset" --parallel "$(nproc)"
  ) 2>&1 | tee "$log" | build_progress "$preset" || status=$?
  if [ "$status" -ne 0 ]; then
    build_failed "cmake --build --preset $preset" "$status" "$log"
  fi
  rm -f "$log"
  unlock_tree
}

# `build_failed COMMAND STATUS LOG`: says that COMMAND failed with STATUS, shows the first
# messages of LOG that are not the build's own progress (the compiler's errors with their
# file and line), removes LOG and exits 1.
build_failed() {
  local command=$1 status=$2 log=$3 messages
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
  mkdir -p "$1"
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

# `in_own_space [OPTIONS] -- COMMAND...` runs COMMAND in a space of its own (bubblewrap):
# a PID namespace that the kernel ends whole when COMMAND ends or this script does, however it
# ends (SIGKILL included), so nothing it started runs on; and a /tmp of its own, TMPDIR
# there, which goes with it. The clone, HOME and the XDG folders are kept where they are,
# under /tmp or not. OPTIONS:
#   --headless  a network of its own too, so that a private X server's abstract socket is
#               the run's alone (X clients try it before the one in /tmp/.X11-unix)
#   --display   the user's X server kept in reach: /tmp/.X11-unix and XAUTHORITY
#   --keep DIR  DIR kept where it is too, when it lies under /tmp
#   --chdir DIR COMMAND started in DIR
#   --overlay DIR AT  DIR seen at AT, writable, with the writes kept in memory and dropped
#   --exec      COMMAND takes the shell's place (the script's, or that of the subshell this
#               is called in, whose parent is then the script); a Ctrl-C goes to COMMAND
#               alone, which ends what it started in its own order
# Where bwrap is missing or the kernel refuses namespaces, that is said once and COMMAND runs
# as it is (--overlay then fails: the caller has a way of its own).
in_own_space() {
  local space=(--dev-bind / / --proc /proc --unshare-pid --die-with-parent --tmpfs /tmp
    --setenv TMPDIR /tmp) exec=false chdir=. dir
  # The clone, and the folders the caller's environment names, where they are.
  local keep=("$repo" "${HOME:-}" "${XDG_CONFIG_HOME:-}" "${XDG_CACHE_HOME:-}"
    "${XDG_DATA_HOME:-}" "${XDG_STATE_HOME:-}" "${XDG_RUNTIME_DIR:-}")
  while [ "$1" != -- ]; do
    case $1 in
      --headless) space+=(--unshare-net) ;;
      --display)
        keep+=(/tmp/.X11-unix)
        [ -z "${XAUTHORITY:-}" ] || keep+=("$(dirname "$XAUTHORITY")")
        ;;
      --keep) keep+=("$2"); shift ;;
      --chdir) space+=(--chdir "$2"); chdir=$2; shift ;;
      --overlay) space+=(--overlay-src "$2" --tmp-overlay "$3"); shift 2 ;;
      --exec) exec=true ;;
    esac
    shift
  done
  shift
  # Each by its real path (bwrap mounts on no symlink), and once: a folder inside one that is
  # kept already comes with it.
  local bound=() real outer
  for dir in "${keep[@]}"; do
    [ -n "$dir" ] && [ -e "$dir" ] || continue
    real=$(realpath "$dir")
    case $real in /tmp/?*) ;; *) continue ;; esac
    for outer in "${bound[@]}"; do
      case $real/ in "$outer"/*) continue 2 ;; esac
    done
    bound+=("$real")
    space+=(--bind "$real" "$real")
  done
  check_own_spaces
  if [ "$own_spaces" = no ]; then
    for dir in "${space[@]}"; do [ "$dir" != --overlay-src ] || return 1; done
    if "$exec"; then cd "$chdir" && exec "$@"; fi
    (cd "$chdir" && exec "$@")
    return
  fi
  if "$exec"; then
    # bwrap passes no signal on: ignoring SIGINT itself, it leaves Ctrl-C to COMMAND (which
    # sets its own handler), while a signal sent to this script's PID alone ends bwrap, and the
    # kernel all that is in the space.
    trap '' INT
    exec bwrap "${space[@]}" "$@"
  fi
  bwrap "${space[@]}" "$@"
}

# The Node.js packages that look at the page in Chromium (the browser tests and the page's
# benchmark), as inspect/package-lock.json pins them, from the npm registry; again only when
# the lock file has changed since the last install (inspect/node_packages.cmake, which the
# browser tests' ctest fixture runs too). The pinned Playwright runs on Node.js 18 and later.
install_web_test_packages() {
  cmake -DNPM="$(command -v npm)" -DPACKAGE_DIR="$repo/inspect" \
    -P "$repo/inspect/node_packages.cmake" >&2 || exit 1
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
    (cd "$tree" && ctest --output-on-failure --no-tests=error --parallel "$(nproc)" "$@") ||
      status=$?
  done
  if [ "$ran" -eq 0 ]; then
    say "No test matches '$*' in ${trees[*]}."
    return 1
  fi
  return "$status"
}
