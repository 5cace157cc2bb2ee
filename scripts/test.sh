#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: plainly, under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the concurrency tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
status=0

run_suite() {
  local dir=$1 label=$2; shift 2
  echo "=== ${label}: configure and build in ${dir}"
  cmake -S . -B "${dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "${dir}" -j "${jobs}"
  echo "=== ${label}: tests"
  local ctest_args=(--test-dir "${dir}" --output-on-failure -j "${jobs}")
  if [ "${label}" = "tsan" ]; then ctest_args+=(-L concurrency); fi
  ctest "${ctest_args[@]}" || status=1
}

run_suite build/test plain -DTALLOWIN_BUILD_BENCHMARKS=ON
run_suite build/asan asan-ubsan -DTALLOWIN_SANITIZE=asan-ubsan
run_suite build/tsan tsan -DTALLOWIN_SANITIZE=tsan

if [ "${status}" -ne 0 ]; then
  echo "=== some tests failed"
fi
exit "${status}"
