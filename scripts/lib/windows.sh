# The Windows build's steps, shared by scripts/windows and scripts/test: freeglut built once
# from Debian's source package, then the program cross-built and zipped; and the Wine prefix
# its runs start from. Sourced after build-trees.sh and space.sh; it defines and does nothing
# else (the Wine settings it reads are lib/wine-settings.sh's).

source "$repo/scripts/lib/wine-settings.sh"
windows_build="$repo/build-windows"
windows_deps="$windows_build/deps"
windows_program="$windows_build/$windows_program_in_build"

# Whether freeglut for Windows is built and installed in build-windows/deps/install/.
freeglut_built() {
  [ -f "$windows_deps/install/lib/cmake/FreeGLUT/FreeGLUTConfig.cmake" ] &&
    [ -f "$windows_deps/install/share/doc/freeglut/COPYING" ]
}

# freeglut for Windows is not packaged, but its source is. apt gets it with a configuration of
# its own under build-windows/deps/, so the machine's sources, lists and cache stay untouched:
# one deb-src line for the archive and suite the machine's freeglut3-dev comes from. The
# tarball's demo folder is left out; only the library is built, static, with freeglut's own
# CMake, and installed with its package config into build-windows/deps/install/: beside it
# first, and moved there once whole. Its long steps run through `waited`, each in a space of
# the tree's, so that a signal ends them at once; what they leave, the next build makes anew.
build_freeglut() {
  local install="$windows_deps/install"
  ! freeglut_built || return 0
  # One build of it at a time: a second run waits, then finds it built.
  lock_tree "$windows_build"
  if freeglut_built; then
    unlock_tree
    return 0
  fi

  local origin apt="$windows_deps/apt"
  origin=$(apt-cache policy freeglut3-dev |
    awk '$2 ~ /^[a-z]+:\/\// && $NF == "Packages" { split($3, s, "/"); print $2, s[1], s[2]; exit }')
  if [ -z "$origin" ]; then
    say "Cannot tell which archive freeglut3-dev comes from (apt-cache policy freeglut3-dev)."
    exit 1
  fi
  say "Fetching and building freeglut for Windows (once, into $windows_deps)."
  rm -rf "$apt" "$windows_deps/source" "$windows_deps/build" "$install.new"
  local kept_when_interrupted=("${remove_when_interrupted[@]}")
  remove_when_interrupted+=("$apt" "$windows_deps/source" "$windows_deps/build" "$install.new")
  mkdir -p "$apt/lists/partial" "$apt/cache" "$windows_deps/source"
  printf 'deb-src %s\n' "$origin" >"$apt/sources.list"
  local apt_options=(
    -o DPkg::Lock::Timeout=600
    -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
  )
  # As root apt would hand the download to its _apt user, which cannot write here.
  [ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)
  local step=(in_own_space --tree "$windows_build" --exec)
  waited "${step[@]}" -- apt-get -qq "${apt_options[@]}" update
  waited "${step[@]}" --chdir "$windows_deps/source" -- \
    apt-get -qq "${apt_options[@]}" source --download-only freeglut >/dev/null

  local tarball
  tarball=$(ls "$windows_deps"/source/freeglut_*.orig.tar.* | head -n 1)
  tar -xf "$tarball" -C "$windows_deps/source" --exclude='*/progs/*'
  local source_dir
  source_dir=$(ls -d "$windows_deps"/source/freeglut-*/ | head -n 1)

  # freeglut's own warnings are its business; they go to a log, shown if the build fails.
  local log="$windows_deps/freeglut-build.log"
  remove_when_interrupted+=("$log")
  if ! { waited "${step[@]}" -- cmake -S "$source_dir" -B "$windows_deps/build" \
           -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
           -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$install" \
           -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_BUILD_SHARED_LIBS=OFF \
           -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_REPLACE_GLUT=ON &&
         waited "${step[@]}" -- cmake --build "$windows_deps/build" --parallel "$(nproc)" &&
         waited "${step[@]}" -- cmake --install "$windows_deps/build" --prefix "$install.new"
       } >"$log" 2>&1; then
    cat "$log" >&2
    say "Building freeglut for Windows failed; the log above is in $log."
    exit 1
  fi
  # freeglut is linked into the .exe, so its licence travels with it in the ZIP.
  install -D -m 644 "$source_dir/COPYING" "$install.new/share/doc/freeglut/COPYING"
  rm -rf "$install"
  mv -T "$install.new" "$install"
  remove_when_interrupted=("${kept_when_interrupted[@]}")
  unlock_tree
}

# Configures, builds and packages with the windows preset: build-windows/src/stipple.exe
# and build-windows/stipple-<version>-win64.zip.
# The ZIP is packed in a folder of its own and moved into place whole, and only when it holds
# something new, so that it is never read half-written and two builds never write it at once.
build_windows() {
  build_freeglut
  build_preset windows
  lock_tree "$windows_build"
  # cpack strips the .exe with the tree's strip and packs it whatever strip says of it: one
  # that strip cannot read is refused here, and removed, so that the next build links it again.
  local strip said
  strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$windows_build/CMakeCache.txt" 2>/dev/null || true)
  if [ -n "$strip" ] &&
    ! said=$("$strip" -o "$windows_program.stripped" "$windows_program" 2>&1); then
    rm -f "$windows_program" "$windows_program.stripped"
    say "$windows_program is not a Windows program (${said##*: }), so nothing was packed."
    say "It has been removed: run this again to link it anew."
    exit 1
  fi
  rm -f "$windows_program.stripped"
  local packing="$windows_build/zip-packing" zip
  rm -rf "$packing"
  waited in_own_space --tree "$windows_build" --exec --chdir "$repo" -- \
    cpack --preset windows -B "$packing" >/dev/null
  zip=$(ls "$packing"/stipple-*-win64.zip)
  if ! cmp -s "$zip" "$windows_build/${zip##*/}"; then
    mv -f "$zip" "$windows_build/"
  fi
  rm -rf "$packing"
  unlock_tree
}

