#!/usr/bin/env bash
# A learner's likeliest mistake in src/masks.cpp, a row one pixel short, one pixel long or
# with a stray character, must be named at its own line: for rows 1, 17 and 32 of every
# picture, each fault in turn (a space, which looks like a '.', in row 17 alone), the first
# src/masks.cpp:LINE that BUILDER shows is that row's, with the fault said in words. One scratch copy, built once and then rebuilt for each case,
# which recompiles only masks.cpp. Run by ctest: mask_row_test.sh desktop COPY|web (scripts/run
# on the build-error tests' shared copy, built already by scratch_copy.sh, or scripts/web
# --build-only on a copy of its own, and so g++ or Emscripten's clang).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scratch_copy.sh"
case ${1:-} in
  desktop) builder=(scripts/run) preset=desktop ;;
  web) builder=(scripts/web --build-only) preset=web ;;
  *) echo "usage: mask_row_test.sh desktop COPY|web"; exit 2 ;;
esac

if [ "$preset" = desktop ]; then
  take_scratch "${2:?usage: mask_row_test.sh desktop COPY}"
else
  take_scratch
  # The whole tree built once, so that each case below rebuilds what masks.cpp makes, alone.
  (cd "$scratch" && cmake --preset "$preset" && cmake --build --preset "$preset" --parallel "$(nproc)") \
    >"$scratch/first-build.log" 2>&1 || { cat "$scratch/first-build.log"; exit 1; }
fi
masks=$scratch/src/masks.cpp
cp "$masks" "$scratch/masks.cpp.good"

# The first line of each picture's rows: the line after `constexpr Picture NAME = {`.
mapfile -t pictures < <(grep -n '^constexpr Picture [A-Za-z]* = {$' "$masks" |
  sed 's/^\([0-9]*\):constexpr Picture \([A-Za-z]*\) = {$/\2 \1/')
[ "${#pictures[@]}" -eq 3 ] || { echo "FAILED: not 3 pictures in src/masks.cpp"; exit 1; }

# Each fault: a sed edit of the row's first pixel (the first '#' or '.' after its opening
# quote), and the words the compiler must show for it.
faults=(
  'short|s/"[#.]/"/|thisRowIsShorterThan32Pixels'
  'long|s/"\([#.]\)/"\1\1/|thisRowIsLongerThan32Pixels'
  'stray|s/"[#.]/"o/|thisRowHasAPixelThatIsNeitherHashNorDot'
  'space|s/"[#.]/" /|thisRowHasAPixelThatIsNeitherHashNorDot'
)
cases=0
failures=0
for picture in "${pictures[@]}"; do
  name=${picture% *}
  first=$((${picture#* } + 1))
  for row in 1 17 32; do
    line=$((first + row - 1))
    for fault in "${faults[@]}"; do
      IFS='|' read -r what edit words <<<"$fault"
      # A space, which looks like the '.' it replaces, in one row of each picture.
      [ "$what" != space ] || [ "$row" -eq 17 ] || continue
      cases=$((cases + 1))
      case_name="$name row $row ($what, line $line)"
      cp "$scratch/masks.cpp.good" "$masks"
      sed -i "${line}${edit}" "$masks"
      if cmp -s "$masks" "$scratch/masks.cpp.good"; then
        echo "FAILED $case_name: '$edit' changed nothing; the test needs another edit"
        failures=$((failures + 1))
        continue
      fi
      status=0
      (cd "$scratch" && env -u DISPLAY timeout 120 "${builder[@]}") </dev/null >"$scratch/said" 2>&1 ||
        status=$?
      shown=$(grep -oE 'src/masks\.cpp:[0-9]+' "$scratch/said" | head -n 1 || true)
      if [ "$status" -eq 0 ] || [ "$shown" != "src/masks.cpp:$line" ] ||
        ! grep -qF "$words" "$scratch/said"; then
        echo "FAILED $case_name: status $status, first shown ${shown:-no src/masks.cpp:LINE}" \
          "(wanted src/masks.cpp:$line and '$words'); ${builder[*]} said:"
        head -n 12 "$scratch/said" | sed 's/^/  /'
        failures=$((failures + 1))
      else
        echo "ok $case_name"
      fi
    done
  done
done
[ "$failures" -eq 0 ] || { echo "$failures of $cases cases FAILED"; exit 1; }
