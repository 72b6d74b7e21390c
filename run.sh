#!/usr/bin/env bash
# ./run.sh PROGRAM [ARGS]: installs what is missing, builds, and starts the program.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
PROGRAMS="morrowgate ketterly bolvane quillon quillon-bluetooth locksim sermond"

if [ $# -lt 1 ]; then
  echo "usage: ./run.sh PROGRAM [ARGS]   (PROGRAM: ${PROGRAMS// /, })" >&2
  exit 2
fi
program="$1"
shift
case " $PROGRAMS " in
  *" $program "*) ;;
  *) echo "run.sh: unknown program '$program' (known: ${PROGRAMS// /, })" >&2; exit 2 ;;
esac

# The Bluetooth assistant's build target is named after its folder.
target="$program"
case "$program" in quillon-bluetooth) target=btassist ;; esac
"$ROOT/scripts/build.sh" "$target" >&2

# Window programs need a display unless they run headless.
needs_display=1
case "$program" in locksim|sermond) needs_display=0 ;; esac
for arg in "$@"; do
  case "$arg" in --headless|--help|-h) needs_display=0 ;; esac
done
if [ "$needs_display" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] \
   && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if [ "$program" = morrowgate ]; then
    echo "run.sh: no display for the morrowgate window; run the test without one as: ./run.sh morrowgate --headless (see ./run.sh morrowgate --help)" >&2
  else
    echo "run.sh: no display for the $program window (set DISPLAY, or QT_QPA_PLATFORM=offscreen to run it unseen); only morrowgate has a headless mode" >&2
  fi
  exit 1
fi

exec "$BUILD/bin/$program" "$@"
