#!/usr/bin/env bash
# vk.exe as a user runs it under wine: --version and redirected output in
# the code page the test sets (wine takes the OEM code page from the
# locale: 850 for German, 437 for US English), ERRORLEVEL in a batch file
# run by cmd, a folder encrypted in place and decrypted into another by a
# batch job, and Ctrl-C at the password prompt of a console window.
# Usage: vk_exe_test.sh path/to/vk.exe
set -euo pipefail
vk=$1
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
hex() { od -An -tx1 -v "$1" | tr -s ' \n' ' '; }

# --version, redirected: one line, CRLF as Windows tools write it.
wine "$vk" --version >version.txt
[ "$(hex version.txt)" = "$(printf 'vk 5.81.012\r\n' | od -An -tx1 -v | tr -s ' \n' ' ')" ] ||
  fail "--version wrote: $(hex version.txt)"

# The usage screen into a file, in the code page the locale gives.
for case in "de_DE.UTF-8 c9" "en_US.UTF-8 d5"; do
  read -r locale first <<<"$case"
  LANG=$locale LC_ALL=$locale wine "$vk" >usage.txt || fail "vk.exe without arguments ended with $?"
  title=$(sed -n 2p usage.txt | od -An -tx1 -N1 | tr -d ' ')
  [ "$title" = "$first" ] || fail "$locale: the title box begins with byte $title, not $first"
  grep -q $'Dateiverschl\x81sseler f\x81r DOS' usage.txt || fail "$locale: ü is not byte 81"
  if grep -q $'\x1b' usage.txt; then fail "$locale: escape sequences in a file"; fi
  [ "$(grep -c $'\r$' usage.txt)" = "$(wc -l <usage.txt)" ] || fail "$locale: a line without CRLF"
done

# A piped password of one line: its end is the end of input, never a
# failed read, so encrypting asks for the missing confirmation.
echo hallo >x.txt
printf 'geheimnis\n' | wine "$vk" e /n x.txt >piped.txt 2>/dev/null || true
grep -q $'Best\x84tigung fehlt' piped.txt || fail "one piped line: $(tr -d '\r' <piped.txt | tail -1)"

# ERRORLEVEL as old batch files read it: a refused line is 0 by the DOS
# convention, 2 with --unix-exit.
cat >JOB.BAT <<'BAT'
@echo off
"%VK%" x <NUL >NUL
IF ERRORLEVEL 1 echo dos:refused-is-1
IF NOT ERRORLEVEL 1 echo dos:refused-is-0
"%VK%" --unix-exit x <NUL >NUL
IF ERRORLEVEL 3 echo unix:above-2
IF ERRORLEVEL 2 IF NOT ERRORLEVEL 3 echo unix:refused-is-2
"%VK%" --version >NUL
IF NOT ERRORLEVEL 1 echo version:0
BAT
sed -i 's/$/\r/' JOB.BAT
VK=$(winepath -w "$vk") wine cmd /c JOB.BAT >job.txt 2>&1 || true
for line in dos:refused-is-0 unix:refused-is-2 version:0; do
  grep -q "$line" job.txt || fail "JOB.BAT did not say $line: $(tr -d '\r' <job.txt)"
done

# At a console window (wine's console of a pseudo-terminal): commands
# run as a person types them, the screen recorded in screen.txt.
keys_open() {
  rm -f keys screen.txt
  mkfifo keys
  exec 3<>keys
  script -qefc "$1; echo \"rc=\$?\"" screen.txt <&3 >/dev/null &
  runner=$!
}
wait_for() {
  for _ in $(seq 100); do
    grep -q "$1" screen.txt 2>/dev/null && return 0
    sleep 0.2
  done
  fail "never on the screen: $1: $(tr -d '\033' <screen.txt)"
}
keys_close() {
  for _ in $(seq 100); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$runner" 2>/dev/null; then
    kill "$runner"
    fail "vk.exe did not end: $(tr -d '\033' <screen.txt)"
  fi
  wait "$runner" || true
  exec 3>&-
}
exe=$(printf %q "$vk")

# Output into a file from a console window: the code page chcp set for
# the console (UTF-8, then 850), never the console's own changed by vk.
printf '@echo off\r\nchcp 65001 >NUL\r\n"%%VK%%" >utf8.txt\r\nchcp 850 >NUL\r\n"%%VK%%" >cp850.txt\r\nchcp\r\n' \
  >CP.BAT
keys_open "VK=$(printf %q "$(winepath -w "$vk")") wine cmd /c CP.BAT"
keys_close
[ "$(sed -n 2p utf8.txt | head -c3 | od -An -tx1 | tr -d ' ')" = e29592 ] ||
  fail "chcp 65001: the title box is not ╒ in UTF-8: $(sed -n 2p utf8.txt | od -An -tx1 | head -1)"
[ "$(sed -n 2p cp850.txt | head -c1 | od -An -tx1 | tr -d ' ')" = c9 ] ||
  fail "chcp 850: the title box does not begin with ╔ (c9)"
grep -q "850" screen.txt || fail "vk.exe changed the console's code page: $(grep -a -i page screen.txt)"

# Ctrl-C at the password prompt: the run ends as a break, 130 under --unix-exit.
keys_open "wine $exe e /n x.txt --unix-exit"
wait_for "Passwort"
printf 'geh\003' >&3
keys_close
grep -q "BENUTZERABBRUCH" screen.txt || fail "no BENUTZERABBRUCH after Ctrl-C: $(tr -d '\033' <screen.txt)"
grep -q "rc=130" screen.txt || fail "Ctrl-C did not end with 130: $(grep -a rc= screen.txt)"
grep -q "geh" screen.txt && fail "the typed password was echoed"

