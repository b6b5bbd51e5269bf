#!/usr/bin/env bash
# Starts the game from the program folder under Wine (a private Xvfb when no display is set).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/cmake/wine-env.sh"
cd "$VOXRISE_BUILD/bin" || exit 1
"$here/scripts/with-display.sh" wine game.exe "$@"
rc=$?
wineserver -k 2>/dev/null
exit $rc
