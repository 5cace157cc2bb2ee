#!/usr/bin/env bash
# The load and fault test of the real studio (load/tests/studio_load_test.cc) for a chosen time
# and build: eight trackers at 1 kHz each with malformed datagrams mixed in, under Xvfb in a
# private network. The test command runs it for 3 s in the plain build; this script is for the
# long and the sanitizer runs.
#
#   scripts/load-test.sh                 60 s, plain build (build/test)
#   scripts/load-test.sh 30 tsan         30 s under ThreadSanitizer (build/tsan)
#   scripts/load-test.sh 30 asan-ubsan   30 s under AddressSanitizer + UBSan (build/asan)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
variant=${2:-plain}
case "${variant}" in
  plain) dir=build/test; flags=(-DTALLOWIN_BUILD_BENCHMARKS=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan-ubsan) dir=build/asan; flags=(-DTALLOWIN_SANITIZE=asan-ubsan "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
  tsan) dir=build/tsan; flags=(-DTALLOWIN_SANITIZE=tsan "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
  *) echo "usage: $0 [seconds] [plain|asan-ubsan|tsan]" >&2; exit 64 ;;
esac

cmake -S . -B "${dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "${dir}" -j "$(nproc)" --target studio_load_test

export TALLOWIN_LOAD_SECONDS="${seconds}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/cmake/tsan.supp"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$(pwd)/cmake/lsan.supp:print_suppressions=0"
cd "${dir}/load"
exec ../../../scripts/private-network.sh \
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" ./studio_load_test
