#!/usr/bin/env bash
# A kill while the build writes an object, a static library or a program leaves nothing that
# the next run takes as built: on a scratch copy of the sources, a script that builds is killed
# (SIGKILL to its process group) with the file half-written, and the same script run again
# builds it and works. The tool is held there by a stand-in before it (the compiler and linker
# launchers, CMAKE_CXX_COMPILER_LAUNCHER and CMAKE_CXX_LINKER_LAUNCHER, and a stand-in ar that
# the copy's trees are configured with): it runs the real tool, then leaves the file it wrote
# (the compiler's and linker's -o, ar's archive) as a tool killed midway does, since headers and
# the mode come last: cut to half, its first bytes zero, not executable, and Emscripten's .wasm
# beside its .js so too; it says so and waits for the kill. Rows (tree, script, file, the
# source touched first):
#   desktop_program  build/, scripts/run (headless), src/stipple, src/main.cpp
#   desktop_tool     build/, scripts/run (headless), tools/stipple-look, tools/stipple_look.cpp
#   desktop_object   build/, scripts/run (headless), src/CMakeFiles/stipple.dir/main.cpp.o,
#                    src/main.cpp
#   desktop_archive  build/, scripts/run (headless), src/libscene.a, src/scene.cpp
#   windows_program  build-windows/, scripts/windows, src/stipple.exe, src/main.cpp
#   windows_object   build-windows/, scripts/windows, src/CMakeFiles/stipple.dir/main.cpp.obj,
#                    src/main.cpp
#   windows_archive  build-windows/, scripts/windows, src/libscene.a, src/scene.cpp
#   web_program      build-web/, scripts/web --build-only, site/stipple.js (and its .wasm),
#                    src/main.cpp
# and not_a_program: an .exe in build-windows/ that is not one (cut in half after the build) is
# refused by scripts/windows, named, and not packed; the run after it links the .exe again.
# The next run of the desktop rows must take an exact screenshot; that of the Windows rows must
# make an .exe and a ZIP that strip reads; that of the web row a .wasm that Node.js validates
# and a .js that it parses; and none may leave a file or folder of the names a file is written
# under before its rename (NAME.compiling, NAME.archiving, NAME.linking).
# Usage: link_killed_test.sh WINDOWS_TREE (a built Windows tree, whose freeglut the copy
# borrows; empty: the Windows rows are skipped). The web row is skipped where there is no emcc.
set -euo pipefail
set -m  # each script started in the background is a process group of its own
source "$(dirname "${BASH_SOURCE[0]}")/scratch_copy.sh"
windows_tree=${1-}

take_scratch
failures=0
fail() {
  echo "FAILED $*"
  failures=$((failures + 1))
}

# The stand-in, the name of the file it holds at (none: it only runs the tool), and the FIFO
# on which it says that it holds. Named ...ar, it stands for the ar of that name on the PATH.
stand_in=$scratch/.link-stand-in
mkdir -p "$stand_in"
mkfifo "$stand_in/said"
exec {said}<>"$stand_in/said"
cat >"$stand_in/launcher" <<'EOF'
#!/bin/sh
here=${0%/*}
out= previous=
case ${0##*/} in
  *ar) set -- "${0##*/}" "$@"; out=$3 ;;  # ar OPERATION ARCHIVE OBJECTS...
  *)
    for arg; do
      [ "$previous" != -o ] || out=$arg
      previous=$arg
    done
    ;;
