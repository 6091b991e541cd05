# Sourced by scripts/test-wine, the Windows test fixtures, scripts/release and bench/run-wine-bench: the
# Windows builds (both bitnesses, through the CMake presets) and a private,
# throw-away Wine prefix with no display, no Mono/Gecko installers and no
# debug chatter.
#
#   vexa_win_arch ARCH|BUILD_DIR
#                             sets VEXA_ARCH (x64 or x86), VEXA_BITS (64 or 32),
#                             VEXA_PRESET (windows-x64 or windows-x86) and
#                             VEXA_BUILD_DIR from a preset's architecture or
#                             from a configured build directory
#   vexa_win_build [cmake --build options...]
#                             configures and builds VEXA_PRESET; fails when the
#                             cross compiler or Wine is missing
#   vexa_wine_loader          sets VEXA_WINE, the Wine loader for programs of
#                             VEXA_BITS: Debian's wine wrapper starts the 32-bit
#                             loader whenever wine32 is installed, so 64-bit
#                             programs run through wine64 and 32-bit ones
#                             through the 32-bit loader (then regsvr32, cscript
#                             and reg are the syswow64 ones and see the 32-bit
#                             registry view); fails when that loader is missing
#   vexa_wine PROGRAM ARGS... runs PROGRAM with VEXA_WINE
#   vexa_wine_prefix_create [DIR]
#                             makes a win64 prefix (both bitnesses run in it),
#                             in a new temporary directory or in DIR (which
#                             must not hold one), and starts its server;
#                             exports WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES,
#                             WINEARCH and VEXA_WINE_PREFIX; unsets DISPLAY
#   vexa_wine_prefix_remove   stops the server and removes the prefix (keeps
#                             it, printing its path, when VEXA_WINE_KEEP=1)
#   vexa_winepath UNIX_PATH   prints the Windows form (Z:\...) of a path
#
# The caller installs the clean-up: trap vexa_wine_prefix_remove EXIT.

VEXA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VEXA_WINE64=/usr/lib/wine/wine64
VEXA_WINE32=/usr/lib/wine/wine

vexa_win_arch() {
  local what="$1" bits
  case "$what" in
    x64|x86)
      VEXA_ARCH="$what"
      VEXA_BUILD_DIR="$VEXA_ROOT/build-windows-$what"
      ;;
    *)
      VEXA_BUILD_DIR="$(cd "$what" && pwd)" || return 1
      bits="$(sed -n 's/^CMAKE_SIZEOF_VOID_P:[A-Z]*=//p' "$VEXA_BUILD_DIR/CMakeCache.txt" 2>/dev/null)"
      if [[ -z "$bits" ]]; then
        bits="$(grep -rhs '^set(CMAKE_CXX_SIZEOF_DATA_PTR' "$VEXA_BUILD_DIR"/CMakeFiles/*/CMakeCXXCompiler.cmake |
                grep -o '[48]' | head -n1)"
      fi
      case "$bits" in
        8) VEXA_ARCH=x64 ;;
        4) VEXA_ARCH=x86 ;;
        *) echo "error: $what is not a configured Windows build directory" >&2; return 1 ;;
      esac
      ;;
  esac
  VEXA_PRESET="windows-$VEXA_ARCH"
  if [[ "$VEXA_ARCH" == x64 ]]; then
    VEXA_BITS=64 VEXA_TRIPLET=x86_64-w64-mingw32
  else
    VEXA_BITS=32 VEXA_TRIPLET=i686-w64-mingw32
  fi
}

vexa_win_build() {
  local tool
  for tool in "$VEXA_TRIPLET-g++-posix" wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "error: $tool not found (scripts/deps.sh: vexa_install_deps windows)" >&2
      return 1
    fi
  done
  echo "== building $VEXA_BUILD_DIR (preset $VEXA_PRESET, MinGW-w64)" >&2
  (cd "$VEXA_ROOT" && cmake --preset "$VEXA_PRESET" >/dev/null &&
   cmake --build --preset "$VEXA_PRESET" -j"$(nproc)" "$@")
}

vexa_wine_loader() {
  if [[ "$VEXA_BITS" == 64 ]]; then
    VEXA_WINE="$VEXA_WINE64"
  else
    VEXA_WINE="$VEXA_WINE32"
  fi
  if [[ ! -x "$VEXA_WINE" ]]; then
    echo "error: $VEXA_WINE not found: the $VEXA_BITS-bit programs need wine$([[ $VEXA_BITS == 32 ]] && echo '32:i386' || echo 64)" \
         "(scripts/deps.sh: vexa_install_deps windows)" >&2
    return 1
  fi
}

vexa_wine() {
  "$VEXA_WINE" "$@"
}

vexa_wine_prefix_create() {
  if [[ -n "${1:-}" ]]; then
    mkdir -p "$1" || return 1
    VEXA_WINE_PREFIX="$(cd "$1" && pwd)"
  else
    VEXA_WINE_PREFIX="$(mktemp -d "${TMPDIR:-/tmp}/vexa-wine.XXXXXX")"
  fi
  export VEXA_WINE_PREFIX WINEPREFIX="$VEXA_WINE_PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" \
         WINEARCH=win64
  unset DISPLAY WAYLAND_DISPLAY
  # Start the server and create the prefix with standard input and output
  # detached: a wine started before that, with its output captured, stalls.
  echo "== creating the Wine prefix $VEXA_WINE_PREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  "$VEXA_WINE64" wineboot </dev/null >/dev/null 2>&1
  # Windows (the operator dialogs) without an X server: the null display
  # driver. It takes effect for processes of a new server session, so the
  # server is stopped (saving the registry) and started again.
  "$VEXA_WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  "$VEXA_WINE64" wineboot </dev/null >/dev/null 2>&1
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

# vexa_winepath PATH: the Windows form of a Unix path. winepath now and then
# prints nothing while the prefix's server is busy starting or stopping, and
# an empty path turns the next wine command into a confusing failure: it is
# asked again, and after the last try the failure is said plainly.
vexa_winepath() {
  local windows try
  for try in 1 2 3 4 5; do
    windows="$("$VEXA_WINE64" winepath -w "$1" </dev/null 2>/dev/null | tr -d '\r')"
    if [[ -n "$windows" ]]; then
      printf '%s\n' "$windows"
      return 0
    fi
    sleep "$try"
  done
  echo "winepath gave no Windows path for $1" >&2
  return 1
}
