#!/usr/bin/env bash
# Builds vk (Release) and shows its main job on a sample file of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"${JOBS:-$(nproc)}" --target vk
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
vk=$PWD/build/vk
cd "$demo"
printf 'Lieber Hans,\nanbei die Zahlen für 1995.\n' > brief.txt
cp brief.txt original.txt
set +e  # vk ends a completed run with exit code 1
"$vk" v /n brief.txt
"$vk" e /n /u /pGeheimnis brief.txt
"$vk" v /n /u brief.txt
"$vk" d /n /u /pGeheimnis brief.txt
set -e
cmp brief.txt original.txt && echo "Demo: brief.txt ist wieder wie vorher."
