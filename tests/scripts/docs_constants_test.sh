#!/usr/bin/env bash
# The guides' figures that are settings of the code (a default timeout, how many tests run at
# once, the screen of the private X server, how soon a verdict follows an X error, the device
# pixel ratios the browser group has rows for): each read from its sentence in the doc and
# from the line of the file that sets it, and compared. One row a figure; a row whose sentence
# or setting is not found fails too, so that a reworded doc or a moved setting is seen.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"

# `regex=REGEX first FILE`: what the Perl REGEX captures where it first matches FILE, its
# lines joined by spaces (several captures joined by a space), or nothing.
first() {
  perl -0777 -ne 's/\s*\n\s*/ /g; if (/$ENV{regex}/) { print join(" ", @{^CAPTURE}); exit }' \
    "$1" 2>/dev/null
}

# `figure TEXT`: a count written as a word, a size or a list as the code writes them: "two"
# 2, "a" 1, "1280 × 1024" 1280x1024, "1, 1.5 and 2" "1 1.5 2".
figure() {
  local words=(zero one two three four five six seven eight nine ten) i text
  [ "$1" != a ] || { echo 1; return; }
  for i in "${!words[@]}"; do [ "$1" != "${words[i]}" ] || { echo "$i"; return; }; done
  text=${1// × /x} text=${text//, / } text=${text// and / }
  echo "$text"
}

# doc | its sentence, the figure captured | the file that sets it | the setting, captured |
# how many of the setting's units make one of the doc's
rows=(
  "docs/changing.md|needs more than ([0-9]+) s and|cmake/Tests.cmake|set\(test_TIMEOUT ([0-9]+)\)|1"
  "docs/changing.md|needs more than ([0-9]+) s and|cmake/Tests.cmake|set\(group_TIMEOUT ([0-9]+)\)|1"
  "docs/building.md|and runs ([a-z]+) tests at a time|CMakePresets.json|\"name\": \"test\", \"configurePreset\": \"test\",[^}]*\}, \"execution\": \{ \"jobs\": ([0-9]+)|1"
  "docs/building.md|and run ([a-z]+) tests a core|scripts/lib/test-trees.sh|echo \\$\(\(([0-9]+) \* \\$\(nproc\)\)\)|1"
  "docs/building.md|fails with under ([0-9]+) MiB left|scripts/lib/build-trees.sh|\"\\\$free\" -lt ([0-9]+) \]|1024"
  "docs/desktops.md|partly off the ([0-9]+ × [0-9]+) screen|inspect/x_server.cpp|\"([0-9]+x[0-9]+)x\" \+ std::to_string\(depth\)|1"
  "docs/desktops.md|with nothing shown (a) second after the error|inspect/judgement.cpp|Clock::now\(\) - xErrorSeen > ([0-9]+)s|1"
  "docs/browser.md|in device pixels, to 1/([0-9]+) of one|web/page/inspector.js|\* ([0-9]+)\) / [0-9]+;|1"
  'docs/browser.md|cells are whole device pixels \(about ([0-9]+) CSS pixels\)|web/page/inspector.js|cellPixels = \(\) => Math\.max\(2, Math\.round\(([0-9]+) \* window\.devicePixelRatio\)\)|1'
  # The browser group's rows, one a device pixel ratio.
  'docs/browser.md|at device pixel ratios ([0-9., and]+?) in Chromium|tests/web/CMakeLists.txt|foreach\(ratio ([0-9. ]+)\) stipple_add_web_test\(web\.pixels\.ratio|1'
  'docs/browser.md|in Chromium, and ([0-9., and]+?) in Firefox|tests/web/CMakeLists.txt|foreach\(ratio ([0-9. ]+)\) stipple_add_web_test\(web\.pixels\.firefox|1'
  'docs/browser.md|`web\.pixels\.ratio\*` \(Chromium at ([0-9., and]+?), and at each|tests/web/CMakeLists.txt|foreach\(ratio ([0-9. ]+)\) stipple_add_web_test\(web\.pixels\.ratio|1'
  'docs/browser.md|`web\.pixels\.firefox\.ratio\*` \(([0-9., ]+)\)|tests/web/CMakeLists.txt|foreach\(ratio ([0-9. ]+)\) stipple_add_web_test\(web\.pixels\.firefox|1'
  'docs/browser.md|The tests: `web\.inspector\.ratio([0-9]+)`, `ratio([0-9]+)`, `ratio([0-9]+)`|tests/web/CMakeLists.txt|foreach\(ratio ([0-9. ]+)\) stipple_add_web_test\(web\.inspector\.ratio|1'
)

for row in "${rows[@]}"; do
  IFS='|' read -r doc sentence file setting scale <<<"$row"
  said=$(regex=$sentence first "$source_dir/$doc")
  set_to=$(regex=$setting first "$source_dir/$file")
  if [ -z "$said" ]; then
    fail "$doc has no sentence matching /$sentence/"
    continue
  fi
  if [ -z "$set_to" ]; then
    fail "$file has no setting matching /$setting/"
    continue
  fi
  said=$(figure "$said")
  [[ $set_to =~ ^[0-9]+$ ]] && set_to=$((set_to / scale))
  if [ "$said" = "$set_to" ]; then
    echo "ok: $doc says $said, as $file sets it"
  else
    fail "$doc says $said where $file sets $set_to (/$sentence/ against /$setting/)"
  fi
done
passed "the guides' settings are the code's"
