#!/usr/bin/env bash
# test_trees (scripts/lib/test-trees.sh), which scripts/test runs the suite with: ctest in each build
# tree, with the user's arguments. A filter that selects nothing in one tree passes over it
# quietly; one that selects nothing anywhere, or a tree with no test at all, fails; a tree whose
# tests all pass but leave something in its test-output/ fails, naming it. Run by
# ctest, one case a run (test_trees_test.sh CASE), on small ctest trees written by hand.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
scripts=$source_dir/scripts
case_name=${1:?usage: test_trees_test.sh CASE}

make_scratch

# tree NAME [TEST LABEL COMMAND]...: a folder ctest reads as a build tree with these tests,
# which run in it.
tree() {
  local folder="$scratch/$1"
  shift
  mkdir -p "$folder"
  : >"$folder/CTestTestfile.cmake"
  while [ $# -gt 0 ]; do
    printf 'add_test(%s %s)\nset_tests_properties(%s PROPERTIES LABELS %s)\n' \
      "$1" "$3" "$1" "$2" >>"$folder/CTestTestfile.cmake"
    shift 3
  done
}
tree desktop offscreen_one offscreen /bin/true offscreen_two offscreen /bin/true
tree failing broken_one broken /bin/false
tree browser web_one web /bin/true
tree empty
# What a test writes in test-output/: left by one that passes, by one that fails, and older
# than the run (an earlier run's failure).
leave='/bin/sh -c "mkdir -p test-output/kept && : >test-output/kept/observed.png'
tree leaving leaves_a_file scripts "$leave\""
tree keeping keeps_its_file scripts "$leave; exit 1\""
tree stale passes_beside_older_files scripts /bin/true
mkdir -p "$scratch/stale/test-output/earlier"
touch -d '1 hour ago' "$scratch/stale/test-output/earlier/observed.png" "$scratch/stale/test-output/earlier"

# expect STATUS -- TREES... -- CTEST_ARGS...: test_trees must end with STATUS; then the
# output is checked by the case.
expect() {
  local want=$1 trees=() status=0
  shift 2
  while [ "$1" != -- ]; do
    trees+=("$scratch/$1")
    shift
  done
  shift
  (repo=${scripts%/scripts} && for lib in messages signals test-trees; do
    source "$scripts/lib/$lib.sh"
  done && test_trees "${trees[@]}" -- "$@") >"$scratch/said" 2>&1 ||
    status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAILED $case_name: test_trees ... -- $* ended with status $status, not $want; it said:"
    cat "$scratch/said"
    exit 1
  fi
}
# says TEXT / never TEXT: what the last run printed.
says() {
  grep -qF -- "$1" "$scratch/said" && return 0
  echo "FAILED $case_name: it did not say \"$1\"; it said:"
  cat "$scratch/said"
  exit 1
}
never() {
  grep -qF -- "$1" "$scratch/said" || return 0
  echo "FAILED $case_name: it said \"$1\":"
  cat "$scratch/said"
  exit 1
}

case $case_name in
  filter_selects_in_one_tree)
    expect 0 -- desktop browser -- -L offscreen
    says "offscreen_two"
    never "web_one"
    never "No tests were found"
    never "$scratch/browser"
    ;;
  filter_selects_in_no_tree)
    expect 1 -- desktop browser -- -L ofscreen
    says "No test matches '-L ofscreen'"
    ;;
  failure_in_a_filtered_tree)
    expect 8 -- desktop failing browser -- -L broken
    says "broken_one"
    ;;
  unfiltered_runs_every_tree)
    expect 0 -- desktop browser --
    says "offscreen_one"
    says "web_one"
    ;;
  unfiltered_tree_without_tests)
    expect 8 -- browser empty --
    says "web_one"
    ;;
  passing_test_leaves_a_file)
    expect 1 -- leaving browser --
    says "Every test passed in $scratch/leaving, yet these were left in its test-output/"
    says "  kept/observed.png"
    says "web_one"
    ;;
  failing_test_keeps_its_file)
    expect 8 -- keeping --
    never "yet these were left"
    ;;
  older_files_are_not_this_runs)
    expect 0 -- stale --
    never "yet these were left"
    ;;
  *)
    echo "test_trees_test.sh: no case named '$case_name'"
    exit 2
    ;;
esac
echo "ok $case_name"
