#!/usr/bin/env bash
# The include check passes a tree whose includes all point down (own
# folder, lower folders, system headers in platform/ and fs/, the standard
# library's and the compiler's intrinsics above them, a commented-out
# include), and on a planted tree lists exactly its upward and unknown
# includes and the system headers above fs/.
set -euo pipefail
check=${1:?usage: check_layers_test.sh path/to/check-layers.sh}
cd "$(dirname "$0")"
failed=0

if ! out=$(bash "$check" clean 2>&1); then
  echo "clean tree rejected:" >&2
  echo "$out" >&2
  failed=1
fi

expected='planted/app/run.cc:1: includes <sys/stat.h> (system)
planted/app/run.cc:2: includes <unistd.h> (system)
planted/cipher/key.cc:3: includes ../app/options.h (unknown)
planted/fs/store.cc:3: includes app/options.h (upward)
planted/helper.cc:1: includes platform/clock.h (unknown)
planted/ops/job.cc:3: includes <cerrno> (system)
planted/ops/job.cc:6: includes ui/screen.h (upward)'
status=0
out=$(bash "$check" planted 2>&1) || status=$?
if [ "$status" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "planted tree: exit code $status, output:" >&2
  echo "$out" >&2
  echo "expected exit code 1 and:" >&2
  echo "$expected" >&2
  failed=1
fi
exit "$failed"
