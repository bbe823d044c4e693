#!/usr/bin/env bash
# Builds the fuzz targets with clang (a build of their own) and runs each for a while,
# seeded with the Wine fixtures and our own .reg samples. Every file under
# tests/fuzz/registry/regressions/<target>/ is run first: inputs that once crashed stay fixed.
#   tests/fuzz/registry/run-fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR]
# Fails when a target crashes, leaks or trips a sanitizer; the input is left in
# BUILD_DIR/crashes/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build/fuzz}

command -v clang++ >/dev/null || { echo "run-fuzz: clang++ is missing (scripts/setup installs it)" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" >/dev/null

declare -A seeds=(
  [fuzz_wine_hive]="$root/tests/fixtures/wine-prefix"
  [fuzz_reg_import]="$here/seeds/import"
)
for target in fuzz_wine_hive fuzz_reg_import; do
  regressions="$here/regressions/$target"
  if [[ -d $regressions ]] && compgen -G "$regressions/*" >/dev/null; then
    "$build/$target" "$regressions"/* 2>&1 | tail -n 3
  fi
  corpus="$build/corpus/$target"
  crashes="$build/crashes/$target"
  rm -rf "$crashes" # each run reports what it found itself
  mkdir -p "$corpus" "$crashes"
  echo "run-fuzz: $target for ${seconds}s"
  "$build/$target" "$corpus" "${seeds[$target]}" -max_total_time="$seconds" -max_len=32768 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$crashes/" -print_final_stats=1 2>&1 \
    | grep -E '^(#[0-9]+[[:space:]]*(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|fuzz_|line )' || true
  if compgen -G "$crashes/*" >/dev/null; then
    echo "run-fuzz: $target found a failing input: $crashes/$(ls "$crashes") (keep it under tests/fuzz/registry/regressions/$target/ once mended)" >&2
    exit 1
  fi
done
