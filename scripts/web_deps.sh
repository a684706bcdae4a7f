#!/usr/bin/env bash
# Builds SDL2, Bullet and Dear ImGui for the browser with Debian's emscripten, from the Debian
# source packages of the very versions installed for the native build, into a cache folder
# outside the work tree. Prints the folder (the install prefix) on its last line of output.
# A prefix that is complete (its "done" stamp exists) is reused as it is.
#
#   scripts/web_deps.sh            (called by scripts/web.sh; needs scripts/setup.sh --web first)
set -euo pipefail

JOBS=${JOBS:-6}
export NODE_PATH=/usr/share/nodejs

version() { dpkg-query -W -f='${source:Version}' "$1"; }
source_name() { dpkg-query -W -f='${source:Package}' "$1"; }
EM_V=$(version emscripten)
SDL_PKG=$(source_name libsdl2-dev) SDL_V=$(version libsdl2-dev)
BULLET_PKG=$(source_name libbullet-dev) BULLET_V=$(version libbullet-dev)
IMGUI_PKG=$(source_name libimgui-dev) IMGUI_V=$(version libimgui-dev)

CACHE_ROOT=${BLOCKGAME_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/blockgame-web}
KEY="emscripten-$EM_V-$SDL_PKG-$SDL_V-$BULLET_PKG-$BULLET_V-$IMGUI_PKG-$IMGUI_V"
PREFIX=$CACHE_ROOT/$KEY
if [ -f "$PREFIX/done" ]; then
  echo "$PREFIX"
  exit 0
fi

echo "Building the browser libraries into $PREFIX" >&2
WORK=$CACHE_ROOT/work-$KEY
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK" "$PREFIX"
cd "$WORK"

# apt-get source checks the files against the signed Release file of the archive.
apt-get source -qq --download-only "$SDL_PKG=$SDL_V" "$BULLET_PKG=$BULLET_V" "$IMGUI_PKG=$IMGUI_V" >&2
unpack() {  # unpack PACKAGE VERSION DIR: the source with Debian's patches applied
  local upstream=${2#*:}
  dpkg-source --no-check -x "${1}_${upstream}.dsc" "$3" >/dev/null
}
unpack "$SDL_PKG" "$SDL_V" sdl2
unpack "$BULLET_PKG" "$BULLET_V" bullet
unpack "$IMGUI_PKG" "$IMGUI_V" imgui

# SDL2: video, events, timers and the HTML5 back ends; no threads (the page runs one).
emcmake cmake -S sdl2 -B sdl2/build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF >&2
cmake --build sdl2/build-web -j "$JOBS" >&2
cmake --install sdl2/build-web >&2

# Bullet: the float build of the three libraries the game links, nothing else.
emcmake cmake -S bullet -B bullet/build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DUSE_DOUBLE_PRECISION=OFF \
  -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_EXTRAS=OFF \
  -DBUILD_UNIT_TESTS=OFF -DBUILD_BULLET3=OFF -DBUILD_PYBULLET=OFF -DBUILD_ENET=OFF \
  -DBUILD_CLSOCKET=OFF -DUSE_GLUT=OFF -DINSTALL_LIBS=ON >&2
cmake --build bullet/build-web -j "$JOBS" --target BulletDynamics BulletCollision LinearMath >&2
mkdir -p "$PREFIX/lib" "$PREFIX/include/bullet"
cp bullet/build-web/src/BulletDynamics/libBulletDynamics.a bullet/build-web/src/BulletCollision/libBulletCollision.a \
  bullet/build-web/src/LinearMath/libLinearMath.a "$PREFIX/lib/"
(cd bullet/src && find . -name '*.h' -exec cp --parents {} "$PREFIX/include/bullet/" \;)

# Dear ImGui: the core as one static library; the back ends stay sources for the game to compile.
mkdir -p imgui/build-web "$PREFIX/include/imgui"
pids=()
for f in imgui imgui_draw imgui_tables imgui_widgets imgui_demo; do
  em++ -O2 -std=c++17 -c "imgui/$f.cpp" -o "imgui/build-web/$f.o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done  # each one, so that a failed compile stops the script
emar rcs "$PREFIX/lib/libimgui.a" imgui/build-web/*.o
cp imgui/*.h "$PREFIX/include/imgui/"

cd /
rm -rf "$WORK"
touch "$PREFIX/done"
echo "$PREFIX"
