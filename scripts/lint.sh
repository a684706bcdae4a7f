#!/usr/bin/env bash
# The style the code keeps, checked by the tools: clang-format over every C++ file the repository
# tracks, and clang-tidy's bugprone and performance checks (.clang-tidy) over the game's sources,
# with any finding an error. Needs the compile commands of a configured build (default
# build/release, which the release preset writes). Usage: scripts/lint.sh [format|tidy|all] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
build="${2:-build/release}"

check_format() {
  local files
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
  if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "lint: files above differ from .clang-format; run: git ls-files '*.cpp' '*.h' | xargs clang-format -i" >&2
    return 1
  fi
  echo "lint: format clean (${#files[@]} files)"
}

check_tidy() {
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: $build/compile_commands.json missing; configure first (cmake --preset release)" >&2
    return 1
  fi
  local out
  out="$(mktemp)"
  # This run-clang-tidy has no -warnings-as-errors: any finding in the output fails the check.
  local status=0
  run-clang-tidy -p "$build" -j "${LINT_JOBS:-$(nproc)}" -quiet "$PWD/(src|bench|assets)/" >"$out" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || grep -qE '(warning|error): ' "$out"; then
    grep -E '(warning|error): ' "$out" | sort -u >&2 || tail -20 "$out" >&2
    rm -f "$out"
    echo "lint: clang-tidy found the problems above" >&2
    return 1
  fi
  rm -f "$out"
  echo "lint: clang-tidy clean"
}

case "$what" in
  format) check_format ;;
  tidy) check_tidy ;;
  all) check_format; check_tidy ;;
  *) echo "usage: scripts/lint.sh [format|tidy|all] [BUILD_DIR]" >&2; exit 2 ;;
esac
