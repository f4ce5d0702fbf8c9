#!/usr/bin/env bash
# Whole-program speed of vk against OpenSSL's Blowfish in CBC mode, on a
# 256 MiB file in /dev/shm (so the disk does not set the pace):
#   vk e  vs  openssl enc -bf-cbc       (target: ratio >= 1)
#   vk d  vs  openssl enc -d -bf-cbc    (target: ratio >= 3)
#   vk d  held to one processor (taskset), which keeps its cipher on one
#         thread: the gain of the second one
#   wiping with random data vs zeros    (target: ratio >= 0.5)
#   vk's peak resident memory           (target: <= 8 MiB)
# and, since vk deletes the file it replaces, the time rm takes for one of
# that size, so that the decryption can also be compared for equal work.
# Each round runs every command once, side by side; the figures are medians.
#
# Usage: bench/program_bench.sh [rounds]   (VK=path/to/vk to skip the build)
set -euo pipefail

rounds=${1:-5}
repo=$(cd "$(dirname "$0")/.." && pwd)

if [[ ! -x /usr/bin/time ]]; then
  apt-get update -qq && apt-get install -y -qq time >/dev/null
fi
if [[ -z "${VK:-}" ]]; then
  log=$(mktemp)
  { cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_TESTS=OFF &&
    cmake --build "$repo/build-bench" -j"$(nproc)" --target vk; } >"$log" 2>&1 ||
    { cat "$log"; rm -f "$log"; exit 1; }
  rm -f "$log"
  VK="$repo/build-bench/vk"
fi

work=$(mktemp -d /dev/shm/vkbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A private copy of the program, so that no VK.INI from elsewhere applies.
cp "$VK" "$work/vk"
cd "$work"
head -c $((256 << 20)) /dev/urandom >data.orig
size=$(stat -c %s data.orig)

openssl=(openssl enc -bf-cbc -provider legacy -provider default
  -K 0123456789abcdeffedcba9876543210 -iv 0001020304050607)

# Runs a command; prints "seconds peak-KiB". Output is dropped.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o rss.txt "$@" </dev/null >/dev/null 2>&1 || [[ $? -eq 1 ]]
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 rss.txt)"
}

# The first processor this script may run on.
one_cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')

declare -A times
peak=0
record() {  # name, "microseconds KiB"
  local name=$1 us=${2% *} kib=${2#* }
  times[$name]+="$us "
  if [[ $name == vk* && $kib -gt $peak ]]; then peak=$kib; fi
}

for ((i = 1; i <= rounds; i++)); do
  cp data.orig data.txt
  record vk_e "$(measure ./vk e /n /pGeheimnis data.txt)"
  cp data.txt data.vk
  record vk_d "$(measure ./vk d /n /pGeheimnis data.txt)"
  cmp -s data.orig data.txt || { echo "round trip differs" >&2; exit 1; }
  mv data.vk data.txt
  record vk_d1 "$(measure taskset -c "$one_cpu" ./vk d /n /pGeheimnis data.txt)"
  cmp -s data.orig data.txt || { echo "round trip on one processor differs" >&2; exit 1; }
  record ssl_e "$(measure "${openssl[@]}" -in data.orig -out data.bf)"
  record ssl_d "$(measure "${openssl[@]}" -d -in data.bf -out data.back)"
  cmp -s data.orig data.back || { echo "openssl round trip differs" >&2; exit 1; }
  # vk replaces its source, so its runs include freeing the source's pages;
  # OpenSSL keeps its input. The cost of that delete, for comparison:
  record rm "$(measure rm data.bf)"
  rm -f data.back
  # Wiping: nine passes over the source after encrypting it, minus the
  # encryption alone (vk_e above).
  cp data.orig data.txt
  record vk_e_o9 "$(measure ./vk e /n /o9 /pGeheimnis data.txt)"
  rm -f data.txt
  cp data.orig data.txt
  record vk_e_or9 "$(measure ./vk e /n /or9 /pGeheimnis data.txt)"
  rm -f data.txt
  # --- reading without writing: vk d --stdout (check, then decrypt again) ---
  cp data.orig data.txt
  ./vk e /n /pGeheimnis data.txt </dev/null >/dev/null 2>&1 || [[ $? -eq 1 ]]
  record vk_stdout "$(measure ./vk d --stdout /n /pGeheimnis data.txt)"
  rm -f data.txt
  # --- end of reading without writing ---
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mib_s() { awk -v b="$1" -v us="$2" 'BEGIN {printf "%.0f", b / 1048576 / (us / 1e6)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

e=$(median "${times[vk_e]}") d=$(median "${times[vk_d]}") d1=$(median "${times[vk_d1]}")
se=$(median "${times[ssl_e]}") sd=$(median "${times[ssl_d]}")
o9=$(median "${times[vk_e_o9]}") or9=$(median "${times[vk_e_or9]}")
rm_us=$(median "${times[rm]}")
zero_us=$((o9 > e ? o9 - e : 1)) random_us=$((or9 > e ? or9 - e : 1))

echo "file: $size bytes in /dev/shm, $rounds rounds, medians"
printf '%-28s %8s ms %6s MiB/s\n' "vk e" $((e / 1000)) "$(mib_s "$size" "$e")"
printf '%-28s %8s ms %6s MiB/s\n' "openssl enc -bf-cbc" $((se / 1000)) "$(mib_s "$size" "$se")"
printf '%-28s %8s ms %6s MiB/s\n' "vk d" $((d / 1000)) "$(mib_s "$size" "$d")"
printf '%-28s %8s ms %6s MiB/s\n' "vk d on one processor" $((d1 / 1000)) "$(mib_s "$size" "$d1")"
printf '%-28s %8s ms %6s MiB/s\n' "openssl enc -d -bf-cbc" $((sd / 1000)) "$(mib_s "$size" "$sd")"
printf '%-28s %8s ms\n' "rm of the encrypted file" $((rm_us / 1000))
printf '%-28s %8s ms %6s MiB/s\n' "wiping, zeros (9 passes)" $((zero_us / 1000)) \
  "$(mib_s $((9 * size)) "$zero_us")"
printf '%-28s %8s ms %6s MiB/s\n' "wiping, random (9 passes)" $((random_us / 1000)) \
  "$(mib_s $((9 * size)) "$random_us")"
echo "encrypt ratio (target >= 1):      $(ratio "$se" "$e")"
echo "decrypt ratio (target >= 3):      $(ratio "$sd" "$d")"
echo "decrypt ratio, openssl also deleting its input: $(ratio $((sd + rm_us)) "$d")"
echo "decrypt ratio, vk on one processor: $(ratio "$sd" "$d1")"
echo "random/zero wiping (target >= 0.5): $(ratio "$zero_us" "$random_us")"
# --- reading without writing: vk d --stdout f > /dev/null ---
so=$(median "${times[vk_stdout]}")
printf '%-28s %8s ms %6s MiB/s\n' "vk d --stdout > /dev/null" $((so / 1000)) "$(mib_s "$size" "$so")"
echo "--stdout against vk d (target >= 0.45): $(ratio "$d" "$so")"
echo "--stdout against openssl enc -d (target > 2): $(ratio "$sd" "$so")"
# --- end of reading without writing ---
echo "vk peak resident memory (target <= 8192 KiB): $peak KiB"
