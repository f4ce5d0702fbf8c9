#!/usr/bin/env bash
# Whole-program speed of vk against OpenSSL's Blowfish, on a 256 MiB file
# in /dev/shm (so the disk does not set the pace):
#   vk e     vs  openssl enc -bf-cbc       (target: ratio >= 1.25)
#   vk d     vs  openssl enc -d -bf-cbc    (target: ratio >= 6)
#   vk e /x  vs  openssl enc -bf-ecb       (target: ratio >= 6)
#   vk d of the old format vs openssl enc -d -bf-ecb   (target: ratio >= 6)
#   vk d and OpenSSL both held to one processor (taskset): no cipher
#         workers; with BASE=path/to/vk also that build, side by side
#   vk d against cp of the same file
#   wiping with random data vs zeros    (target: ratio >= 0.5)
#   vk d --tar against vk d --stdout, time and peak memory (target: no more memory)
#   vk's peak resident memory           (target: <= 8 MiB)
#   5000 files of 4 KiB on an ext4 loop image (as root): vk e, and with
#         BASE also that build (target: BASE time / vk time >= 2)
# and, since vk deletes the file it replaces, the time rm takes for one of
# that size, so that the decryption can also be compared for equal work.
# The multi-processor targets hold where vk may use at least 4 processors.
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
if [[ -n "${BASE:-}" ]]; then cp "$BASE" "$work/base"; fi
cd "$work"
head -c $((256 << 20)) /dev/urandom >data.orig
size=$(stat -c %s data.orig)

openssl=(openssl enc -bf-cbc -provider legacy -provider default
  -K 0123456789abcdeffedcba9876543210 -iv 0001020304050607)
openssl_ecb=(openssl enc -bf-ecb -provider legacy -provider default
  -K 0123456789abcdeffedcba9876543210)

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
# The processors vk may use, and the cipher workers it starts for its ten
# work buffers: one per processor, at most ten, none on one processor.
cpus=$(nproc)
workers=$((cpus <= 1 ? 0 : cpus < 10 ? cpus : 10))

