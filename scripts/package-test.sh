#!/usr/bin/env bash
# The package stage after ./test.sh: builds the Debian package from build/ and checks it.
#  - its file list: every program, helper, menu entry, icon, manual page and rule where it
#    belongs; nothing writable by everyone, nothing setuid; lintian finds no error;
#  - apt can resolve its dependencies on this system (a simulated install);
#  - installed into a fresh root (dpkg --root): every program starts from its installed path
#    (--help, or on the offscreen platform), the simulator finds its helper, the menu entries
#    pass desktop-file-validate and name installed programs and icons, the udev rule passes
#    `udevadm verify` (or our parse check), the manual pages render without warnings;
#  - purged again, nothing of it is left in that root.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS=0

"$ROOT/scripts/install-deps.sh" --package
deb="$("$ROOT/scripts/package.sh" | tail -n 1)"
echo "package-test: built $deb after ${SECONDS}s"

work="$(mktemp -d /tmp/lockbench-package-test.XXXXXX)"
cleanup() {
  # A FUSE node left by a failed check must not keep the folder.
  if mountpoint -q "$work/hid" 2>/dev/null; then fusermount3 -u "$work/hid" 2>/dev/null || umount -l "$work/hid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=()
fail() { failures+=("$1"); echo "package-test: FAIL: $1" >&2; }

# --- The file list.
dpkg-deb -c "$deb" >"$work/contents"
awk '{print $6}' "$work/contents" | sed 's|^\./|/|; s|/$||' >"$work/files"
expected=(
  /usr/bin/ketterly /usr/bin/morrowgate /usr/bin/bolvane /usr/bin/quillon /usr/bin/locksim
  /usr/libexec/lockbench/hid_fakedevice
  /usr/lib/udev/rules.d/70-lockbench.rules
  /usr/share/man/man1/morrowgate.1.gz /usr/share/man/man1/locksim.1.gz /usr/share/man/man1/ketterly.1.gz
  /usr/share/man/man1/bolvane.1.gz /usr/share/man/man1/quillon.1.gz
  /usr/bin/quillon-bluetooth /usr/share/man/man1/quillon-bluetooth.1.gz
  /usr/libexec/lockbench/sermond /usr/lib/systemd/system/sermond.service
  /usr/share/doc/lockbench/copyright /usr/share/doc/lockbench/changelog.Debian.gz
)
menu_programs=(ketterly morrowgate bolvane quillon)
for program in "${menu_programs[@]}"; do
  expected+=("/usr/share/applications/$program.desktop")
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$program.png")
  done
done
for path in "${expected[@]}"; do
  grep -qx -- "$path" "$work/files" || fail "package lacks $path"
done
# Permissions: others never write, nothing runs with another user's rights.
awk '$1 ~ /^.{8}w/ && $1 !~ /^l/ {print "world-writable: " $6} $1 ~ /[sS]/ {print "setuid/setgid: " $6}
     $2 != "root/root" {print "not owned by root: " $6}' "$work/contents" >"$work/perms"
if [ -s "$work/perms" ]; then cat "$work/perms" >&2; fail "file permissions"; fi

if command -v lintian >/dev/null; then
  # Errors fail the stage; warnings are shown.
  if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1; then
    cat "$work/lintian" >&2
    fail "lintian reports errors"
  else
    sed 's/^/lintian: /' "$work/lintian"
  fi
fi

# Qt's own texts come in the programs' language only with Qt's translations installed.
dpkg-deb -f "$deb" Depends | grep -qw 'qt6-translations-l10n' || fail "package does not depend on qt6-translations-l10n"

# --- Dependencies as apt sees them on this system (nothing is installed).
if ! apt-get install -s -qq "$deb" >"$work/apt" 2>&1; then
  cat "$work/apt" >&2
  fail "apt cannot resolve the package's dependencies"
fi

# --- Installed into a fresh root. Its maintainer scripts run outside that root and leave the
# running system alone (DPKG_ROOT is set); the programs use this system's libraries.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null)
if ! "${dpkg_root[@]}" --install "$deb" >"$work/dpkg-install" 2>&1; then
  cat "$work/dpkg-install" >&2
  fail "dpkg --install into a fresh root"
fi
bin="$root/usr/bin"

# Command-line parts: --help from their installed path.
commands=("bin/morrowgate --help" "bin/locksim --help" "bin/locksim tcp --help" "bin/locksim serial --help"
          "bin/locksim config --help")
commands+=("libexec/lockbench/sermond --help")
for args in "${commands[@]}"; do
  read -r program rest <<<"$args"
  if ! out="$("$root/usr/$program" $rest 2>&1)" || [[ "$out" != usage:* ]]; then
    printf '%s\n' "$out" >&2
    fail "$args from $root/usr"
  fi
done

# Window programs: started on the offscreen platform, each must still run a moment later.
home="$work/home"
mkdir -p "$home" "$work/cwd"
for program in "${menu_programs[@]}" quillon-bluetooth; do
  status=0
  (cd "$work/cwd" && HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen \
     timeout -s TERM 3 "$bin/$program" >"$work/$program.out" 2>&1) || status=$?
  if [ "$status" -ne 124 ]; then
    cat "$work/$program.out" >&2
    fail "$program from $bin ended (status $status) instead of showing its window"
  fi
done

# The simulator finds its HID helper in the installed helper folder (needs FUSE, as the tests do).
if [ -e /dev/fuse ] && command -v fusermount3 >/dev/null; then
  node="$(timeout 10 "$bin/locksim" config --hid "$work/hid" --duration 1 --quiet 2>"$work/locksim-hid.err" | head -n 1)" || true
  if [ "$node" != "$work/hid/hidraw0" ]; then
    cat "$work/locksim-hid.err" >&2
    fail "installed locksim config --hid did not serve $work/hid/hidraw0 (got '$node')"
  fi
  sleep 0.1
fi

# Menu entries: valid, and naming an installed program and installed icons.
for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
  exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  [ -x "$bin/$exec_name" ] || fail "$(basename "$entry") starts $exec_name, which is not installed"
  [ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "$(basename "$entry") names icon $icon, not installed"
done

# The udev rule: the system's verifier where it has one, else our parse check.
rules="$root/usr/lib/udev/rules.d/70-lockbench.rules"
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rules" || fail "udevadm verify"
fi
python3 "$ROOT/packaging/udev/checkrules.py" --expect-uaccess 4159:434c "$rules" || fail "udev rule check"

# Manual pages render without a warning.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then printf '%s\n' "$warnings" >&2; fail "man page $(basename "$page") warns"; fi
done

# --- Purged: nothing of the package is left.
if ! "${dpkg_root[@]}" --purge lockbench >"$work/dpkg-purge" 2>&1; then
  cat "$work/dpkg-purge" >&2
  fail "dpkg --purge from the fresh root"
fi
left="$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path ./var/lib/dpkg \
          ! -path './var/lib/dpkg/*' | sort)"
left+="$(cd "$root" && find var/lib/dpkg/info -name 'lockbench*' 2>/dev/null)"
if [ -n "$left" ]; then printf '%s\n' "$left" >&2; fail "files left after purge"; fi

if [ ${#failures[@]} -gt 0 ]; then
  echo "package-test: ${#failures[@]} check(s) failed after ${SECONDS}s" >&2
  exit 1
fi
echo "package-test: $(basename "$deb") passed every check after ${SECONDS}s"
