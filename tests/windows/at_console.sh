#!/usr/bin/env bash
# Runs a Windows program under wine at a pseudo-terminal, so that it has a
# console window (wine makes one of the terminal; without one a console
# of a program's own has no screen buffer). Nothing is typed there: the
# terminal's input stays open and empty, since the end of input would
# reach the console as a key. The program's output goes to standard
# output; the exit code is the program's.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
command=$(printf '%q ' wine "$@")
status=0
script -qec "$command >$log 2>&1" /dev/null <&3 >/dev/null || status=$?
cat "$log"
exit "$status"
