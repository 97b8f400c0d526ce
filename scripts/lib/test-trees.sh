# Running the suite: ctest in each build tree, as many tests at once as the machine takes.
# Sourced; it defines and does nothing else.

# How many tests ctest runs at once: two a core. Most tests spend much of their run waiting
# for an X server, a window manager, Wine or a browser to start, and with one a core the
# processor stands idle for half of the run.
test_jobs() {
  echo $((2 * $(nproc)))
}

# `left_nothing TREE SINCE`: true if nothing in TREE/test-output/ is newer than SINCE (seconds
# since the epoch), the start of a ctest run in which every test passed: a passing test removes
# what it wrote there (tests/support/test_output.h), and what older runs' failures left is
# theirs. Otherwise false, naming what was left.
left_nothing() {
  local left
  left=$(find "$1/test-output" -mindepth 1 -newermt "@$2" -printf '  %P\n' 2>/dev/null | sort)
  [ -n "$left" ] || return 0
  say "Every test passed in $1, yet these were left in its test-output/ (a passing test removes what it writes there):"
  printf '%s\n' "$left" | head -n 20
  return 1
}

# `test_trees TREE... -- [CTEST_ARGS...]`: runs ctest with CTEST_ARGS in each build tree, all
# of them even when one fails; false if any failed, or if a tree whose tests all passed has
# something of theirs left in its test-output/. A tree with no test is a failure, but a tree
# where the arguments select none (scripts/test -L offscreen, in the browser's tree) is passed
# over in silence; false if they select none in any tree.
test_trees() {
  local trees=() tree listing status=0 ran=0 started tree_status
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
    started=$(date +%s.%N)
    setpriv --pdeathsig KILL -- env --default-signal=INT \
      ctest --test-dir "$tree" --output-on-failure --no-tests=error --parallel "$(test_jobs)" "$@" \
      <&0 &
    waited_pid=$!
    remove_when_interrupted=("$tree/wine-runs/$waited_pid")
    tree_status=0
    wait "$waited_pid" || tree_status=$?
    waited_pid= remove_when_interrupted=()
    [ "$tree_status" -ne 0 ] || left_nothing "$tree" "$started" || tree_status=1
    [ "$tree_status" -eq 0 ] || status=$tree_status
  done
  if [ "$ran" -eq 0 ]; then
    say "No test matches '$*' in ${trees[*]}."
    return 1
  fi
  return "$status"
}
