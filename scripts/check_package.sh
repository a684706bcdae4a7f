#!/usr/bin/env bash
# Builds the Debian packages from the release tree and checks them as a distribution would:
# lintian -I --pedantic prints nothing, the menu entry and the AppStream metainfo pass their
# validators; prints the packages' sizes.
#   scripts/check_package.sh      (after ./scripts/test.sh release it only packs and checks)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target package >/dev/null
version=$(sed -n 's/^project(blockgame VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
debs=(build/release/blockgame_"${version}"_*.deb build/release/blockgame-data_"${version}"_all.deb)
for deb in "${debs[@]}"; do [ -f "$deb" ] || { echo "missing: $deb" >&2; exit 1; }; done

# Every tag counts, the informational ones too; only lintian's own note about running as root
# (CI runs as root) is not about the packages.
report=$(lintian -I --pedantic --tag-display-limit 0 "${debs[@]}" 2>&1 || true)
unexpected=$(printf '%s\n' "$report" | grep -v '^$' | grep -v '^running with root privileges' || true)
if [ -n "$unexpected" ]; then
  printf 'lintian:\n%s\n' "$unexpected" >&2
  exit 1
fi

# The validators, on the files as the package ships them.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "${debs[0]}" "$tmp"
desktop-file-validate "$tmp"/usr/share/applications/*.desktop
appstreamcli validate --pedantic --no-net "$tmp"/usr/share/metainfo/*.metainfo.xml

for deb in "${debs[@]}"; do
  printf '%s: %s bytes, installed %s KiB\n' "$deb" "$(stat -c %s "$deb")" \
    "$(dpkg-deb -f "$deb" Installed-Size)"
done
echo "The packages pass lintian -I --pedantic, desktop-file-validate and appstreamcli validate --pedantic."
