#!/usr/bin/env bash
# Configures, builds and runs the whole test suite. Extra arguments go to ctest.
# BUILD_DIR (default build/test) and MORVELIN_SANITIZE (address,undefined or thread) may be set.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build/test}
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

cmake -S . -B "$build_dir" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DMORVELIN_SANITIZE="${MORVELIN_SANITIZE:-}" \
  -DMORVELIN_WERROR=ON
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" "$@"
