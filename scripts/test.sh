#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests. Usage: scripts/test.sh [release|asan|all]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
presets=("${1:-release}")
[ "${presets[0]}" = all ] && presets=(release asan)
# Tests run headless: an offscreen GL context, the null sound device, no shader cache on disk.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
export MESA_SHADER_CACHE_DISABLE="${MESA_SHADER_CACHE_DISABLE:-true}"
for preset in "${presets[@]}"; do
  case "$preset" in release|asan) ;; *) echo "unknown preset '$preset' (release, asan or all)" >&2; exit 2;; esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done
