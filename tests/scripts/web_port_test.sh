#!/usr/bin/env bash
# scripts/web --port: a port it cannot serve on is refused at once, before anything is
# installed or built, and the edges of the range are taken. Run by ctest, one case a run
# (web_port_test.sh CASE), on a copy of scripts/ with stand-ins for dpkg-query and cmake on
# the PATH that say when they are called; the stand-in cmake fails, so a port that is taken
# ends in a failed build, after the check.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
case_name=${1:?usage: web_port_test.sh CASE}

make_scratch
scripts_clone "$scratch"
mkdir "$scratch/bin"
for tool in dpkg-query cmake; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\n' "$tool" "$scratch" >"$scratch/bin/$tool"
done
echo 'echo "install ok installed"' >>"$scratch/bin/dpkg-query"
echo 'exit 1' >>"$scratch/bin/cmake"
chmod +x "$scratch/bin/"*

# web ARGUMENTS...: runs the copy's scripts/web; sets status and said.
web() {
  status=0
  PATH="$scratch/bin:$PATH" timeout 20 "$scratch/scripts/web" "$@" </dev/null >"$scratch/said" 2>&1 ||
    status=$?
  said=$(cat "$scratch/said")
}

refused() {
  web "$@"
  if [ "$status" -ne 2 ] || [[ "$said" != *"--port needs a port number from 0"* ]]; then
    echo "FAILED $case_name: scripts/web $* ended with status $status, not 2 and the port's message; it said:"
    echo "$said"
    exit 1
  fi
  if [ -e "$scratch/called" ]; then
    echo "FAILED $case_name: scripts/web $* went on to install or build before refusing the port:"
    cat "$scratch/called"
    exit 1
  fi
}

taken() {
  web "$@"
  if ! grep -q '^cmake --preset web' "$scratch/called" 2>/dev/null; then
    echo "FAILED $case_name: scripts/web $* did not go on to build (status $status); it said:"
    echo "$said"
    exit 1
  fi
}

case $case_name in
  not_a_number) refused --port abc ;;
  past_the_range) refused --port 65536 ;;
  no_number) refused --port ;;
  range_edges) taken --port 0 && rm -f "$scratch/called" && taken --port 65535 ;;
  leading_zero)
    # A leading zero is read as decimal, as a user means it, not as bash's octal.
    taken --port 08
    ! grep -q 'value too great' <<<"$said" || { echo "FAILED $case_name: $said"; exit 1; }
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "passed: $case_name"
