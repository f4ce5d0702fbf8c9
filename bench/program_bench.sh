#!/usr/bin/env bash
# Whole-program speed of vk, each row side by side in every round with its
# yardstick and, with BASE=path/to/vk, with that build of vk as well:
#
# A 256 MiB file in /dev/shm (so the disk does not set the pace):
#   vk e          vs openssl enc -bf-cbc         (target: ratio >= 1.25)
#   vk d          vs openssl enc -d -bf-cbc      (target: ratio >= 6)
#                 and cp + rm of the same file   (target: within 1.2x)
#   vk e /x       vs openssl enc -bf-ecb         (target: ratio >= 6)
#                 and cp + rm                    (target: within 1.2x)
#   vk d, old format vs openssl enc -d -bf-ecb   (target: ratio >= 6)
#   vk d --test   vs cat of the file             (target: at most 1.0x)
#   vk d --stdout vs vk d                        (target: >= 0.8x its speed)
#   vk d --tar    vs vk d --stdout, time and peak memory (target: no more memory)
#   vk d on one processor, on two (taskset)
#   wiping with random data vs zeros             (target: ratio >= 0.5)
# A folder of 5000 files of 4 KiB:
#   on tmpfs: vk e, vk d vs ccrypt -e, -d where installed (target: no
#     slower), and vk e on one processor (target: all processors no slower)
#   on an ext4 loop image (as root, where one can be made): vk e and vk d,
#     with BASE that build beside it (target, BASE 985f0b6: BASE time / vk
#     time >= 4, the files' syncs overlapped), and ccrypt -e, -d on the
#     same set (ccrypt never syncs)
# Folders of large files on tmpfs: 8 of 128 MiB (vk e, vk d) and 200 of
#   1 MiB (vk e), with BASE beside them
# The 256 MiB file on that ext4 image, whose file lies on the disk (not
# in memory), so that syncs are real: vk d and vk e /x vs cp + fsync + rm
#   (target: vk d within 1.15x)
# and vk's peak resident memory in every mode (target: <= 8 MiB).
# The multi-processor targets hold where vk may use at least 4 processors.
# The times are medians of the rounds; a ratio is the median of the
# rounds' ratios, the two commands timed in turn (the builds' order
# alternating from round to round).
#
# Usage: bench/program_bench.sh [rounds]   (VK=path/to/vk to skip the build,
#        BASE=path/to/other/vk to run that build beside it)
set -euo pipefail

rounds=${1:-3}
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
image_dir=""
disk=""
cleanup() {
  if [[ -n "$image_dir" ]]; then umount "$image_dir" 2>/dev/null || true; fi
  rm -rf "$work" "$disk"
}
trap cleanup EXIT
# Private copies of the programs, so that no VK.INI from elsewhere applies.
cp "$VK" "$work/vk"
builds=(vk)
if [[ -n "${BASE:-}" ]]; then
  cp "$BASE" "$work/base"
  builds+=(base)
fi
cd "$work"
pw=/pGeheimnis
head -c $((256 << 20)) /dev/urandom >data.orig
size=$(stat -c %s data.orig)
cp data.orig cur.vk && ./vk e /n "$pw" cur.vk </dev/null >/dev/null 2>&1 || [[ $? -eq 1 ]]
cp data.orig old.vk && ./vk e /n /x "$pw" old.vk </dev/null >/dev/null 2>&1 || [[ $? -eq 1 ]]

