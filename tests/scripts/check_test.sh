#!/usr/bin/env bash
# scripts/check when it has nothing to check: each check fails and says why, none waits on
# standard input, and a check it does not know is named with the ones it does; and what tidy
# shows of clang-tidy's output. Run by ctest, one case a run (check_test.sh CASE), on a copy
# of scripts/ in a scratch folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
case_name=${1:?usage: check_test.sh CASE}

make_scratch
scripts_clone "$scratch"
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

# never_said TEXT: the last run of scripts/check did not print TEXT.
never_said() {
  if grep -qE -- "$1" "$scratch/said"; then
    echo "FAILED $case_name: scripts/check printed lines matching \"$1\"; it said:"
    cat "$scratch/said"
    exit 1
  fi
}

# A repository with sources for tidy to look at (one in the browser's GL layer, which it
# takes apart from the rest), and stand-ins for what it runs: cmake,
# em-config, a dpkg-query that finds everything installed, an nproc that says 4, and a
# clang-tidy that counts the warnings it found in headers on standard error, as the real one
# does, in two writes with a pause between (a run beside it writes into that pause), and
# reports a finding for a source that holds one. `tidy_stand_ins [OTHER [COUNT]]`: other.cpp
# holds OTHER, and COUNT more clean sources make the runs that go side by side.
tidy_stand_ins() {
  local extra
  git -C "$scratch" init -q
  echo "int clean();" >"$scratch/clean.cpp"
  echo "${1:-int clean_too();}" >"$scratch/other.cpp"
  mkdir -p "$scratch/web/gl"
  echo "int layer();" >"$scratch/web/gl/layer.cpp"
  git -C "$scratch" add clean.cpp other.cpp web/gl/layer.cpp
  for ((extra = 0; extra < ${2:-0}; extra++)); do
    echo "int more$extra();" >"$scratch/more$extra.cpp"
    git -C "$scratch" add "more$extra.cpp"
  done
  mkdir "$scratch/bin"
  printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
  printf '#!/bin/sh\necho /nowhere\n' >"$scratch/bin/em-config"
  printf '#!/bin/sh\nprintf "install ok installed"\n' >"$scratch/bin/dpkg-query"
  printf '#!/bin/sh\necho 4\n' >"$scratch/bin/nproc"
  cat >"$scratch/bin/clang-tidy" <<'EOF'
#!/bin/bash
status=0
for file in "$@"; do
  [[ $file == *.cpp ]] || continue
  printf 6814 >&2
  sleep 0.2
  echo " warnings generated." >&2
  if grep -q FINDING "$file"; then
    echo "$file:1:1: error: a finding [bugprone-stand-in,-warnings-as-errors]"
    echo "6815 warnings and 1 error generated." >&2
    status=1
  fi
done
exit "$status"
EOF
  chmod +x "$scratch/bin/"*
  PATH="$scratch/bin:$PATH"
}

case $case_name in
  tidy_clean)
    # In a space and where none can be made: nothing of its runs' outputs is left anywhere.
    tidy_stand_ins
    for spaces in '' no; do
      own_spaces=$spaces expect 0 "== tidy: ok" -- tidy
      never_said 'warnings? generated'
      left=$(find "$scratch" -name 'tidy-output*' -o -name 'run.??????')
      if [ -n "$left" ]; then
        echo "FAILED $case_name: tidy left its outputs (own_spaces=$spaces):"$'\n'"$left"
        exit 1
      fi
    done
    ;;
  tidy_finding)
    tidy_stand_ins "int FINDING();"
    expect 1 "other.cpp:1:1: error: a finding" "6815 warnings and 1 error generated." \
      "== tidy: FAILED" -- tidy
    never_said '^[0-9]+ warnings generated'
    ;;
  tidy_side_by_side)
    # Four runs at once, each writing its counts in pieces: none of them shows,
    # whole or cut, and the finding's lines are whole.
    tidy_stand_ins "int FINDING();" 13
    expect 1 "other.cpp:1:1: error: a finding [bugprone-stand-in,-warnings-as-errors]" \
      "6815 warnings and 1 error generated." "== tidy: FAILED" -- tidy
    never_said 'warnings? generated\.$|^[0-9]+$'
    finding="other.cpp:1:1: error: a finding [bugprone-stand-in,-warnings-as-errors]"
    if ! grep -qxF -- "$finding" "$scratch/said"; then
      echo "FAILED $case_name: the finding is not a line of its own; scripts/check said:"
      cat "$scratch/said"
      exit 1
    fi
    ;;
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