# The ZIP build_windows made.
windows_zip() {
  ls "$windows_build"/stipple-*-win64.zip | head -n 1
}

# The title Wine gives the window: the .exe's path as Windows sees it, on Wine's drive for /.
wine_title() {
  printf '%s%s' "$wine_unix_drive" "${1//\//\\}"
}

# `make_wine_prefix DIR`: makes a Wine prefix (Wine's C: drive and registry) in DIR with the
# project's Wine settings, without a display so that nothing shows on the user's, and waits
# for the wineserver it started to end. wineboot says nothing worth reading when all goes
# well, so it says how long that took and how much the prefix takes on disk; when it fails,
# what Wine said is shown, and this returns 1.
make_wine_prefix() {
  local prefix=$1 log status=0 started=$SECONDS
  mkdir -p "$windows_build"
  log=$(mktemp "$windows_build/wineboot-XXXXXX.log")
  waited in_own_space --tree "$windows_build" --exec -- env -u DISPLAY WINEPREFIX="$prefix" \
    WINEDEBUG="$wine_debug" WINEDLLOVERRIDES="$wine_dll_overrides" \
    sh -c 'wine wineboot --init && wineserver -w' </dev/null >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ ! -f "$prefix/system.reg" ]; then
    say "wineboot could not make a Wine prefix in $prefix (status $status). Wine said:"
    sed 's/^/  /' "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  say "  made in $((SECONDS - started)) s; it takes $(du -sm "$prefix" | cut -f1) MB (du -sm)"
}

# `make_wine_template DIR`: the prefix the runs of scripts/windows start from, made in DIR
# once, by one script at a time, and moved into place whole once complete.
make_wine_template() {
  [ ! -f "$1/system.reg" ] || return 0
  lock_tree "$windows_build"
  if [ ! -f "$1/system.reg" ]; then
    say "Making a Wine prefix in $1 (once)."
    rm -rf "$1.new"
    make_wine_prefix "$1.new" || exit 1
    rm -rf "$1"
    mv -T "$1.new" "$1"
  fi
  unlock_tree
}

# `run_in_template DIR COMMAND...`, where no space of its own can be had (in_own_space): the
# run takes the template itself, and shares its wineserver with any other such run (Wine
# finds it by its socket in wine-XXXXXX/ under TMPDIR, which in_own_space makes the build
# tree's). Once the server has ended, the folder it leaves (with its lock file) goes, unless
# another run's server holds it. Exits with COMMAND's status.
run_in_template() {
  local template=$1 status=0 server tmp=$windows_build/.tmp
  shift
  say "note: so this run works in $template itself."
  wine_run in_own_space --tree "$windows_build" --exec -- env WINEPREFIX="$template" "$@" ||
    status=$?
  WINEPREFIX="$template" TMPDIR="$tmp" waited wineserver -w 2>/dev/null || true
  for server in "$tmp"/wine-*/server-*/; do
    [ ! -d "$server" ] || [ -S "$server/socket" ] || rm -rf "$server"
  done
  rmdir "$tmp"/wine-* 2>/dev/null || true
  exit "$status"
}

# `wine_run COMMAND...`: COMMAND (a run of the program under Wine), waited for, its standard
# error read through wine_warning_said; its status. What passes on that output has ended
# before this returns, or the script exits, so that nothing of it comes after the script's end.
wine_errors= wine_errors_pid=
wine_run() {
  local status=0
  exec {wine_errors}> >(wine_warning_said >&2)
  wine_errors_pid=$!
  when_interrupted+=(end_wine_errors)
  waited "$@" 2>&"$wine_errors" || status=$?
  end_wine_errors
  return "$status"
}
end_wine_errors() {
  [ -n "$wine_errors_pid" ] || return 0
  exec {wine_errors}>&-
  reaped "$wine_errors_pid" || true
  wine_errors_pid=
}

# freeglut warns, under Wine only, that CreateDC failed: Wine has DISPLAY set, and freeglut's
# Windows code hands it to CreateDC as a device name (docs/windows.md). Its two lines are said
# once, in the project's words; every other line passes as it came. A Ctrl-C is left to what
# runs, so that its last words still pass.
wine_warning_said() {
  local line said=false
  trap '' INT
  while IFS= read -r line; do
    case ${line%$'\r'} in
      *'fgPlatformInitialize: CreateDC failed, Screen size info may be incorrect')
        "$said" || printf '%s\n' "note: freeglut, under Wine, could not use DISPLAY as a Windows display's name (CreateDC); the window is not affected."
        said=true
        ;;
      "This is quite likely caused by a bad '-display' parameter") ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
}
