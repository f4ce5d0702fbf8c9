#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each, all at once, for
# FUZZ_SECONDS (30) from a copy of its seed corpus in fuzz/corpus, so that
# nothing new is written into the repository. Fails on any crash, hang or
# broken property; the input that caused it is kept under build-fuzz/run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
targets=(command_line_fuzz command_text_fuzz header_fuzz cp437_fuzz key_decoder_fuzz)
scripts/deps.sh fuzz

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug \
  -DVK_BUILD_TESTS=OFF -DVK_BUILD_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"${JOBS:-$(nproc)}" --target "${targets[@]}"

run=build-fuzz/run
rm -rf "$run"
# The decryption target writes and flushes a file per input: a memory
# file system keeps the flushes cheap where there is one.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base=$PWD/$run
mkdir -p "$run"
scratch=$(mktemp -d "$scratch_base/vkfuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$run/$t"
  cp -r "fuzz/corpus/$t" "$run/$t/corpus"
  TMPDIR=$scratch build-fuzz/fuzz/"$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$run/$t/" "$run/$t/corpus" >"$run/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz: $t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$run/$t/log")"
  else
    failed=1
    echo "fuzz: $t FAILED; log and input in $run/$t:" >&2
    tail -n 40 "$run/$t/log" >&2
  fi
done
exit "$failed"
