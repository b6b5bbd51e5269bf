# Sourced by the Wine wrappers: sets the Wine environment and creates the prefix once.
# VOXRISE_BUILD names the build tree (default: build/ beside this folder).
_vx_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
: "${VOXRISE_BUILD:=$_vx_root/build}"
: "${WINEPREFIX:=$VOXRISE_BUILD/wineprefix}"
export WINEPREFIX VOXRISE_BUILD
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# our d3dcompiler_43 before Wine's; no browser or .NET installers
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-d3dcompiler_43=n,b;mscoree=;mshtml=}"
# DLLs of the program folder are found from test programs elsewhere in the tree
export WINEPATH="${WINEPATH:-$VOXRISE_BUILD/bin}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  ( exec 9>"$WINEPREFIX.lock"; flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i >/dev/null 2>&1
      # a crashing program ends with a backtrace on standard error instead of a dialog
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      wineserver -w
    fi )
fi
