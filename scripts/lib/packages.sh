# The packages each script installs, one list a platform or test group, as Debian 12 names
# them: written once, and passed by each script to install_missing (lib/install.sh).
# Sourced; it defines the lists and nothing else.

# What every build here runs, whatever it is built for: CMake and the make it drives.
build_tool_packages=(cmake make)

# What the program and its tools need to build and run, as Debian package names: all that
# scripts/run installs. The test suite and the benchmarks add test_packages (bubblewrap runs
# each test in a space of its own, cmake/Tests.cmake; strace holds a script's bwrap as it
# starts a space, for the tests of a script killed then; Mesa's Vulkan drivers give the tests
# zink, a GL that does not stipple, over lavapipe); the other lists below are for one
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

