#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench), runs every one of them and prints one table of
# the figures, each beside its peer from the same run (docs/PERFORMANCE.md shows one).
#
#   scripts/bench.sh            the whole table
#   scripts/bench.sh --quick    shorter runs (a first look; figures are noisier)
#
# The window benchmarks run under Xvfb with Mesa's software renderer; those that run the studio
# itself (frame work, latency) also in a private network (scripts/private-network.sh), so a
# studio running on the machine does not disturb them. The raw results stay in
# build/bench/results/*.json.
set -euo pipefail
cd "$(dirname "$0")/.."

min_time=()
if [ "${1:-}" = "--quick" ]; then min_time=(--benchmark_min_time=0.2); fi

bash scripts/install-deps.sh >/dev/null
build=build/bench
cmake -S . -B "${build}" -DCMAKE_BUILD_TYPE=Release -DTALLOWIN_BUILD_TESTS=OFF \
  -DTALLOWIN_BUILD_BENCHMARKS=ON >/dev/null
targets=(frame_benchmark latency_benchmark gfx_antialias_bench net_receive_benchmark
         reader_benchmark imu_benchmark viewer_feed_benchmark)
cmake --build "${build}" -j "$(nproc)" --target "${targets[@]}" >/dev/null

results="$(pwd)/${build}/results"
rm -rf "${results}"
mkdir -p "${results}"
log="${results}/console.txt"
xvfb=(xvfb-run -a -s "-screen 0 1600x1000x24 -noreset")
private_network="$(pwd)/scripts/private-network.sh"

# run NAME DIR [PREFIX...] -- BINARY [ARGS...]: one benchmark program, its JSON kept as NAME.
run() {
  local name=$1 dir=$2; shift 2
  local prefix=()
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  echo "=== bench: ${name}" >&2
  (cd "${build}/${dir}" && "${prefix[@]}" "$@" "${min_time[@]}" \
    --benchmark_out="${results}/${name}.json" --benchmark_out_format=json) >>"${log}" 2>&1 || {
    echo "bench: ${name} failed; see ${log}" >&2
    return 1
  }
}

run frame app "${private_network}" "${xvfb[@]}" -- ./frame_benchmark
run latency app "${private_network}" "${xvfb[@]}" -- ./latency_benchmark
run window gfx "${xvfb[@]}" -- ./gfx_antialias_bench --benchmark_filter=BM_ViewerFrame
run intake net env -- ./net_receive_benchmark --benchmark_filter=EightPort
run reader recorded env -- ./reader_benchmark
run imu imu env -- ./imu_benchmark
run viewer viewer "${xvfb[@]}" -- ./viewer_feed_benchmark

python3 scripts/bench_table.py "${results}"
