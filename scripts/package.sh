#!/usr/bin/env bash
# Builds the Debian package of the toolkit from the Release build in build/ (BUILD_DIR picks
# another) into build-pkg/ (PACKAGE_DIR), and prints the package's path.
#   scripts/package.sh        then: sudo apt install ./build-pkg/lockbench_*.deb
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
OUT="${PACKAGE_DIR:-$ROOT/build-pkg}"

"$ROOT/scripts/install-deps.sh" --package
"$ROOT/scripts/build.sh" >&2
# Only a plain optimised build is shipped.
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$BUILD/CMakeCache.txt" \
   || grep -qx 'LOCKBENCH_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt"; then
  echo "package.sh: $BUILD is not a plain Release build" >&2
  exit 1
fi
rm -rf "$OUT"
mkdir -p "$OUT"
cpack --config "$BUILD/CPackConfig.cmake" -B "$OUT" >&2
rm -rf "$OUT/_CPack_Packages"
ls "$OUT"/lockbench_*.deb
