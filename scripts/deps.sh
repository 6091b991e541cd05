# Sourced by the build scripts: installs the Debian 12 packages Vexa needs.
# Does nothing (and needs no network) when every package is already installed.
#
#   vexa_install_deps           the native build and its tests (scripts/test)
#   vexa_install_deps windows   also the Windows builds (both bitnesses), Wine
#                               with its 32-bit loader, the installer tools, and
#                               cpp-httplib's whole header (vexa_httplib_source)

# The native build, its tests (real print queues, PDF readers, a real browser
# for the service's page) and the clang check.
VEXA_DEB_PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libssl-dev libcups2-dev nlohmann-json3-dev libcpp-httplib-dev
  qpdf poppler-utils
  cups cups-bsd cups-client
  chromium chromium-driver python3-selenium curl
  clang libclang-rt-14-dev
)
# The Windows builds: MinGW-w64 for x86_64 and i686, widl and the system IDL
# files, Wine with the 64-bit and the 32-bit loader, NSIS and zip.
VEXA_WIN_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
  mingw-w64-tools libwine-dev wine wine64 wine32:i386 libcups2:i386
  nsis zip dpkg-dev
)

vexa_install_deps() {
  local wanted=("${VEXA_DEB_PACKAGES[@]}") missing=() pkg status
  if [[ "${1:-}" == windows ]]; then
    wanted+=("${VEXA_WIN_PACKAGES[@]}")
    vexa_install_packages "${wanted[@]}" && vexa_httplib_source
    return
  fi
  vexa_install_packages "${wanted[@]}"
}

# vexa_install_packages PACKAGE...: installs those of PACKAGE not installed.
vexa_install_packages() {
  local wanted=("$@") missing=() pkg status
  for pkg in "${wanted[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
    [[ "$status" == "installed" ]] || missing+=("$pkg")
  done
  if ((${#missing[@]} == 0)); then
    echo "== all required packages are installed"
    return 0
  fi

  local sudo=()
  if [[ "$(id -u)" != 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "error: missing packages (${missing[*]}); run as root or install sudo" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "== installing: ${missing[*]}"
  # The 32-bit Wine loader comes from the i386 architecture.
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The HTTP library of vexa-servidor is Debian's cpp-httplib. Debian's binary
# package ships it compiled (a declarations-only header and a Linux shared
# library); the Windows builds need its whole header, which is Debian's source
# package of the same version with Debian's patches applied. Fetched once with
# apt (indexes verified against Debian's signed Release files) through a
# private source list, so the machine's apt configuration is left as it is;
# unpacked into .deps/cpp-httplib/ of the repository, where
# cmake/WindowsBuild.cmake looks for it.
vexa_httplib_source() {
  local root dest work version
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  dest="$root/.deps/cpp-httplib"
  version="$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null)"
  if [[ -f "$dest/httplib.h" && "$(cat "$dest/.version" 2>/dev/null)" == "$version" ]]; then
    return 0
  fi
  echo "== fetching Debian's cpp-httplib source package ($version) for the Windows builds"
  work="$(mktemp -d "${TMPDIR:-/tmp}/vexa-httplib.XXXXXX")"
  mkdir -p "$work/lists/partial" "$work/parts"
  cat >"$work/parts/debian-src.sources" <<EOS
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOS
  local apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
             -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root)
  if ! (cd "$work" && "${apt[@]}" update >/dev/null 2>&1 &&
        "${apt[@]}" source --download-only "cpp-httplib=$version" >/dev/null 2>&1 &&
        dpkg-source -x ./*.dsc src >/dev/null 2>&1); then
    echo "error: could not fetch and unpack Debian's cpp-httplib $version source package" >&2
    rm -rf "$work"
    return 1
  fi
  rm -rf "$dest"
  mkdir -p "$dest"
  cp "$work/src/httplib.h" "$work/src/LICENSE" "$dest/"
  printf '%s\n' "$version" >"$dest/.version"
  rm -rf "$work"
}