declare -A times peaks
peak=0
record() {  # name, "microseconds KiB"
  local name=$1 us=${2% *} kib=${2#* }
  times[$name]+="$us "
  if [[ $name == vk* && $kib -gt $peak ]]; then peak=$kib; fi
  if [[ $kib -gt ${peaks[$name]:-0} ]]; then peaks[$name]=$kib; fi
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 1; i <= rounds; i++)); do
  cp data.orig data.txt
  record vk_e "$(measure ./vk e /n /pGeheimnis data.txt)"
  cp data.txt data.vk
  record vk_d "$(measure ./vk d /n /pGeheimnis data.txt)"
  cmp -s data.orig data.txt || { echo "round trip differs" >&2; exit 1; }
  cp data.vk data.txt
  record vk_d1 "$(measure taskset -c "$one_cpu" ./vk d /n /pGeheimnis data.txt)"
  cmp -s data.orig data.txt || { echo "round trip on one processor differs" >&2; exit 1; }
  if [[ -n "${BASE:-}" ]]; then
    cp data.vk data.txt
    record base_d1 "$(measure taskset -c "$one_cpu" ./base d /n /pGeheimnis data.txt)"
    cmp -s data.orig data.txt || { echo "base round trip differs" >&2; exit 1; }
  fi
  rm -f data.vk
  cp data.orig data.txt
  record vk_e_x "$(measure ./vk e /n /x /pGeheimnis data.txt)"
  cp data.txt data.vk
  record vk_d_old "$(measure ./vk d /n /pGeheimnis data.txt)"
  cmp -s data.orig data.txt || { echo "old-format round trip differs" >&2; exit 1; }
  rm -f data.vk
  record cp "$(measure cp data.txt data.copy)"
  rm -f data.copy
  record ssl_e "$(measure "${openssl[@]}" -in data.orig -out data.bf)"
  record ssl_d "$(measure "${openssl[@]}" -d -in data.bf -out data.back)"
  cmp -s data.orig data.back || { echo "openssl round trip differs" >&2; exit 1; }
  rm -f data.back
  record ssl_d1 "$(measure taskset -c "$one_cpu" "${openssl[@]}" -d -in data.bf -out data.back)"
  rm -f data.back
  record ssl_ecb_e "$(measure "${openssl_ecb[@]}" -in data.orig -out data.ecb)"
  record ssl_ecb_d "$(measure "${openssl_ecb[@]}" -d -in data.ecb -out data.back)"
  cmp -s data.orig data.back || { echo "openssl ECB round trip differs" >&2; exit 1; }
  rm -f data.ecb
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
  record vk_tar "$(measure ./vk d --tar /n /pGeheimnis data.txt)"
  rm -f data.txt
  # --- end of reading without writing ---
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mib_s() { awk -v b="$1" -v us="$2" 'BEGIN {printf "%.0f", b / 1048576 / (us / 1e6)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

e=$(median "${times[vk_e]}") d=$(median "${times[vk_d]}") d1=$(median "${times[vk_d1]}")
ex=$(median "${times[vk_e_x]}") dold=$(median "${times[vk_d_old]}") cp_us=$(median "${times[cp]}")
se=$(median "${times[ssl_e]}") sd=$(median "${times[ssl_d]}") sd1=$(median "${times[ssl_d1]}")
sxe=$(median "${times[ssl_ecb_e]}") sxd=$(median "${times[ssl_ecb_d]}")
o9=$(median "${times[vk_e_o9]}") or9=$(median "${times[vk_e_or9]}")
rm_us=$(median "${times[rm]}")
zero_us=$((o9 > e ? o9 - e : 1)) random_us=$((or9 > e ? or9 - e : 1))

echo "file: $size bytes in /dev/shm, $rounds rounds, medians"
echo "processors vk may use: $cpus; cipher workers: $workers (on one processor: 0)"
echo "load average before the rounds: $load"
printf '%-28s %8s ms %6s MiB/s\n' "vk e" $((e / 1000)) "$(mib_s "$size" "$e")"
printf '%-28s %8s ms %6s MiB/s\n' "openssl enc -bf-cbc" $((se / 1000)) "$(mib_s "$size" "$se")"
printf '%-28s %8s ms %6s MiB/s\n' "vk d" $((d / 1000)) "$(mib_s "$size" "$d")"
printf '%-28s %8s ms %6s MiB/s\n' "vk d on one processor" $((d1 / 1000)) "$(mib_s "$size" "$d1")"
printf '%-28s %8s ms %6s MiB/s\n' "openssl enc -d -bf-cbc" $((sd / 1000)) "$(mib_s "$size" "$sd")"
printf '%-28s %8s ms %6s MiB/s\n' "openssl -d on one processor" $((sd1 / 1000)) "$(mib_s "$size" "$sd1")"
if [[ -n "${BASE:-}" ]]; then
  b1=$(median "${times[base_d1]}")
  printf '%-28s %8s ms %6s MiB/s\n' "BASE d on one processor" $((b1 / 1000)) "$(mib_s "$size" "$b1")"
fi
printf '%-28s %8s ms %6s MiB/s\n' "vk e /x" $((ex / 1000)) "$(mib_s "$size" "$ex")"
printf '%-28s %8s ms %6s MiB/s\n' "openssl enc -bf-ecb" $((sxe / 1000)) "$(mib_s "$size" "$sxe")"
printf '%-28s %8s ms %6s MiB/s\n' "vk d, old format" $((dold / 1000)) "$(mib_s "$size" "$dold")"
printf '%-28s %8s ms %6s MiB/s\n' "openssl enc -d -bf-ecb" $((sxd / 1000)) "$(mib_s "$size" "$sxd")"
printf '%-28s %8s ms %6s MiB/s\n' "cp" $((cp_us / 1000)) "$(mib_s "$size" "$cp_us")"
printf '%-28s %8s ms\n' "rm of the encrypted file" $((rm_us / 1000))
printf '%-28s %8s ms %6s MiB/s\n' "wiping, zeros (9 passes)" $((zero_us / 1000)) \
  "$(mib_s $((9 * size)) "$zero_us")"
printf '%-28s %8s ms %6s MiB/s\n' "wiping, random (9 passes)" $((random_us / 1000)) \
  "$(mib_s $((9 * size)) "$random_us")"
echo "encrypt ratio (target >= 1.25):   $(ratio "$se" "$e")"
echo "decrypt ratio (target >= 6):      $(ratio "$sd" "$d")"
echo "decrypt ratio, openssl also deleting its input: $(ratio $((sd + rm_us)) "$d")"
echo "/x encrypt ratio (target >= 6):   $(ratio "$sxe" "$ex")"
echo "old-format decrypt ratio (target >= 6): $(ratio "$sxd" "$dold")"
echo "decrypt ratio, both on one processor (target >= 2.5): $(ratio "$sd1" "$d1")"
if [[ -n "${BASE:-}" ]]; then
  echo "one processor, BASE time / vk time (target >= 1): $(ratio "$b1" "$d1")"
fi
echo "vk d against cp (cp time / vk time): $(ratio "$cp_us" "$d")"
echo "random/zero wiping (target >= 0.5): $(ratio "$zero_us" "$random_us")"
# --- reading without writing: vk d --stdout f > /dev/null ---
so=$(median "${times[vk_stdout]}")
printf '%-28s %8s ms %6s MiB/s\n' "vk d --stdout > /dev/null" $((so / 1000)) "$(mib_s "$size" "$so")"
echo "--stdout against vk d (target >= 0.45): $(ratio "$d" "$so")"
echo "--stdout against openssl enc -d (target > 2): $(ratio "$sd" "$so")"
st=$(median "${times[vk_tar]}")
printf '%-28s %8s ms %6s MiB/s\n' "vk d --tar > /dev/null" $((st / 1000)) "$(mib_s "$size" "$st")"
echo "--tar against --stdout (time of --stdout / --tar): $(ratio "$so" "$st")"
echo "peak resident memory, --tar ${peaks[vk_tar]} KiB, --stdout ${peaks[vk_stdout]} KiB (target: --tar <= --stdout)"
# --- end of reading without writing ---
echo "vk peak resident memory (target <= 8192 KiB): $peak KiB"
# --- small files on an ext4 image: one sync per file ---
# An image of its own, so that the disk's cache and journal are vk's alone;
# every run starts from the same 5000 plain files, flushed first.
if [[ $(id -u) -eq 0 ]] && command -v mkfs.ext4 >/dev/null; then
  small=$(mktemp -d /tmp/vksmall.XXXXXX)
  trap 'umount "$small/mnt" 2>/dev/null; rm -rf "$small" "$work"' EXIT
  truncate -s 256M "$small/ext4.img"
  mkdir "$small/mnt" "$small/plain"
  if mkfs.ext4 -q -F "$small/ext4.img" && mount -o loop "$small/ext4.img" "$small/mnt"; then
    for i in $(seq -w 1 5000); do head -c 4096 /dev/urandom >"$small/plain/f$i.dat"; done
    builds=(vk)
    if [[ -n "${BASE:-}" ]]; then builds+=(base); fi
    for ((i = 1; i <= rounds; i++)); do
      for b in "${builds[@]}"; do
        rm -rf "$small/mnt/d" && cp -r "$small/plain" "$small/mnt/d" && sync -f "$small/mnt"
        record "small_$b" "$(measure "./$b" e /n /pGeheimnis "$small/mnt/d/*")"
        [[ ! -e "$small/mnt/d/VK.TMP" && $(stat -c %s "$small/mnt/d/f0001.dat") -eq 4127 ]] ||
          { echo "small files: $b left no complete result" >&2; exit 1; }
      done
    done
    sv=$(median "${times[small_vk]}")
    printf '%-28s %8s ms\n' "5000 x 4 KiB on ext4, vk e" $((sv / 1000))
    if [[ -n "${BASE:-}" ]]; then
      sb=$(median "${times[small_base]}")
      printf '%-28s %8s ms\n' "5000 x 4 KiB on ext4, BASE" $((sb / 1000))
      echo "small files on ext4, BASE time / vk time (target >= 2): $(ratio "$sb" "$sv")"
    fi
  else
    echo "no ext4 loop image here: the small-file row is left out" >&2
  fi
fi
# --- end of small files on an ext4 image ---
