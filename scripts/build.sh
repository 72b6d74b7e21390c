#!/usr/bin/env bash
# Configures (once) and builds the tree incrementally in build/ (Release).
# BUILD_DIR picks another folder; LOCKBENCH_CMAKE_ARGS adds options to its first configuration.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/install-deps.sh"
# Paths inside the tree count as relative for ccache, so every clone of it (CI's clean one too)
# reuses the objects another clone compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release ${LOCKBENCH_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$BUILD" -- -j"$(nproc)" "$@"
