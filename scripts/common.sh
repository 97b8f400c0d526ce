# Shared by scripts/run, scripts/test and scripts/bench: install what is missing, then build.
# Sourced, not run. Debian 12 is the system these package names are for.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build"

# What building, running and testing need, as Debian package names.
packages=(
  cmake g++ make
  freeglut3-dev libglu1-mesa-dev libgl-dev libegl-dev libx11-dev libxtst-dev libpng-dev
  libgl1-mesa-dri libegl-mesa0
  libgtest-dev libbenchmark-dev
  xvfb
  dpkg-dev file
)

# The desktop test group's window managers and compositor: openbox, i3, and mutter with
# Xwayland (GNOME's path on Wayland), which needs a private session bus.
desktop_packages=(openbox i3-wm mutter xwayland dbus-daemon)

say() { printf '%s\n' "$*" >&2; }

install_missing() {
  local missing=() p
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo=(sudo)
    elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
      sudo=(sudo)  # sudo will ask for a password
    else
      say "These packages are missing and cannot be installed without root or sudo:"
      say "  ${missing[*]}"
      say "Install them (apt-get install ${missing[*]}) and run this again."
      exit 1
    fi
  fi
  say "Installing missing packages: ${missing[*]}"
  if ! "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq ||
     ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    say "Could not install: ${missing[*]}"
    exit 1
  fi
}

# Configures and builds into build/. Warnings are errors here: the tree is kept clean.
build_all() {
  cmake -S "$repo" -B "$build" -DSTIPPLE_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build "$build" --parallel "$(nproc)" >/dev/null || {
    say "The build failed; the compiler's messages follow."
    cmake --build "$build" --parallel 1
    exit 1
  }
}

# Starts a private Xvfb and sets xvfb_pid and DISPLAY. The caller ends it with stop_xvfb.
start_xvfb() {
  local fifo number
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  if ! read -r -t 10 number <"$fifo"; then
    rm -f "$fifo"
    say "Xvfb did not start."
    exit 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$number"
}

stop_xvfb() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}
