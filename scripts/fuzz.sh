#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs each for SECONDS
# (default 60) on its seed corpus. Inputs found go to build-fuzz/corpus/NAME (the seeds in the
# repository stay as they are); an input that breaks a target is kept as
# build-fuzz/artifacts/NAME-crash-… and the script fails.
#   scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH="${1:-60}"
shift || true

"$ROOT/scripts/install-deps.sh"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOCKBENCH_FUZZ=ON >/dev/null
fi
cmake --build "$BUILD" --target fuzz_targets -- -j"$(nproc)"

if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < "$BUILD/fuzz/targets.txt"; fi
mkdir -p "$BUILD/artifacts"
failed=()
for name in "${targets[@]}"; do
  [ -n "$name" ] || continue
  mkdir -p "$BUILD/corpus/$name" "$ROOT/fuzz/corpus/$name"
  echo "fuzz: $name for ${SECONDS_EACH}s"
  # Sanitizer reports end the run like a violated property; leaks too.
  if ! "$BUILD/fuzz/$name" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$BUILD/artifacts/$name-" -print_final_stats=1 \
       "$BUILD/corpus/$name" "$ROOT/fuzz/corpus/$name" >"$BUILD/artifacts/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$BUILD/artifacts/$name.log"
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$BUILD/artifacts/$name.log" | tr '\n' ' ' || true
  echo
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs in $BUILD/artifacts)" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets held"
