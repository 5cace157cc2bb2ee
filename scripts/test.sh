#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fuzz targets briefly, the tests under
# AddressSanitizer with UndefinedBehaviorSanitizer and plainly, and the concurrency tests under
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

# In the test command a window must be there: a test that cannot open one fails, not skips.
export TALLOWIN_REQUIRE_DISPLAY=1

build_suite() {
  local dir=$1 label=$2 target=$3; shift 3
  echo "=== ${label}: configure and build in ${dir}"
  cmake -S . -B "${dir}" "$@" >/dev/null
  cmake --build "${dir}" -j "${jobs}" --target "${target}"
}

run_tests() {
  local dir=$1 label=$2; shift 2
  echo "=== ${label}: tests (built by ${SECONDS} s)"
  ctest --test-dir "${dir}" --output-on-failure -j "${jobs}" "$@" || status=1
  echo "=== ${label}: done by ${SECONDS} s"
}

# Nearly all of the run is compile time. One clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer serves both the fuzz targets (every regression input, then a few
# seconds of fuzzing per target from its seed corpus, several targets at a time; longer runs:
# scripts/fuzz.sh <seconds>) and the sanitizer run of every test. The tests' own code is built
# unoptimised there (cmake/asan-fuzz.cmake).
build_suite build/asan-fuzz asan-ubsan all -C cmake/asan-fuzz.cmake
FUZZ_PARALLEL="${jobs}" bash scripts/fuzz.sh || status=1
run_tests build/asan-fuzz asan-ubsan

# Line tables are enough for readable failure and sanitizer reports, and build in half the time
# of full debug information. The plain build is the one that gcc compiles (the sanitizer builds
# are clang's), so gcc's warnings are seen there.
build_suite build/test plain all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWIN_BUILD_BENCHMARKS=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
run_tests build/test plain

# ThreadSanitizer runs only the concurrency tests, so it builds only what they need. It keeps -O1,
# which its slowest tests need, and uses clang, which builds it in a tenth less time than gcc; in
# a folder of its own, since a folder configured before for gcc would lose these settings when
# its compiler changes.
build_suite build/tsan-clang tsan concurrency_tests -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWIN_SANITIZE=tsan \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
run_tests build/tsan-clang tsan -L concurrency

if [ -n "$(ls -A "${test_tmp}")" ]; then
  echo "=== tests left files in the temporary folder:"
  ls -A "${test_tmp}"
  status=1
fi
if [ "${status}" -ne 0 ]; then
  echo "=== some tests failed"
fi
exit "${status}"