# The small files, plain and encrypted, to copy from before each run.
mkdir small.plain
for i in $(seq -w 1 5000); do head -c 4096 /dev/urandom >"small.plain/f$i.dat"; done
cp -r small.plain small.vk
./vk e /n "$pw" 'small.vk/*' </dev/null >/dev/null 2>&1 || [[ $? -eq 1 ]]
have_ccrypt=0
if command -v ccrypt >/dev/null; then
  have_ccrypt=1
  cp -r small.plain small.cpt
  ccrypt -e -f -K Geheimnis small.cpt/*
fi
# Folders of large files: 8 of 128 MiB and 200 of 1 MiB, plain and (the
# 128 MiB ones) encrypted.
mkdir large.plain mid.plain
for i in 1 2 3 4 5 6 7 8; do head -c $((128 << 20)) /dev/urandom >"large.plain/f$i.dat"; done
for i in $(seq -w 1 200); do head -c $((1 << 20)) /dev/urandom >"mid.plain/f$i.dat"; done
cp -r large.plain large.vk
./vk e /n "$pw" 'large.vk/*' </dev/null >/dev/null 2>&1 || [[ $? -eq 1 ]]

# An ext4 image of its own on a loop device, where this may make one; its
# file on the disk, so that a sync writes through to it.
ext4=""
disk=$(mktemp -d "${VK_BENCH_DISK:-/var/tmp}/vkbench.XXXXXX")
if [[ $(id -u) -eq 0 ]] && command -v mkfs.ext4 >/dev/null; then
  truncate -s 1G "$disk/ext4.img"
  image_dir=$work/ext4
  mkdir "$image_dir"
  if mkfs.ext4 -q -F "$disk/ext4.img" && mount -o loop "$disk/ext4.img" "$image_dir" 2>/dev/null; then
    ext4=$image_dir
  else
    image_dir=""
    echo "no ext4 loop image here: its row is left out" >&2
  fi
fi

openssl=(openssl enc -bf-cbc -provider legacy -provider default
  -K 0123456789abcdeffedcba9876543210 -iv 0001020304050607)
openssl_ecb=(openssl enc -bf-ecb -provider legacy -provider default
  -K 0123456789abcdeffedcba9876543210)

# Runs a command; prints "microseconds peak-KiB". Output is dropped.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o rss.txt "$@" </dev/null >/dev/null 2>&1 || [[ $? -eq 1 ]]
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 rss.txt)"
}

# The first two processors this script may run on.
mapfile -t mine < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c}')
one_cpu=${mine[0]}
two_cpus=${mine[0]},${mine[1]:-${mine[0]}}
cpus=$(nproc)
workers=$((cpus <= 1 ? 0 : cpus < 10 ? cpus : 10))

declare -A times peak peaks
record() {  # name, build, "microseconds KiB"
  local name=$1 build=$2 us=${3% *} kib=${3#* }
  times[$name.$build]+="$us "
  if [[ $build != - && $kib -gt ${peak[$build]:-0} ]]; then peak[$build]=$kib; fi
  if [[ $kib -gt ${peaks[$name.$build]:-0} ]]; then peaks[$name.$build]=$kib; fi
}
fresh() { rm -rf "$2" && cp -r "$1" "$2"; }

load=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 1; i <= rounds; i++)); do
  order=("${builds[@]}")
  if ((i % 2 == 0)); then mapfile -t order < <(printf '%s\n' "${builds[@]}" | tac); fi
  for b in "${order[@]}"; do
    cp data.orig data.txt
    record e "$b" "$(measure ./"$b" e /n "$pw" data.txt)"
    record d "$b" "$(measure ./"$b" d /n "$pw" data.txt)"
    cmp -s data.orig data.txt || { echo "$b: round trip differs" >&2; exit 1; }
    cp cur.vk data.txt
    record d1 "$b" "$(measure taskset -c "$one_cpu" ./"$b" d /n "$pw" data.txt)"
    cp cur.vk data.txt
    record d2 "$b" "$(measure taskset -c "$two_cpus" ./"$b" d /n "$pw" data.txt)"
    cp data.orig data.txt
    record e_x "$b" "$(measure ./"$b" e /n /x "$pw" data.txt)"
    cp old.vk data.txt
    record d_old "$b" "$(measure ./"$b" d /n "$pw" data.txt)"
    cmp -s data.orig data.txt || { echo "$b: old-format round trip differs" >&2; exit 1; }
    record test "$b" "$(measure ./"$b" d --test /n "$pw" cur.vk)"
    if [[ $b == vk ]]; then record cat - "$(measure cat cur.vk)"; fi
    record stdout "$b" "$(measure ./"$b" d --stdout /n "$pw" cur.vk)"
    if [[ $b == vk ]]; then record tar "$b" "$(measure ./"$b" d --tar /n "$pw" cur.vk)"; fi
    cp data.orig data.txt
    record e_or9 "$b" "$(measure ./"$b" e /n /or9 "$pw" data.txt)"
    cp data.orig data.txt
    record e_o9 "$b" "$(measure ./"$b" e /n /o9 "$pw" data.txt)"
    rm -f data.txt
    fresh small.plain small
    record se "$b" "$(measure ./"$b" e /n "$pw" 'small/*')"
    fresh small.plain small
    record se1 "$b" "$(measure taskset -c "$one_cpu" ./"$b" e /n "$pw" 'small/*')"
    fresh small.vk small
    record sd "$b" "$(measure ./"$b" d /n "$pw" 'small/*')"
    cmp -s small/f0001.dat small.plain/f0001.dat || { echo "$b: small files differ" >&2; exit 1; }
    rm -rf small
    fresh large.plain large
    record le "$b" "$(measure ./"$b" e /n "$pw" 'large/*')"
    fresh large.vk large
    record ld "$b" "$(measure ./"$b" d /n "$pw" 'large/*')"
    cmp -s large/f8.dat large.plain/f8.dat || { echo "$b: large files differ" >&2; exit 1; }
    rm -rf large
    fresh mid.plain mid
    record me "$b" "$(measure ./"$b" e /n "$pw" 'mid/*')"
    [[ $(stat -c %s mid/f200.dat) -eq $(((1 << 20) + 31)) ]] ||
      { echo "$b: 1 MiB files not encrypted" >&2; exit 1; }
    rm -rf mid
    if [[ -n "$ext4" ]]; then
      fresh small.plain "$ext4/small"
      sync -f "$ext4"
      record xe "$b" "$(measure ./"$b" e /n "$pw" "$ext4/small/*")"
      [[ ! -e "$ext4/small/VK.TMP" && $(stat -c %s "$ext4/small/f0001.dat") -eq 4127 ]] ||
        { echo "small files on ext4: $b left no complete result" >&2; exit 1; }
      rm -rf "$ext4/small"
      fresh small.vk "$ext4/small"
      sync -f "$ext4"
      record xsd "$b" "$(measure ./"$b" d /n "$pw" "$ext4/small/*")"
      cmp -s "$ext4/small/f5000.dat" small.plain/f5000.dat ||
        { echo "small files on ext4: $b decrypted no complete result" >&2; exit 1; }
      rm -rf "$ext4/small"
    fi
  done
  if [[ -n "$ext4" ]]; then
    for b in "${order[@]}"; do
      cp cur.vk "$ext4/data.txt" && sync -f "$ext4"
      record xd "$b" "$(measure ./"$b" d /n "$pw" "$ext4/data.txt")"
      cmp -s data.orig "$ext4/data.txt" || { echo "$b: round trip on ext4 differs" >&2; exit 1; }
      sync -f "$ext4"
      record xe_x "$b" "$(measure ./"$b" e /n /x "$pw" "$ext4/data.txt")"
      rm -f "$ext4/data.txt"
    done
    cp cur.vk "$ext4/data.txt" && sync -f "$ext4"
    record x_cp - "$(measure sh -c "cp '$ext4/data.txt' '$ext4/data.copy' && sync '$ext4/data.copy' && rm '$ext4/data.txt'")"
    rm -f "$ext4/data.copy"
    if [[ $have_ccrypt -eq 1 ]]; then
      fresh small.plain "$ext4/small"
      sync -f "$ext4"
      record xcc_e - "$(measure sh -c "exec ccrypt -e -f -K Geheimnis '$ext4'/small/*")"
      rm -rf "$ext4/small"
      fresh small.cpt "$ext4/small"
      sync -f "$ext4"
      record xcc_d - "$(measure sh -c "exec ccrypt -d -f -K Geheimnis '$ext4'/small/*")"
      rm -rf "$ext4/small"
    fi
  fi
  # The yardsticks. vk replaces its source, so cp is paired with the rm
  # of the file it copied: the same reads, writes and freed pages.
  cp cur.vk data.txt
  record cp_rm - "$(measure sh -c 'cp data.txt data.copy && rm data.txt')"
  rm -f data.copy
  record cat2 - "$(measure sh -c 'cat cur.vk; cat cur.vk')"
  record ssl_e - "$(measure "${openssl[@]}" -in data.orig -out data.bf)"
  record ssl_d - "$(measure "${openssl[@]}" -d -in data.bf -out data.back)"
  cmp -s data.orig data.back || { echo "openssl round trip differs" >&2; exit 1; }
  rm -f data.bf data.back
  record ssl_ecb_e - "$(measure "${openssl_ecb[@]}" -in data.orig -out data.ecb)"
  record ssl_ecb_d - "$(measure "${openssl_ecb[@]}" -d -in data.ecb -out data.back)"
  rm -f data.ecb data.back
  if [[ $have_ccrypt -eq 1 ]]; then
    fresh small.plain small
    record cc_e - "$(measure sh -c 'exec ccrypt -e -f -K Geheimnis small/*')"
    fresh small.cpt small
    record cc_d - "$(measure sh -c 'exec ccrypt -d -f -K Geheimnis small/*')"
  fi
  rm -rf small
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.0f", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
m() { median "${times[$1]:-}"; }
# The median of the rounds' ratios of key $1's time to key $2's.
pm() {
  paste -d' ' <(tr ' ' '\n' <<<"${times[$1]:-}" | grep .) <(tr ' ' '\n' <<<"${times[$2]:-}" | grep .) |
    awk '{print $1 / $2}' | sort -g | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]}'
}

echo "file: $size bytes in /dev/shm; folders of 5000 x 4 KiB, 8 x 128 MiB, 200 x 1 MiB; $rounds rounds, medians"
echo "processors vk may use: $cpus; cipher workers: $workers (on one processor: 0)"
echo "load average before the rounds: $load"
# row name, key, yardstick key ("" for none), yardstick name, the ratio's
# sense (y/v: yardstick time over vk's, v/y: vk's over the yardstick's),
# target; vk's peak resident memory in the row's runs ends the line
row() {
  local name=$1 key=$2 yard=$3 yname=$4 sense=$5 target=$6 v b line
  v=$(m "$key.vk")
  line=$(printf '%-30s %8s ms %6s KiB' "$name" "$(ms "$v")" "${peaks[$key.vk]:-}")
  if [[ -n "${BASE:-}" ]]; then
    b=$(m "$key.base")
    line+=$(printf '   BASE %8s ms  BASE/vk %5s' "$(ms "$b")" "$(pm "$key.base" "$key.vk")")
  fi
  if [[ -n "$yard" && -n "${times[$yard.-]:-}" ]]; then
    local y
    y=$(m "$yard.-")
    if [[ $sense == y/v ]]; then
      line+=$(printf '   %s/vk %5s' "$yname" "$(pm "$yard.-" "$key.vk")")
    else
      line+=$(printf '   vk/%s %5s' "$yname" "$(pm "$key.vk" "$yard.-")")
    fi
    line+="  ($yname $(ms "$y") ms; target $target)"
  fi
  echo "$line"
}
row "vk e" e ssl_e openssl y/v ">= 1.25"
row "vk d" d ssl_d openssl y/v ">= 6"
row "vk d" d cp_rm cp+rm v/y "<= 1.2"
row "vk e /x" e_x ssl_ecb_e openssl y/v ">= 6"
row "vk e /x" e_x cp_rm cp+rm v/y "<= 1.2"
row "vk d, old format" d_old ssl_ecb_d openssl y/v ">= 6"
row "vk d --test" test cat cat v/y "<= 1.0"
row "vk d --stdout > /dev/null" stdout cat2 "2cat" v/y ""
row "vk d on one processor" d1 "" "" "" ""
row "vk d on two processors" d2 "" "" "" ""
row "vk e, 5000 x 4 KiB" se cc_e ccrypt y/v ">= 1"
row "vk e, 5000 x 4 KiB, one CPU" se1 "" "" "" ""
row "vk d, 5000 x 4 KiB" sd cc_d ccrypt y/v ">= 1"
row "vk e, 8 x 128 MiB" le "" "" "" ""
row "vk d, 8 x 128 MiB" ld "" "" "" ""
row "vk e, 200 x 1 MiB" me "" "" "" ""
if [[ -n "$ext4" ]]; then
  row "vk e, 5000 x 4 KiB on ext4" xe xcc_e ccrypt v/y ""
  row "vk d, 5000 x 4 KiB on ext4" xsd xcc_d ccrypt v/y ""
  row "vk d, 256 MiB on ext4" xd x_cp "cp+fsync+rm" v/y "<= 1.15"
  row "vk e /x, 256 MiB on ext4" xe_x x_cp "cp+fsync+rm" v/y ""
fi
d=$(m d.vk) so=$(m stdout.vk) se=$(m se.vk) se1=$(m se1.vk)
echo "--stdout against vk d, throughput (target >= 0.8): $(ratio "$d" "$so")"
st=$(m tar.vk)
echo "vk d --tar > /dev/null: $(ms "$st") ms; --tar against --stdout (time of --stdout / --tar): $(ratio "$so" "$st")"
echo "peak resident memory, --tar ${peaks[tar.vk]} KiB, --stdout ${peaks[stdout.vk]} KiB (target: --tar <= --stdout)"
echo "small files, one CPU time / all CPUs' time (target >= 1): $(ratio "$se1" "$se")"
zero=$(($(m e_o9.vk) - $(m e.vk))) random=$(($(m e_or9.vk) - $(m e.vk)))
echo "random/zero wiping (target >= 0.5): $(ratio "$((zero > 0 ? zero : 1))" "$((random > 0 ? random : 1))")"
for b in "${builds[@]}"; do echo "$b peak resident memory (target <= 8192 KiB): ${peak[$b]} KiB"; done
