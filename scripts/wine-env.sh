# Sourced by the Wine test scripts: a private Wine prefix under build/, an X display, a warm wineserver.
# QZN_WINE_ARCH picks the programs' architecture: win64 (the default; prefix build/wine-prefix) or win32
# (prefix build/wine-prefix-win32; scripts/setup-wine32.sh makes 32-bit Wine run here).
# After sourcing: WINE (the loader of that architecture), WINEPREFIX, DISPLAY are exported, and the
# preload library of tools/wine32-shim when it is built; call wine_env_stop at the end.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
case ${QZN_WINE_ARCH:=win64} in
  win64) export WINE=/usr/lib/wine/wine64 WINEARCH=win64 WINEPREFIX=${WINEPREFIX:-$repo_root/build/wine-prefix} ;;
  win32) export WINE=/usr/lib/wine/wine WINEARCH=win32 WINEPREFIX=${WINEPREFIX:-$repo_root/build/wine-prefix-win32} ;;
  *) echo "wine-env: QZN_WINE_ARCH is win64 or win32, not $QZN_WINE_ARCH" >&2; return 1 ;;
esac
[[ -x "$WINE" ]] || { echo "wine-env: $WINE is missing (for win32: bash scripts/setup-wine32.sh)" >&2; return 1; }
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# 32-bit Wine needs it under qemu-user; a win64 prefix starts 32-bit processes too once Wine's 32-bit
# half is installed. 64-bit processes load an empty twin ($LIB is expanded by each process's loader).
wine_env_shim="$repo_root/build/wine32-shim/\$LIB/libqzn-wine32-shim.so"
if [[ -e $repo_root/build/wine32-shim/lib/i386-linux-gnu/libqzn-wine32-shim.so && " ${LD_PRELOAD:-} " != *" $wine_env_shim "* ]]; then
  export LD_PRELOAD="$wine_env_shim${LD_PRELOAD:+ $LD_PRELOAD}"
fi

wine_env_prepare_prefix() {
  if [[ ! -f "$WINEPREFIX/.qzn-ready" ]]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w
    local reg="$WINEPREFIX/qzn-settings.reg"
    cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="Noto Sans CJK JP"
"MS Shell Dlg"="Noto Sans CJK JP"
"MS Shell Dlg 2"="Noto Sans CJK JP"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\DllOverrides]
"winedbg.exe"=""
REG
    "$WINE" regedit /S "$reg" </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.qzn-ready"
  fi
}

wine_env_start() {
  wine_env_prepare_prefix
  if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then
    # Xvfb picks a free display itself and says which, so that several runs side by side never race
    # for one.
    local fifo n=""
    fifo=$(mktemp -u /tmp/qzn-xvfb.XXXXXX)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    WINE_ENV_XVFB_PID=$!
    read -r -t 30 n <"$fifo" || true
    rm -f "$fifo"
    [[ -n "$n" ]] || { echo "wine-env: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$n"
  fi
  wineserver -p
  "$WINE" wineboot </dev/null >/dev/null 2>&1 || true
}

wine_env_stop() {
  wineserver -k 2>/dev/null || true
  if [[ -n "${WINE_ENV_XVFB_PID:-}" ]]; then kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true; fi
}
