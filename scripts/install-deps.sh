#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# libasound2:i386 (which wine32 depends on) is named for the sound test's ALSA file sink: its
# plug, file and null devices are built into the library, so no ALSA plugin package is needed.
set -u
pkgs="make cmake g++ clang python3 googletest
      g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
      wine wine32:i386 wine64 libasound2:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
      xvfb xauth xdotool x11-utils imagemagick
      libz-mingw-w64-dev libstb-dev zlib1g-dev libpng-dev"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
cmd="dpkg --add-architecture i386 && apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends$missing"
if [ "$(id -u)" = 0 ]; then
  sh -c "$cmd"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo sh -c "$cmd"
else
  echo "missing packages; run as root:"
  echo "  $cmd"
  exit 1
fi
