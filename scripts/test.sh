#!/usr/bin/env bash
# Builds vk with its tests and runs every test: the suite in a Release
# build (build/), and again in a Debug build with crash points
# (build-crash/), where the crash proofs run that a Release build cannot
# hold. With CI=true, warnings are errors: CI pins its compiler, while a
# newer compiler elsewhere may warn anew and must not stop a user's build.
# The tests are switched on whatever a folder's cache holds, and a run
# that finds none fails: a folder once configured without them must not
# pass as a green run of nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=${JOBS:-$(nproc)}
werror=OFF
[ "${CI:-}" = true ] && werror=ON

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_TESTS=ON -DVK_WERROR="$werror" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --no-tests=error

cmake -S . -B build-crash -DCMAKE_BUILD_TYPE=Debug -DVK_CRASH_POINTS=ON -DVK_BUILD_TESTS=ON \
  -DVK_WERROR="$werror" >/dev/null
cmake --build build-crash -j"$jobs"
ctest --test-dir build-crash -j"$jobs" --output-on-failure --no-tests=error
