#!/usr/bin/env bash
# Builds the registry fuzz targets with clang (a build of their own) and runs each, seeded
# with the Wine fixtures and our own .reg samples, after every input under
# tests/fuzz/registry/regressions/<target>/ (inputs that once crashed stay fixed).
#   tests/fuzz/registry/run-fuzz.sh check RUNS [BUILD_DIR]       the test suite's run: RUNS
#       inputs from a fixed seed, the same on every machine
#   tests/fuzz/registry/run-fuzz.sh explore SECONDS [BUILD_DIR]  a hunt with a random seed,
#       the corpus kept in BUILD_DIR/corpus/<target>
# Fails when a target crashes, leaks or trips a sanitizer; the input is left in
# BUILD_DIR/crashes/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
mode=${1:?usage: run-fuzz.sh check RUNS|explore SECONDS [BUILD_DIR]}
limit=${2:?usage: run-fuzz.sh check RUNS|explore SECONDS [BUILD_DIR]}
build=${3:-$root/build/fuzz}

command -v clang++ >/dev/null || { echo "run-fuzz: clang++ is missing (scripts/setup installs it)" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" >/dev/null

declare -A seeds=(
  [fuzz_wine_hive]="$root/tests/fixtures/wine-prefix"
  [fuzz_reg_import]="$here/seeds/import"
)
for target in fuzz_wine_hive fuzz_reg_import; do
  crashes="$build/crashes/$target"
  rm -rf "$crashes" # each run reports what it found itself
  [[ $mode == explore ]] && export QB_FUZZ_CORPUS=$build/corpus/$target
  QB_FUZZ_FINDINGS=$crashes "$here/../run-target" "$mode" "$limit" "$build/$target" "$here/regressions/$target" \
    "${seeds[$target]}" -- -max_len=32768 -timeout=30 -rss_limit_mb=2048
done
