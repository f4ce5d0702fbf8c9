#!/usr/bin/env bash
# Makes the Windows release, build-win-package/vk-<version>-win64.zip:
# vk.exe (Release, linked statically), LIESMICH.TXT (docs/windows/ with the
# program's own --help text after it) and BEISPIEL.BAT, both with CRLF
# line ends, LIESMICH.TXT in UTF-8 with a byte order mark, which every
# Windows editor shows right. Then unpacks the zip and runs its vk.exe
# --version under wine (a prefix inside the build folder unless WINEPREFIX
# is set). Needs scripts/deps.sh windows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-win-package
version=$(sed -n 's/^project(vk VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
name=vk-$version-win64
fail() {
  echo "package-windows: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVK_BUILD_TESTS=OFF -DVK_WERROR=ON >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vk
x86_64-w64-mingw32-strip -o "$build/vk-stripped.exe" "$build/vk.exe"

if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$PWD/$build/wineprefix
  [ -d "$WINEPREFIX" ] || wine wineboot --init >/dev/null 2>&1
fi
export WINEDEBUG=${WINEDEBUG:--all}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp "$build/vk-stripped.exe" "$stage/$name/vk.exe"
# The help as vk.exe writes it into a file (code page 437 under a US
# English locale), in UTF-8 like the rest of the text.
help=$(LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 wine "$build/vk.exe" --help </dev/null |
  iconv -f CP437 -t UTF-8 | tr -d '\r')
grep -q "VERWENDUNG" <<<"$help" || fail "vk.exe --help shows no usage screen"
{
  printf '\xef\xbb\xbf'
  sed "s/@VERSION@/$version/" docs/windows/LIESMICH.TXT
  printf '%s\n' "$help"
} | sed 's/$/\r/' >"$stage/$name/LIESMICH.TXT"
sed 's/$/\r/' docs/windows/BEISPIEL.BAT >"$stage/$name/BEISPIEL.BAT"
LC_ALL=C grep -q '[^ -~'$'\r\t'']' "$stage/$name/BEISPIEL.BAT" &&
  fail "BEISPIEL.BAT must be ASCII: cmd reads it in the console's code page"

rm -f "$build/$name.zip"
(cd "$stage" && TZ=UTC zip -qX -r "$OLDPWD/$build/$name.zip" "$name")

# Unpacked as a user would: the three files, and a vk.exe that starts.
check=$stage/check
mkdir "$check"
unzip -q "$build/$name.zip" -d "$check"
listed=$(cd "$check/$name" && ls | sort | tr '\n' ' ')
[ "$listed" = "BEISPIEL.BAT LIESMICH.TXT vk.exe " ] || fail "the zip holds: $listed"
said=$(wine "$check/$name/vk.exe" --version </dev/null | tr -d '\r')
[ "$said" = "vk $version" ] || fail "the unpacked vk.exe --version says: $said"
iconv -f UTF-8 -t UTF-16 "$check/$name/LIESMICH.TXT" >/dev/null || fail "LIESMICH.TXT is no UTF-8"
echo "package-windows: $build/$name.zip"