esac
"$@" || exit
hold=$(cat "$here/hold" 2>/dev/null) || exit 0
# FILE itself, written under a name of its own (FILE.compiling, FILE.linking) or in a folder
# of its own (FILE.archiving/).
name=${out##*/} folder=${out%/*}
case $name/${folder##*/} in "$hold"/* | "$hold".*/* | */"$hold".archiving) ;; *) exit 0 ;; esac
for file in "$out" "${out%.js}.wasm"; do
  [ -e "$file" ] || continue
  truncate -s $(($(stat -c %s "$file") / 2)) "$file"
  dd if=/dev/zero of="$file" bs=64 count=1 conv=notrunc status=none
  chmod a-x "$file"
done
echo "holding $out" >"$here/said"
exec sleep infinity
EOF
chmod +x "$stand_in/launcher"
ln -s launcher "$stand_in/ar"
ln -s launcher "$stand_in/x86_64-w64-mingw32-ar"
export CMAKE_CXX_LINKER_LAUNCHER=$stand_in/launcher CMAKE_CXX_COMPILER_LAUNCHER=$stand_in/launcher

windows=false
if [ -n "$windows_tree" ] && [ -d "$windows_tree/deps/install" ]; then
  windows=true
  mkdir -p "$scratch/build-windows/deps"
  cp -a "$windows_tree/deps/install" "$scratch/build-windows/deps/"
fi
web=false
! command -v emcc >/dev/null || web=true
strip_tool() {
  sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$scratch/build-windows/CMakeCache.txt"
}

# `script NAME`: runs scripts/NAME of the copy to its end, with no display; its status in
# $status, what it said in $scratch/out. `arguments NAME`: what it is run with (scripts/web
# builds only).
arguments() {
  [ "$1" != web ] || echo --build-only
}
script() {
  status=0
  env -u DISPLAY timeout 600 "$scratch/scripts/$1" $(arguments "$1") </dev/null \
    >"$scratch/out" 2>&1 || status=$?
}

# `works ROW SCRIPT`: the run after the kill builds, what it built works, and nothing that the
# kill left is left.
works() {
  local row=$1 name=$2 strip exe left
  script "$name"
  if [ "$status" -ne 0 ]; then
    fail "$row: the next scripts/$name exited with status $status; it said:"
    sed 's/^/  /' "$scratch/out"
    return
  fi
  case $name in
    run)
      if ! grep -q 'exactly the expected scene' "$scratch/out"; then
        fail "$row: the next scripts/run took no exact screenshot; it said:"
        sed 's/^/  /' "$scratch/out"
        return
      fi
      ;;
    windows)
      strip=$(strip_tool)
      exe=$scratch/build-windows/src/stipple.exe
      if ! "$strip" -o "$scratch/stripped.exe" "$exe" 2>"$scratch/strip.err"; then
        fail "$row: the next scripts/windows left an .exe that strip cannot read:"
        sed 's/^/  /' "$scratch/strip.err"
        return
      fi
      unzip -p "$scratch"/build-windows/stipple-*-win64.zip '*/stipple.exe' >"$scratch/zipped.exe"
      if ! "$strip" -o "$scratch/stripped.exe" "$scratch/zipped.exe" 2>"$scratch/strip.err"; then
        fail "$row: the ZIP that the next scripts/windows made holds an .exe that strip cannot read:"
        sed 's/^/  /' "$scratch/strip.err"
        return
      fi
      ;;
    web)
      if ! node -e '
        const { readFileSync } = require("fs");
        const site = process.argv[1];
        if (!WebAssembly.validate(readFileSync(site + "/stipple.wasm"))) {
          throw new Error("stipple.wasm is not a WebAssembly module");
        }
        new Function(readFileSync(site + "/stipple.js", "utf8"));
      ' "$scratch/build-web/site" >"$scratch/node.err" 2>&1; then
        fail "$row: the next scripts/web left a .js and .wasm that Node.js refuses:"
        sed 's/^/  /' "$scratch/node.err"
        return
      fi
      ;;
  esac
  left=$(cd "$scratch" && find build build-windows build-web \( -name '*.compiling' -o \
    -name '*.archiving' -o -name '*.linking' \) -printf ' %p' 2>/dev/null || true)
  if [ -n "$left" ]; then
    fail "$row: the next scripts/$name left what the kill left:$left"
    return
  fi
  echo "ok $row: the next scripts/$name built it again, it works, and nothing of the kill is left"
}

