#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build/asan-fuzz, the build whose tests the test command runs under those sanitizers; replays
# every regression input, then fuzzes each target for a bounded time from its seed corpus. What a
# run finds is kept in build/asan-fuzz/findings/ (reproduce a finding with
# `build/asan-fuzz/fuzz/<target>_fuzzer <file>`, in the same set-up for the studio targets).
#
#   scripts/fuzz.sh                  every target briefly (the test command's run)
#   scripts/fuzz.sh 600              every target for 10 minutes
#   scripts/fuzz.sh 600 obj_reader   one target
#   FUZZ_PARALLEL=4 scripts/fuzz.sh 600   four targets at a time
#
# The studio targets drive a real server: they run under Xvfb in a private network
# (scripts/private-network.sh), so that they neither need nor disturb the machine's studio ports.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-6}
shift || true
file_targets=(obj_reader skeleton_definition body_measurements tracker_setup imu_data joint_frames
  tnt_data)
studio_targets=(tracker_packet studio_session)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${file_targets[@]}" "${studio_targets[@]}"); fi

build=build/asan-fuzz
echo "=== fuzz: configure and build in ${build}"
cmake -S . -B "${build}" -C cmake/asan-fuzz.cmake >/dev/null
cmake --build "${build}" -j "$(nproc)" --target fuzz_targets

scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT
cp -r run "${scratch}/run"  # the studio targets build the server from it, and write its log
findings="$(pwd)/${build}/findings"
private_network="$(pwd)/scripts/private-network.sh"
mkdir -p "${findings}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$(pwd)/cmake/lsan.supp:print_suppressions=0"

is_studio_target() {
  local t
  for t in "${studio_targets[@]}"; do [ "$t" = "$1" ] && return 0; done
  return 1
}

# Runs a fuzzer binary with its arguments, in the set-up its target needs, from the run folder.
run_fuzzer() {
  local target=$1; shift
  local binary
  binary="$(pwd)/${build}/fuzz/${target}_fuzzer"
  if is_studio_target "${target}"; then
    (cd "${scratch}/run" && "${private_network}" \
      xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "${binary}" "$@")
  else
    (cd "${scratch}/run" && "${binary}" "$@")
  fi
}

# Replays the regression inputs of one target, then fuzzes it; 0 when both are clean.
fuzz_target() {
  local target=$1 seeds regressions corpus log runs finding
  seeds="$(pwd)/fuzz/corpus/${target}"
  regressions="$(pwd)/fuzz/regressions/${target}"
  corpus="${scratch}/corpus/${target}"
  log="${scratch}/${target}.log"
  mkdir -p "${corpus}"

  if [ -d "${regressions}" ] && [ -n "$(ls -A "${regressions}")" ]; then
    if ! run_fuzzer "${target}" -close_fd_mask=3 "${regressions}"/* >"${log}" 2>&1; then
      echo "=== fuzz ${target}: a regression input fails"
      tail -n 40 "${log}"
      return 1
    fi
  fi

  # New inputs go to the scratch corpus (the first folder); the seeds are only read.
  if run_fuzzer "${target}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=4096 \
      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="${findings}/${target}-" \
      "${corpus}" "${seeds}" >"${log}" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "${log}" | grep -o '[0-9]*$' || true)
    echo "=== fuzz ${target}: clean, ${runs:-?} executions in ${seconds} s"
  else
    echo "=== fuzz ${target}: FAILED (findings in ${findings})"
    tail -n 60 "${log}"
    # The target's own words (a trap's reason) went to the closed standard error: replay.
    finding=$(ls -t "${findings}/${target}-"* 2>/dev/null | head -n 1 || true)
    if [ -n "${finding}" ]; then
      echo "=== fuzz ${target}: replaying ${finding}"
      run_fuzzer "${target}" "${finding}" 2>&1 | grep -E '^fuzz: |ERROR|SUMMARY' | cut -c1-2000 || true
    fi
    return 1
  fi
}

# FUZZ_PARALLEL targets at once (1 by default); the reports follow in target order.
parallel=${FUZZ_PARALLEL:-1}
status=0
pids=()
for target in "${targets[@]}"; do
  fuzz_target "${target}" >"${scratch}/${target}.report" 2>&1 &
  pids+=("$!:${target}")
  while [ "$(jobs -pr | wc -l)" -ge "${parallel}" ]; do wait -n || true; done
done
for entry in "${pids[@]}"; do
  if ! wait "${entry%%:*}"; then status=1; fi
  cat "${scratch}/${entry#*:}.report"
done
exit "${status}"
