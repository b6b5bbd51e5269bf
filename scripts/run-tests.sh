#!/usr/bin/env bash
# Runs every test tree: native (sanitizers), cross (under Wine and Xvfb), fuzz (bounded runs).
# Ends with one summary line; stops the Wine server and the Xvfb it started.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/cmake/wine-env.sh"
export JOBS=${JOBS:-$(nproc)}

run_trees() {
  local pass=0 fail=0 out
  for tree in native win32 fuzz; do
    [ -f "$VOXRISE_BUILD/$tree/CTestTestfile.cmake" ] || continue
    echo "=== tests: $tree"
    out=$(mktemp)
    ctest --test-dir "$VOXRISE_BUILD/$tree" -j "$JOBS" --output-on-failure ${CTEST_ARGS:-} 2>&1 | tee "$out"
    p=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$out" | tail -1)
    if [ -n "$p" ]; then
      set -- $p
      pass=$((pass + $1 - $2)); fail=$((fail + $2))
    elif ! grep -q "No tests were found" "$out"; then
      fail=$((fail + 1))
    fi
    rm -f "$out"
  done
  wineserver -k 2>/dev/null
  echo
  echo "${pass} passed, ${fail} failed"
  [ "$fail" = 0 ] && [ "$pass" -gt 0 ]
}

"$here/scripts/with-display.sh" bash -c "$(declare -f run_trees); run_trees"
