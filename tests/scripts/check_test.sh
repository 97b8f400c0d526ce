#!/usr/bin/env bash
# scripts/check when it has nothing to check: each check fails and says why, none waits on
# standard input, and a check it does not know is named with the ones it does. Run by ctest,
# one case a run (check_test.sh CASE), on a copy of scripts/ in a scratch folder.
set -euo pipefail
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
case_name=${1:?usage: check_test.sh CASE}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$scripts" "$scratch/scripts"
# git must not find a repository above the scratch folder.
GIT_CEILING_DIRECTORIES=$(dirname "$scratch")
export GIT_CEILING_DIRECTORIES

# Standard input is a pipe that stays open and never ends: a check that read it would wait
# until the timeout below.
mkfifo "$scratch/stdin"
exec 3<>"$scratch/stdin"

# expect STATUS TEXT... -- ARGUMENTS...: runs the copy's scripts/check with the arguments; it
# must end within 20 s with STATUS and print each TEXT.
expect() {
  local want=$1 texts=() status=0 text
  shift
  while [ "$1" != -- ]; do
    texts+=("$1")
    shift
  done
  shift
  timeout 20 "$scratch/scripts/check" "$@" <&3 >"$scratch/said" 2>&1 || status=$?
  if [ "$status" -eq 124 ]; then
    echo "FAILED $case_name: scripts/check $* was still running after 20 s (waiting on input?)"
    exit 1
  fi
  if [ "$status" -ne "$want" ]; then
    echo "FAILED $case_name: scripts/check $* ended with status $status, not $want; it said:"
    cat "$scratch/said"
    exit 1
  fi
  for text in "${texts[@]}"; do
    if ! grep -qF -- "$text" "$scratch/said"; then
      echo "FAILED $case_name: scripts/check $* did not say \"$text\"; it said:"
      cat "$scratch/said"
      exit 1
    fi
  done
  echo "ok $case_name: scripts/check $* ended with status $status, saying why"
}

case $case_name in
  not_a_git_repository)
    expect 1 "format: git could not list the sources" "tidy: git could not list the sources" \
      "Failed checks: format tidy" -- format tidy
    ;;
  no_sources)
    git -C "$scratch" init -q
    echo "not a source" >"$scratch/notes.txt"
    git -C "$scratch" add notes.txt
    expect 1 "format: git knows no files matching" "tidy: git knows no files matching" \
      "Failed checks: format tidy" -- format tidy
    ;;
  unknown_check)
    expect 2 "there is no check named 'nosuch'; the checks are: asan format tidy memcheck" \
      -- format nosuch
    ;;
  *)
    echo "check_test.sh: no case named '$case_name'"
    exit 2
    ;;
esac
