#!/usr/bin/env bash
# Checks what a user installs: a Release build installed into a temporary
# prefix holds exactly the program and its manual page, and the program
# runs from there; the Debian package carries the same files and, where
# dpkg may be used, installs and removes them cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-package
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "package-check: $*" >&2
  exit 1
}

# The manual page must format without a single warning.
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z docs/vk.1 2>&1)
  [ -z "$warnings" ] || fail "manual page warnings: $warnings"
fi
if command -v mandoc >/dev/null; then
  mandoc -T lint -W warning docs/vk.1 || fail "mandoc finds faults in docs/vk.1"
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"

# Install: exactly these files, nothing of the tests.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
installed=$(cd "$tmp/prefix" && find . -type f | sort)
expected=$'./bin/vk\n./share/man/man1/vk.1.gz'
[ "$installed" = "$expected" ] || fail "installed files differ: $installed"

# The installed program runs, and its help request ends with exit code 0.
status=0
usage=$("$tmp/prefix/bin/vk" /? </dev/null) || status=$?
[ "$status" -eq 0 ] || fail "installed vk /? ended with exit code $status"
grep -q "VERWENDUNG" <<<"$usage" || fail "installed vk /? shows no usage screen"
if command -v man >/dev/null; then
  man -l "$tmp/prefix/share/man/man1/vk.1.gz" 2>/dev/null | grep -q "EXIT STATUS" ||
    fail "installed manual page does not render"
fi

# The package carries the same files.
rm -f "$build"/vk_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/vk_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package"
deb=${debs[0]}
echo "package-check: contents of $deb"
dpkg-deb -c "$deb"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/vk ./usr/share/man/man1/vk.1.gz; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done

# Installing the package for real only where it cannot disturb anything:
# as root, with dpkg at hand and no vk on the machine already.
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null ||
  dpkg-query -W vk >/dev/null 2>&1 || [ -e /usr/bin/vk ]; then
  echo "package-check: dpkg install step skipped"
  exit 0
fi
# From here on a failure must not leave the package installed.
trap 'dpkg -r vk >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
dpkg -i "$deb" >/dev/null
status=0
usage=$(/usr/bin/vk /? </dev/null) || status=$?
[ "$status" -eq 0 ] && grep -q "VERWENDUNG" <<<"$usage" ||
  fail "packaged /usr/bin/vk /? failed (exit code $status)"
[ -f /usr/share/man/man1/vk.1.gz ] || fail "package installed no manual page"
dpkg -r vk >/dev/null
trap 'rm -rf "$tmp"' EXIT
for path in /usr/bin/vk /usr/share/man/man1/vk.1.gz; do
  [ ! -e "$path" ] || fail "dpkg -r left $path behind"
done
echo "package-check: install, package and removal passed"