# Output into a file, keys from the console: the prompt shows on the
# console window, the file gets the lines without the password field.
keys_open "wine $exe e /n x.txt --unix-exit >out.txt"
wait_for "Passwort"
printf 'geh\003' >&3
keys_close
grep -q "BENUTZERABBRUCH" out.txt || fail "the file lacks the break: $(tr -d '\r' <out.txt)"
grep -q "^Passwort (4..56) >"$'\r'"\$" out.txt || fail "the prompt's line in the file: $(grep -a Passwort out.txt)"
grep -q "geh\|\*\*\*" out.txt && fail "the password field went into the file"
if grep -q $'\x1b' out.txt; then fail "escape sequences in the file"; fi

# A batch job on a folder, as in 1995: *.* encrypted in place (names the
# DOS devices keep among them), ERRORLEVEL 1 after the completed run, then
# decrypted with /d into another folder; compared with cmp (wine's fc
# always says equal).
mkdir -p DATEN SICHER
head -c 65024 /dev/urandom >DATEN/BRIEF.TXT
head -c 3000000 /dev/urandom >DATEN/bild.bmp
printf 'kein Gerät' >DATEN/NUL.txt
printf 'auch keins' >DATEN/CON.txt
: >DATEN/leer.dat
cp -r DATEN ORIGINAL
cat >FOLDER.BAT <<'BAT'
@echo off
cd DATEN
"%VK%" e /n /pGeheimnis *.* >NUL
IF ERRORLEVEL 1 echo encrypted:1
"%VK%" d /n /pGeheimnis /d..\SICHER\ *.* >NUL
IF ERRORLEVEL 1 echo decrypted:1
BAT
sed -i 's/$/\r/' FOLDER.BAT
VK=$(winepath -w "$vk") wine cmd /c FOLDER.BAT </dev/null >folder.txt 2>&1 || true
for line in encrypted:1 decrypted:1; do
  grep -q "$line" folder.txt || fail "FOLDER.BAT did not say $line: $(tr -d '\r' <folder.txt)"
done
for name in BRIEF.TXT bild.bmp NUL.txt CON.txt leer.dat; do
  cmp -s "ORIGINAL/$name" "DATEN/$name" && fail "DATEN/$name was not encrypted in place"
  cmp -s "ORIGINAL/$name" "SICHER/$name" || fail "SICHER/$name differs from its plaintext"
done
[ "$(ls DATEN | tr '\n' ' ')" = "BRIEF.TXT CON.txt NUL.txt bild.bmp leer.dat " ] ||
  fail "DATEN holds: $(ls DATEN | tr '\n' ' ')"

# Patterns as cmd's users type them: a backslash before the name, a
# drive's working directory (Z: is / under wine), either case; names shown as the folder
# spells them (a plain name typed in capitals too).
mkdir -p FALL
printf 'x' >FALL/brief.txt
printf 'y' >FALL/Notiz.Txt
printf 'z' >FALL/bild.bmp
printf '@echo off\r\n"%%VK%%" v /n FALL\\*.TXT\r\n"%%VK%%" v /n Z:FALL\\BRIEF.TXT\r\n' >CASE.BAT
(cd FALL && wine "$vk" v /n 'Z:*.TXT' >../drive.txt 2>&1) || true
VK=$(winepath -w "$vk") wine cmd /c CASE.BAT </dev/null >case.txt 2>&1 || true
shown() { LC_ALL=C grep -c "pr.fe    $1 " "$2" || true; }
[ "$(shown brief.txt case.txt)" = 2 ] || fail "FALL\\*.TXT and Z:FALL\\BRIEF.TXT: $(tr -d '\r' <case.txt)"
[ "$(shown Notiz.Txt case.txt)" = 1 ] || fail "FALL\\*.TXT did not find Notiz.Txt"
[ "$(shown BRIEF.TXT case.txt)" = 0 ] || fail "a name shown as typed, not as the folder spells it"
grep -q 'bild' case.txt && fail "FALL\\*.TXT found bild.bmp"
[ "$(shown brief.txt drive.txt)$(shown Notiz.Txt drive.txt)" = 11 ] ||
  fail "Z:*.TXT: $(tr -d '\r' <drive.txt)"
wine "$vk" v /n 'FALL\' >folder-note.txt 2>&1 || true
grep -qF "z. B. 'FALL\\*' angeben" folder-note.txt || fail "FALL\\: $(tr -d '\r' <folder-note.txt)"

# VK.INI beside vk.exe where the folder's access list lets the caller add
# a file (wine builds that list from the folder's mode), else in
# %APPDATA%\vk, which is then the one read; APPDATA is this test's own.
mkdir -p PROG OFFEN APP
cp "$vk" PROG/vk.exe
cp "$vk" OFFEN/vk.exe
chmod 555 PROG
printf '@echo off\r\nset APPDATA=%%CD%%\\APP\r\nOFFEN\\vk.exe --settings\r\nPROG\\vk.exe v /y /u /n x.txt >NUL\r\nPROG\\vk.exe --settings\r\n' >INI.BAT
wine cmd /c INI.BAT </dev/null >ini.txt 2>&1 || true
tr -d '\r' <ini.txt >ini-lf.txt
grep -q 'sichert nach: .*\\OFFEN\\VK.INI$' ini-lf.txt || fail "a folder vk may write: $(cat ini-lf.txt)"
grep -q 'Einstellungsdatei: .*\\APP\\vk\\VK.INI$' ini-lf.txt ||
  fail "a folder vk may not write: $(cat ini-lf.txt)"
[ -f APP/vk/VK.INI ] && [ ! -e PROG/VK.INI ] || fail "/y saved beside a folder vk may not write"
chmod 755 PROG

[ "$failures" = 0 ] && echo "vk.exe: all checks passed"
exit "$failures"
