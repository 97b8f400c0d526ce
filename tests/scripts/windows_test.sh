#!/usr/bin/env bash
# scripts/windows on a clone of the scripts with stand-ins (dpkg-query, cmake, cpack, wine),
# as the user meets it:
#   program_status: `scripts/windows run` on a display ends with the program's own status,
#     in the user's Wine prefix (WINEPREFIX) as in a run of its own;
#   unknown_argument: `scripts/windows bogus` is refused, named, before anything is built;
#   warning_said_once: freeglut's CreateDC warning under Wine, said once in the project's
#     words, and what else the program says as it said it;
#   needs_only_when_missing: what the Windows build needs is said only when some of it is
#     missing (then, not root and without sudo here, it cannot be installed).
# Usage: windows_test.sh CASE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
case_name=${1:?usage: windows_test.sh CASE}

make_scratch
clone=$scratch/clone
scripts_clone "$clone"
windows=$clone/build-windows
mkdir -p "$windows/src" "$windows/wine-prefix" "$windows/tools" \
  "$windows/deps/install/lib/cmake/FreeGLUT" "$windows/deps/install/share/doc/freeglut"
touch "$windows/src/stipple.exe" "$windows/wine-prefix/system.reg" \
  "$windows/deps/install/lib/cmake/FreeGLUT/FreeGLUTConfig.cmake" \
  "$windows/deps/install/share/doc/freeglut/COPYING"
printf 'STIPPLE_WINDOWS_BUILD:PATH=%s\n' "$windows" >"$windows/CMakeCache.txt"
# Each stand-in notes its call; wine ends with status 3, as a failing program would; dpkg-query
# calls every package installed but those named in $scratch/missing.
for name in cmake cpack wine; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\n' "$name" "$scratch" >"$clone/stand-ins/$name"
done
cat >>"$clone/stand-ins/wine" <<'EOF'
if [ -n "${STAND_IN_WARNS:-}" ]; then
  for _ in 1 2; do
    printf 'freeglut (Z:\\x\\stipple.exe): fgPlatformInitialize: CreateDC failed, Screen size info may be incorrect\r\n' >&2
    printf "This is quite likely caused by a bad '-display' parameter\r\n" >&2
  done
  echo "the program's own line" >&2
fi
exit 3
EOF
echo '[ "$1" != --preset ] || [ "$2" != windows ] || { mkdir -p "$4" && touch "$4/stipple-0-win64.zip"; }' \
  >>"$clone/stand-ins/cpack"
cat >"$clone/stand-ins/dpkg-query" <<EOF
#!/bin/sh
grep -qxF "\$3" "$scratch/missing" 2>/dev/null || printf 'install ok installed'
EOF
printf '#!/bin/sh\necho 1000\n' >"$clone/stand-ins/id"
printf '#!/bin/sh\nexit 1\n' >"$clone/stand-ins/sudo"
chmod +x "$clone/stand-ins/"*
failure_shows=$scratch/said

# `windows ARGUMENT...`: the clone's scripts/windows, with the stand-ins first on the PATH;
# its status in $status.
windows() {
  status=0
  env PATH="$clone/stand-ins:$PATH" timeout 60 "$clone/scripts/windows" "$@" </dev/null \
    >"$scratch/said" 2>&1 || status=$?
}

case $case_name in
  program_status)
    # A display the stand-in wine never opens.
    export DISPLAY=:98 STIPPLE_BUILD_DIR=$windows
    mkdir -p "$scratch/prefix"
    touch "$scratch/prefix/system.reg"
    WINEPREFIX=$scratch/prefix windows run
    [ "$status" -eq 3 ] || fail "in the user's prefix: status $status, not the program's 3"
    unset WINEPREFIX
    windows run
    [ "$status" -eq 3 ] || fail "in a run of its own: status $status, not the program's 3"
    ;;
  warning_said_once)
    export DISPLAY=:98 STIPPLE_BUILD_DIR=$windows STAND_IN_WARNS=1
    windows run
    [ "$(grep -c 'could not use DISPLAY as a Windows display' "$scratch/said")" -eq 1 ] ||
      fail "the warning was not said once in the project's words"
    ! grep -qE 'CreateDC failed|bad .-display. parameter' "$scratch/said" ||
      fail "freeglut's own words came through"
    grep -qxF "the program's own line" "$scratch/said" || fail "the program's other line was lost"
    ;;
  unknown_argument)
    windows bogus
    [ "$status" -eq 2 ] || fail "status $status, not 2"
    grep -qF "not 'bogus'" "$scratch/said" || fail "it did not name the argument"
    [ ! -e "$scratch/called" ] || fail "it went on to build: $(cat "$scratch/called")"
    ;;
  needs_only_when_missing)
    needs="The Windows build needs the mingw-w64 cross compiler and, to run it here, Wine."
    windows
    [ "$status" -eq 0 ] || fail "with everything installed: status $status"
    ! grep -qF "$needs" "$scratch/said" || fail "with everything installed, it said what it needs"
    echo wine >"$scratch/missing"
    windows
    [ "$status" -eq 1 ] || fail "with wine missing: status $status, not 1"
    grep -qxF "$needs" "$scratch/said" || fail "with wine missing, it did not say what it needs"
    grep -qxF "These packages are missing: wine" "$scratch/said" || fail "it did not name wine"
    ;;
  *)
    echo "windows_test.sh: no case '$case_name'" >&2
    exit 2
    ;;
esac
passed "$case_name"
