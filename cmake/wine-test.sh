#!/usr/bin/env bash
# Runs a Windows test program under Wine for CTest. On a loaded machine Wine ends a process
# whose Unix side is slow to exit after its last thread with SIGKILL, although the program has
# ended: a GoogleTest program's verdict then stands when its summary says every test passed
# (nothing but process exit follows the summary).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine-env.sh"
out=$(mktemp)
wine "$@" > >(tee "$out")
rc=$?
wait
if [ "$rc" = 137 ] && [ "$(grep -c '^\[  PASSED  \] ' "$out")" = 1 ] && ! grep -q '^\[  FAILED  \] ' "$out"; then
  echo "wine-test: SIGKILL after the program's summary; its verdict stands" >&2
  rc=0
fi
rm -f "$out"
exit "$rc"