# `killed_while_linking ROW SCRIPT FILE SOURCE`: SOURCE touched, scripts/SCRIPT started and
# killed once the tool that writes FILE (the compiler, ar or the linker) holds at it; then the
# next run must work.
killed_while_linking() {
  local row=$1 name=$2 file=$3 source=$4 line pid
  touch "$scratch/$source"
  printf '%s\n' "${file##*/}" >"$stand_in/hold"
  (
    status=0
    env -u DISPLAY "$scratch/scripts/$name" $(arguments "$name") </dev/null >"$scratch/out" 2>&1 ||
      status=$?
    echo "ended $status" >&"$said"
  ) &
  pid=$!
  read -r line <&"$said"
  rm "$stand_in/hold"
  case $line in
    "holding "*) kill -KILL -- "-$pid" ;;
    *)
      fail "$row: scripts/$name never linked $file ($line); it said:"
      sed 's/^/  /' "$scratch/out"
      wait "$pid" || true
      return
      ;;
  esac
  wait "$pid" 2>/dev/null || true  # (bash's "Killed" line for the job: the kill was ours)
  echo "  $row: killed as the build wrote $file (it held at ${line#holding })"
  works "$row" "$name"
}

# A first build of each tree, through the stand-ins (which only run the tools until told to
# hold), each tree configured first with the stand-in ar.
configured() {
  (cd "$scratch" && cmake --preset "$1" -DCMAKE_AR="$2") >"$scratch/out" 2>&1 ||
    { fail "configuring the $1 tree: status $?"; cat "$scratch/out"; exit 1; }
}
configured desktop "$stand_in/ar"
script run
[ "$status" -eq 0 ] || { fail "the first scripts/run: status $status"; cat "$scratch/out"; exit 1; }
if $windows; then
  configured windows "$stand_in/x86_64-w64-mingw32-ar"
  script windows
  [ "$status" -eq 0 ] || { fail "the first scripts/windows: status $status"; cat "$scratch/out"; exit 1; }
fi
if $web; then
  script web
  [ "$status" -eq 0 ] || { fail "the first scripts/web: status $status"; cat "$scratch/out"; exit 1; }
fi

killed_while_linking desktop_program run build/src/stipple src/main.cpp
killed_while_linking desktop_tool run build/tools/stipple-look tools/stipple_look.cpp
killed_while_linking desktop_object run build/src/CMakeFiles/stipple.dir/main.cpp.o src/main.cpp
killed_while_linking desktop_archive run build/src/libscene.a src/scene.cpp
if $web; then
  killed_while_linking web_program web build-web/site/stipple.js src/main.cpp
else
  echo "skipped: the web row (no emcc)"
fi
if $windows; then
  killed_while_linking windows_program windows build-windows/src/stipple.exe src/main.cpp
  killed_while_linking windows_object windows build-windows/src/CMakeFiles/stipple.dir/main.cpp.obj \
    src/main.cpp
  killed_while_linking windows_archive windows build-windows/src/libscene.a src/scene.cpp

  exe=$scratch/build-windows/src/stipple.exe
  zip=$(ls "$scratch"/build-windows/stipple-*-win64.zip)
  cp "$zip" "$scratch/zip-before"
  truncate -s $(($(stat -c %s "$exe") / 2)) "$exe"
  script windows
  if [ "$status" -ne 1 ] || ! grep -q "stipple.exe is not a Windows program" "$scratch/out"; then
    fail "not_a_program: scripts/windows exited with status $status, and did not say that" \
      "stipple.exe is not a Windows program; it said:"
    sed 's/^/  /' "$scratch/out"
  elif ! cmp -s "$zip" "$scratch/zip-before"; then
    fail "not_a_program: scripts/windows packed the broken .exe into $zip"
  else
    echo "ok not_a_program: status 1, the ZIP kept; it said:"
    sed 's/^/  /' "$scratch/out"
    works not_a_program windows
  fi
else
  echo "skipped: the Windows rows (no built Windows tree given)"
fi

[ "$failures" -eq 0 ] || exit 1
