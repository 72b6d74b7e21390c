#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent: when everything is present it does nothing (no apt-get update).
# --bench also installs what the benchmarks in bench/ run beside the programs (a serial terminal
# in a terminal window as the peer of the serial page, a graphical serial terminal to start beside
# the assistant, a virtual X display, the profiler); the build and tests need none.
# --package also installs what building and checking the Debian package needs.
# --try also installs what drives a program by hand on a virtual display (keys and clicks, window
# pictures turned into PNG files).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libgtest-dev googletest
  fonts-wqy-zenhei
  socat
  libfuse3-dev fuse3 libudev-dev
  sdcc sdcc-ucsim
  unifont
  xxd binutils
  libx11-dev libxdamage-dev
  libxml2-utils
  clang libclang-rt-14-dev
  dbus python3-dbusmock
)
for flag in "$@"; do
  case "$flag" in
    --bench) PACKAGES+=(picocom xterm cutecom xvfb xauth linux-perf) ;;
    # The package and its checks (scripts/package.sh, scripts/package-test.sh).
    --package) PACKAGES+=(dpkg-dev desktop-file-utils lintian python3 man-db) ;;
    --try) PACKAGES+=(xvfb xauth xdotool x11-apps netpbm) ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
