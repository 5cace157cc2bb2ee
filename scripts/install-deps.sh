#!/usr/bin/env bash
# Installs the Debian packages the studio and its tests need; skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libeigen3-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libglm-dev
  libglfw3-dev libglew-dev libimgui-dev libstb-dev libgl-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 mesa-utils
  iproute2 util-linux
  clang-format
  # The fuzz build: clang with its sanitizer and libFuzzer runtimes.
  clang libclang-rt-14-dev
  # llvm-symbolizer, which the sanitizer runtimes run to name a stack's functions and lines (for
  # every report, and for every race ThreadSanitizer checks against its suppressions); clang does
  # not bring it, and without it reports carry bare addresses.
  llvm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is already installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
