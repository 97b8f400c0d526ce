# The build trees, one a preset of CMakePresets.json, and building in one: configured again
# only where that may differ, one builder a tree, short progress, and a failure said with the
# compiler's first words. Sourced; it defines and does nothing else.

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
# on a full disk it says so. Stopped by a signal, it is the trap (lib/signals.sh) that speaks.
# A tree that this already configured with the same preset, arguments and presets file, whose
# cache nothing has written since and on a machine where no package has changed since (what
# cmake found may have), is not configured again: its build does that itself should a
# CMakeLists.txt have changed, and a second configure would add a second to every run.
build_preset() {
  local preset=$1 tree log log_fd status=0 stamp configured_with
  shift
  tree=$(preset_tree "$preset")
  lock_tree "$tree"
  # The log goes however the script ends: a build stopped leaves nothing to clean up.
  scratch_file log
  log_fd=${log#/dev/fd/}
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
  exec {log_fd}>&-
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
    say "Building failed: No space left on device: the disk that holds $tree is full."
    say "Make room on it (\`du -sh build*\` in $repo shows what its trees take), then run this again."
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
  check_writable "$1"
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
