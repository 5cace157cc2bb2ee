#!/usr/bin/env bash
# Installs what is missing, builds the studio (Release) and starts it from the run folder,
# which holds its configuration files and assets. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTALLOWIN_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target tallowin_studio

studio="$(pwd)/build/release/app/tallowin_studio"
cd run
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "${studio}"
fi
exec "${studio}"
