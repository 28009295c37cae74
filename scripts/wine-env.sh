# Sourced by the Wine test scripts: a private Wine prefix under build/, an X display, a warm wineserver.
# After sourcing: WINE (the 64-bit loader), WINEPREFIX, DISPLAY are exported; call wine_env_stop at the end.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINE=/usr/lib/wine/wine64
export WINEARCH=win64
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$repo_root/build/wine-prefix}
export WINEDLLOVERRIDES="mscoree,mshtml="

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
    local n=87
    while [[ -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    WINE_ENV_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  fi
  wineserver -p
  "$WINE" wineboot </dev/null >/dev/null 2>&1 || true
}

wine_env_stop() {
  wineserver -k 2>/dev/null || true
  if [[ -n "${WINE_ENV_XVFB_PID:-}" ]]; then kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true; fi
}
