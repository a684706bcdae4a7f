#!/usr/bin/env bash
# The browser version: installs what is missing (scripts/setup.sh --web), builds SDL2, Bullet and
# Dear ImGui for the browser once (cached outside the work tree, see scripts/web_deps.sh), then
# builds the page into build/web/: blockgame.html, .js, .wasm and .data.
#
#   scripts/web.sh            build
#   scripts/web.sh serve [P]  build, then serve build/web on port P (default 8080) to the local network
#   scripts/web.sh test       build, run the world and persistence tests under node and the
#                             browser smoke test (tests/web/browser_smoke.py)
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-build}
case "$action" in build|serve|test) ;; *) echo "usage: scripts/web.sh [build|serve [PORT]|test]" >&2; exit 2;; esac

./scripts/setup.sh --web
export NODE_PATH=/usr/share/nodejs  # emscripten's optimiser needs Debian's node modules
JOBS=${JOBS:-6}
prefix=$(JOBS=$JOBS ./scripts/web_deps.sh | tail -n 1)

# The atlas and the sounds come from host programs: the native build makes them.
cmake --preset release >/dev/null
# The test also compares its picture with the native game's.
native=(--target blockgame_assets)
[ "$action" = test ] && native+=(blockgame)
cmake --build --preset release "${native[@]}" -j "$JOBS"

# Configured every time: the library prefix changes with the installed versions.
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBLOCKGAME_WEB_PREFIX="$prefix" -DBLOCKGAME_HOST_ASSETS="$PWD/build/release/assets" >/dev/null
targets=(--target blockgame)
[ "$action" = test ] && targets=()  # the test also builds the world and persistence suites
cmake --build build/web "${targets[@]}" -j "$JOBS"
echo "The page: build/web/blockgame.html"

case "$action" in
  serve)
    port=${2:-8080}
    echo "Serving on port $port; open http://<this machine's address>:$port/blockgame.html on the phone"
    hostname -I 2>/dev/null | tr ' ' '\n' | grep -E '^[0-9.]+$' | sed "s|.*|  http://&:$port/blockgame.html|" || true
    # Precompressed copies by Accept-Encoding, as a static host should (see the README).
    exec /usr/bin/python3 scripts/web_serve.py build/web "$port" --bind 0.0.0.0
    ;;
  test)
    # The world and persistence suites under node, then the page in headless Chromium.
    ctest --test-dir build/web --output-on-failure
    exec /usr/bin/python3 tests/web/browser_smoke.py build/web
    ;;
esac
