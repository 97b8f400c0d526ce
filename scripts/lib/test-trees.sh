# Running the suite: ctest in each build tree, as many tests at once as the machine takes.
# Sourced; it defines and does nothing else.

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
