#!/usr/bin/env bash
# Makes docs/screenshot.png and docs/screenshot-light.png: a real batch run
# of vk in an 80x25 xterm on a black and on a white background, caught
# while the progress bar of its largest file is growing.
# Needs: xvfb xterm x11-apps imagemagick fonts-dejavu-core (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
vk=${VK:-$PWD/build/vk}
docs=$PWD/docs
work=$(mktemp -d /dev/shm/vk-shot-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
head -c 3000000 /dev/urandom > bilder.zip
Xvfb :77 -screen 0 800x500x24 >/dev/null 2>&1 &
# The server is up once its socket is there.
for _ in $(seq 100); do
  [ -S /tmp/.X11-unix/X77 ] && break
  sleep 0.1
done
[ -S /tmp/.X11-unix/X77 ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }

# One run in a fresh copy of the files, on background $1 with text $2, into $3.
shoot() {
  rm -rf run && mkdir run && cd run
  printf 'Lieber Hans,\nanbei die Zahlen für 1995.\n' > brief.txt
  cp ../bilder.zip .
  head -c 1500000000 /dev/zero > video.mp4
  DISPLAY=:77 xterm -T vk -geometry 80x25+0+0 -fa 'DejaVu Sans Mono' -fs 10 -bg "$1" -fg "$2" \
    -e bash -c "'$vk' e /l /n /u /pGeheimnis '*.*'; sleep 60" &
  local term=$!
  sleep "${SHOT_DELAY:-3}"
  DISPLAY=:77 xwd -name vk -silent | convert xwd:- "$3"
  kill "$term"
  wait "$term" 2>/dev/null || true
  cd ..
  echo "wrote $3"
}

shoot black '#c0c0c0' "$docs/screenshot.png"
shoot white black "$docs/screenshot-light.png"
