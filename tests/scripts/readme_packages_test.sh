#!/usr/bin/env bash
# The README's list of what scripts/run installs ("`scripts/run` installs, with what they
# need, `a`, `b` and `c` (the list `program_packages`") names the packages of that list, no
# more and no fewer.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The file of the scripts that defines program_packages; sourcing it defines the lists.
packages_file=$repo/scripts/lib/packages.sh

listed=$(bash -c 'source "$1" && printf "%s\n" "${program_packages[@]}"' _ "$packages_file" |
  sort -u)
named=$(tr '\n' ' ' <"$repo/README.md" |
  sed -n 's/.*`scripts\/run` installs, with what they need, \(.*\) (the list `program_packages`.*/\1/p' |
  grep -o '`[^`]*`' | tr -d '`' | sort -u || true)
if [ -z "$named" ]; then
  echo "FAILED: README.md has no \"\`scripts/run\` installs, with what they need, ... (the list \`program_packages\`\""
  exit 1
fi
if [ "$named" != "$listed" ]; then
  echo "FAILED: the README's list of what scripts/run installs is not program_packages ($packages_file)"
  echo "  only in the README:        $(comm -23 <(echo "$named") <(echo "$listed") | tr '\n' ' ')"
  echo "  only in program_packages:  $(comm -13 <(echo "$named") <(echo "$listed") | tr '\n' ' ')"
  exit 1
fi
echo "ok: the README names the $(echo "$listed" | wc -l) packages of program_packages"
