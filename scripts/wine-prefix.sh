# Sourced by scripts/test-wine and bench/run-wine-bench: the Windows build and
# a private, throw-away Wine prefix with no display, no Mono/Gecko installers
# and no debug chatter.
#
#   vexa_win32_build BUILD_DIR [cmake --build options...]
#                             configures (CMAKE_BUILD_TYPE, default Release) and
#                             builds the Win32 project (platform/win32) with
#                             MinGW-w64; fails when the cross compiler or Wine
#                             is missing
#   vexa_wine_prefix_create   makes the prefix and starts its server; exports
#                             WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES, WINEARCH
#                             and VEXA_WINE_PREFIX; unsets DISPLAY
#   vexa_wine_prefix_remove   stops the server and removes the prefix (keeps
#                             it, printing its path, when VEXA_WINE_KEEP=1)
#   vexa_winepath UNIX_PATH   prints the Windows form (Z:\...) of a path
#
# The caller installs the clean-up: trap vexa_wine_prefix_remove EXIT.

vexa_win32_build() {
  local dir="$1" type="${CMAKE_BUILD_TYPE:-Release}" root tool
  shift
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "error: $tool not found (install g++-mingw-w64-x86-64, wine and wine64)" >&2
      return 1
    fi
  done
  echo "== building $dir ($type, MinGW-w64)" >&2
  cmake -S "$root/platform/win32" -B "$dir" -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVEXA_BUILD_WIN32_TESTS=ON >/dev/null
  cmake --build "$dir" -j"$(nproc)" "$@"
}

vexa_wine_prefix_create() {
  VEXA_WINE_PREFIX="$(mktemp -d "${TMPDIR:-/tmp}/vexa-wine.XXXXXX")"
  export VEXA_WINE_PREFIX WINEPREFIX="$VEXA_WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" \
         WINEARCH=win64
  unset DISPLAY WAYLAND_DISPLAY
  # Start the server and create the prefix with standard input and output
  # detached: a wine started before that, with its output captured, stalls.
  echo "== creating the Wine prefix $VEXA_WINE_PREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
  # Windows (the operator dialogs) without an X server: the null display
  # driver. It takes effect for processes of a new server session, so the
  # server is stopped (saving the registry) and started again.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
}

vexa_wine_prefix_remove() {
  [[ -n "${VEXA_WINE_PREFIX:-}" ]] || return 0
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [[ "${VEXA_WINE_KEEP:-0}" == 1 ]]; then
    echo "== Wine prefix kept: $VEXA_WINE_PREFIX"
  else
    rm -rf "$VEXA_WINE_PREFIX"
  fi
  VEXA_WINE_PREFIX=
}

vexa_winepath() {
  wine winepath -w "$1" </dev/null 2>/dev/null | tr -d '\r'
}
