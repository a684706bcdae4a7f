#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the game need.
# Idempotent: prints nothing and does nothing when every package is already present.
# Usage: scripts/setup.sh [--web]   (--web adds the browser build's toolchain and test browser)
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libepoxy-dev libgles-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libbullet-dev libopenal-dev libimgui-dev libglm-dev libstb-dev nlohmann-json3-dev
  libvorbis-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  lintian desktop-file-utils appstream
  xvfb xauth fonts-dejavu-core
  clang libclang-rt-14-dev clang-format clang-tidy python3
)

# The web build: emscripten, the source packages of the libraries it compiles itself (see
# scripts/web_deps.sh), brotli for the precompressed files, and headless Chromium with its driver
# and Pillow for the browser test.
WEB=0
[ "${1:-}" = --web ] && WEB=1
[ $WEB = 1 ] && PACKAGES+=(emscripten dpkg-dev chromium chromium-driver python3-selenium python3-pil nodejs brotli)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# apt-get source needs a deb-src entry; add one for the mirror this machine already uses (signed
# by the same archive key), only when no source entry exists yet.
WEB_SOURCES=/etc/apt/sources.list.d/blockgame-web-src.sources
need_sources=0
if [ $WEB = 1 ] && ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_sources=1
fi
[ ${#missing[@]} -eq 0 ] && [ $need_sources = 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "error: need root or sudo to install: ${missing[*]:-a deb-src entry}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if [ $need_sources = 1 ]; then
  # The first plain Debian mirror named by a deb822 file or a one-line entry (not the security one).
  mirror=$(grep -hsE '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -1 || true)
  [ -n "$mirror" ] || mirror=$(grep -hsE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
                                 grep -v security | sed -E 's/^deb (\[[^]]*\] )?//' | awk '{print $1}' | head -1 || true)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  # Security updates replace packages too; their sources come from the security mirror.
  security=$(grep -hsE '^URIs:.*security' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | head -1 || true)
  [ -n "$security" ] || security=$(grep -hsE '^deb .*security' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
                                     sed -E 's/^deb (\[[^]]*\] )?//' | awk '{print $1}' | head -1 || true)
  . /etc/os-release
  echo "Adding the Debian source entries for $mirror ($VERSION_CODENAME) to $WEB_SOURCES"
  {
    printf 'Types: deb-src\nURIs: %s\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" "$VERSION_CODENAME" "$VERSION_CODENAME"
    [ -z "$security" ] ||
      printf '\nTypes: deb-src\nURIs: %s\nSuites: %s-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$security" "$VERSION_CODENAME"
  } | $SUDO tee "$WEB_SOURCES" >/dev/null
fi
# Other installs may be running (several work trees share the machine): wait for dpkg's lock
# instead of failing at once.
APT=($SUDO apt-get -o DPkg::Lock::Timeout=600)
"${APT[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
