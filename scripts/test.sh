#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fuzz targets briefly, then the tests
# plainly, under AddressSanitizer with UndefinedBehaviorSanitizer, and the concurrency tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
status=0

# The tests get a temporary folder of their own: the machine's stays as it was, and whatever a
# test leaves behind is named at the end and fails the run. The tests that bind the studio's UDP
# ports run in a private network namespace (scripts/private-network.sh, through CTest), so a
# studio running on this machine does not disturb them.
test_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tallowin-tests-XXXXXX")
trap 'rm -rf "${test_tmp}"' EXIT
export TMPDIR="${test_tmp}"

run_suite() {
  local dir=$1 label=$2; shift 2
  echo "=== ${label}: configure and build in ${dir}"
  cmake -S . -B "${dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  local build_args=(--build "${dir}" -j "${jobs}")
  local ctest_args=(--test-dir "${dir}" --output-on-failure -j "${jobs}")
  # ThreadSanitizer only runs the concurrency tests, so it builds only what they need.
  if [ "${label}" = "tsan" ]; then
    build_args+=(--target concurrency_tests)
    ctest_args+=(-L concurrency)
  fi
  cmake "${build_args[@]}"
  echo "=== ${label}: tests (built by ${SECONDS} s)"
  ctest "${ctest_args[@]}" || status=1
  echo "=== ${label}: done by ${SECONDS} s"
}

# The fuzz targets (a build of their own with clang): every regression input, then a few seconds
# of fuzzing per target from its seed corpus. Longer runs: scripts/fuzz.sh <seconds>.
bash scripts/fuzz.sh || status=1

# Line tables are enough for readable failure and sanitizer reports, and build in half the time
# of full debug information. The AddressSanitizer build is not optimised: it compiles in four
# fifths of the time, and its tests hardly run slower. ThreadSanitizer keeps -O1, which its
# slowest tests need.
run_suite build/test plain -DTALLOWIN_BUILD_BENCHMARKS=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
run_suite build/asan asan-ubsan -DTALLOWIN_SANITIZE=asan-ubsan \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG"
run_suite build/tsan tsan -DTALLOWIN_SANITIZE=tsan \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"

if [ -n "$(ls -A "${test_tmp}")" ]; then
  echo "=== tests left files in the temporary folder:"
  ls -A "${test_tmp}"
  status=1
fi
if [ "${status}" -ne 0 ]; then
  echo "=== some tests failed"
fi
exit "${status}"
